// The play's files decoded ahead of the player: in the play's order, on other threads, never more
// than the allowed number ahead, a repeated frame not read again, a file that cannot be read
// reported at its place in the play, and a play ended early without waiting for the decoder;
// with several workers, frames decoded at once and out of order still given in the play's order.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "frames_ahead.h"

namespace {

using orvik::host::FramesAhead;
using orvik::hostsdk::Image;

// Frame n decodes to an image n + 1 pixels wide; `failing` cannot be read.
struct CountingDecoder {
  std::mutex mutex;
  std::vector<std::int64_t> read;
  std::vector<std::thread::id> threads;
  std::int64_t failing = -1;

  FramesAhead::Decode Function() {
    return [this](std::int64_t frame, std::string& error) -> std::optional<Image> {
      const std::lock_guard lock(mutex);
      read.push_back(frame);
      threads.push_back(std::this_thread::get_id());
      if (frame == failing) {
        error = "frame " + std::to_string(frame) + " is damaged";
        return std::nullopt;
      }
      return Image(static_cast<std::int32_t>(frame + 1), 1);
    };
  }
  std::size_t Reads() {
    const std::lock_guard lock(mutex);
    return read.size();
  }
};

TEST(FramesAhead, GivesThePlaysFramesInOrderReadingARepeatedFrameOnce) {
  const std::vector<std::int64_t> order{0, 1, 1, 2, 0, 0, 3};
  CountingDecoder decoder;
  FramesAhead ahead(
      static_cast<std::int64_t>(order.size()),
      [&](std::int64_t i) { return order[static_cast<std::size_t>(i)]; }, decoder.Function());
  std::string error;
  for (const std::int64_t frame : order) {
    Image* image = ahead.Next(error);
    ASSERT_NE(image, nullptr) << error;
    EXPECT_EQ(image->Width(), frame + 1);
  }
  EXPECT_EQ(ahead.Next(error), nullptr);
  EXPECT_EQ(decoder.read, (std::vector<std::int64_t>{0, 1, 2, 0, 3}));
  for (const std::thread::id id : decoder.threads) EXPECT_NE(id, std::this_thread::get_id());
}

TEST(FramesAhead, DecodesNoFurtherAheadThanAllowed) {
  CountingDecoder decoder;
  FramesAhead ahead(
      100, [](std::int64_t i) { return i; }, decoder.Function(), 3);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (decoder.Reads() < 3 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(decoder.Reads(), 3u);
  std::string error;
  ASSERT_NE(ahead.Next(error), nullptr);
  while (decoder.Reads() < 4 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(decoder.Reads(), 4u);
}  // ended early: the destructor stops the decoder while it waits

TEST(FramesAhead, AFrameThatCannotBeReadIsReportedInItsPlace) {
  CountingDecoder decoder;
  decoder.failing = 2;
  FramesAhead ahead(
      6, [](std::int64_t i) { return i; }, decoder.Function());
  std::string error;
  ASSERT_NE(ahead.Next(error), nullptr);
  ASSERT_NE(ahead.Next(error), nullptr);
  EXPECT_EQ(ahead.Next(error), nullptr);
  EXPECT_EQ(error, "frame 2 is damaged");
  // Nothing is read past the damaged frame.
  EXPECT_EQ(ahead.Next(error), nullptr);
  EXPECT_EQ(decoder.read, (std::vector<std::int64_t>{0, 1, 2}));
}

// Frame 0 cannot finish before frame 1 has: only a second worker decoding at the same time lets
// the play go on, and the player still gets frame 0 first.
TEST(FramesAhead, SeveralWorkersDecodeAtOnceAndThePlayKeepsItsOrder) {
  std::mutex mutex;
  std::condition_variable finished;
  std::vector<std::int64_t> finishedOrder;
  bool frameOneDone = false;
  const auto decode = [&](std::int64_t frame, std::string&) -> std::optional<Image> {
    std::unique_lock lock(mutex);
    if (frame == 0) {
      // Bounded: without a second worker this gives up and the order below shows it.
      finished.wait_for(lock, std::chrono::seconds(20), [&] { return frameOneDone; });
    }
    if (frame == 1) frameOneDone = true;
    finishedOrder.push_back(frame);
    finished.notify_all();
    return Image(static_cast<std::int32_t>(frame + 1), 1);
  };
  constexpr std::int64_t kFrames = 8;
  FramesAhead ahead(
      kFrames, [](std::int64_t i) { return i; }, decode, 4, 2);
  EXPECT_EQ(ahead.Capacity(), 4u);
  std::string error;
  for (std::int64_t frame = 0; frame < kFrames; ++frame) {
    Image* image = ahead.Next(error);
    ASSERT_NE(image, nullptr) << error;
    EXPECT_EQ(image->Width(), frame + 1);
  }
  EXPECT_EQ(ahead.Next(error), nullptr);
  const std::lock_guard lock(mutex);
  ASSERT_EQ(finishedOrder.size(), static_cast<std::size_t>(kFrames));
  // Frame 1 was done while frame 0 was still being decoded.
  EXPECT_EQ(finishedOrder.front(), 1);
}

// The cache fills to its capacity while the player takes nothing, and no further.
TEST(FramesAhead, TheCacheFillsToItsCapacity) {
  CountingDecoder decoder;
  FramesAhead ahead(
      100, [](std::int64_t i) { return i; }, decoder.Function(), 5, 3);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (ahead.Cached() < 5 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(ahead.Cached(), 5u);
  EXPECT_EQ(decoder.Reads(), 5u);
  std::string error;
  ASSERT_NE(ahead.Next(error), nullptr);
  EXPECT_LE(ahead.Cached(), 5u);
}

// With several workers, frames after a damaged one may have been read, but none is given.
TEST(FramesAhead, NothingAfterADamagedFrameIsGivenWithSeveralWorkers) {
  CountingDecoder decoder;
  decoder.failing = 2;
  FramesAhead ahead(
      20, [](std::int64_t i) { return i; }, decoder.Function(), 6, 3);
  std::string error;
  ASSERT_NE(ahead.Next(error), nullptr);
  ASSERT_NE(ahead.Next(error), nullptr);
  EXPECT_EQ(ahead.Next(error), nullptr);
  EXPECT_EQ(error, "frame 2 is damaged");
  EXPECT_EQ(ahead.Next(error), nullptr);
  EXPECT_EQ(ahead.Next(error), nullptr);
  // Claiming stops at the damage: at most the frames claimed alongside it were read.
  EXPECT_LE(decoder.Reads(), 6u);
}

}  // namespace
