// Engines held by a surface of their own: a picture in each input layout the engine takes lands as
// the same bytes on the board, a frame in the board's own packing lands as it is, two engines of
// one process keep to their own boards, and an engine's counts are those of its statistics record.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "engine_test_support.h"
#include "frame_statistics.h"
#include "output_engine.h"

namespace {

using namespace engine_test;
using orvik::output::EngineFrame;
using orvik::output::FramePixels;
using orvik::output::OutputEngine;
using orvik::output::RowOrder;

// Rig strings given to IsolatedRig. The second repeats the first entry, and the tests attach its
// two boards as type 4, numbers 0 and 1.
constexpr char kOneBoard[] = "4:0x10196500";
constexpr char kTwoBoards[] = "4:0x10196500,4:0x10196500";

// A picture that tells its rows, columns and channels apart: pixel (x, y) of the top-down picture
// is R, G, B below.
struct Picture {
  std::int32_t width;
  std::int32_t height;

  // Each channel mixes x and y with different weights, so a swapped channel, a mirrored row or a
  // shifted column changes bytes. For example, pixel (3, 2) is R 23, G 10, B 246.
  std::uint8_t Red(std::int32_t x, std::int32_t y) const {
    return static_cast<std::uint8_t>(x * 7 + y);
  }
  std::uint8_t Green(std::int32_t x, std::int32_t y) const {
    // The (x & 8) * 4 term adds 32 in columns 8 to 15, 24 to 31 and so on. Green therefore changes
    // in blocks of eight columns, not from pixel to pixel.
    return static_cast<std::uint8_t>(y * 5 + (x & 8) * 4);
  }
  std::uint8_t Blue(std::int32_t x, std::int32_t y) const {
    return static_cast<std::uint8_t>(255 - x - 3 * y);
  }

  // The picture stored in `pixels`, rows in `rows` order, `padding` spare bytes after each row.
  EngineFrame Stored(std::vector<std::uint8_t>& bytes, FramePixels pixels, RowOrder rows,
                     std::int32_t padding = 0) const {
    // Only Bgra8 takes four bytes a pixel. Bgr8 and Rgb8 take three.
    const std::int32_t pixelBytes = pixels == FramePixels::Bgra8 ? 4 : 3;
    // A 64-pixel Bgra8 row with padding 12 is 4 * 64 + 12 = 268 bytes.
    const std::int32_t pitch = pixelBytes * width + padding;
    // Padding bytes keep the 0x5A filler. An engine that read padding as pixels would write
    // different bytes from the unpadded layouts it is compared with.
    bytes.assign(static_cast<std::size_t>(pitch) * static_cast<std::size_t>(height), 0x5A);
    for (std::int32_t y = 0; y < height; ++y) {
      // Bottom-first storage puts picture row 0 last. With height 36, y 0 is stored at row 35 and
      // y 35 at row 0.
      const std::int32_t stored = rows == RowOrder::TopFirst ? y : height - 1 - y;
      for (std::int32_t x = 0; x < width; ++x) {
        std::uint8_t* pixel = bytes.data() +
                              static_cast<std::size_t>(stored) * static_cast<std::size_t>(pitch) +
                              static_cast<std::size_t>(x) * static_cast<std::size_t>(pixelBytes);
        const bool redFirst = pixels == FramePixels::Rgb8;
        pixel[0] = redFirst ? Red(x, y) : Blue(x, y);
        pixel[1] = Green(x, y);
        pixel[2] = redFirst ? Blue(x, y) : Red(x, y);
        // Alpha varies per column, yet the four-byte layouts must match the three-byte reference,
        // so the board output must not depend on it.
        if (pixelBytes == 4) pixel[3] = static_cast<std::uint8_t>(x);  // never shown
      }
    }
    // The row pitch is passed only when rows are padded, and 0 otherwise. The last field carries a
    // frame-buffer format only in the board-packing test; here it stays 0.
    return EngineFrame{bytes, width, height, padding == 0 ? 0 : pitch, pixels, rows, 0};
  }
};

// The rig, registry store and runtime folder of one test; its engines are made after it.
struct EngineBench {
  // Each test declares its bench before its engines, so the engines are destroyed first, while the
  // rig and its folder still exist.
  explicit EngineBench(const char* rig) : isolation(rig) {}

  IsolatedRig isolation;
};

// Uses EXPECT rather than ASSERT so it can still return a layout when the position has no card.
// Callers then assert that frameBytes is non-zero.
FrameLayout LayoutOf(OutputEngine& engine, int position) {
  FrameLayout layout;
  CardOutput* card = engine.CardAt(position);
  EXPECT_NE(card, nullptr);
  if (card != nullptr) {
    EXPECT_EQ(card->GetFrameLayout(&layout), kCardOutputOk);
  }
  return layout;
}

// The first `bytes` bytes of frame 0 after `send` wrote the next frame there, or, when no frame
// is `expected`, did not: frame 1 stays on output.
std::vector<std::byte> WrittenFrame(orvik::sim::BoardView& view, std::size_t bytes,
                                    const std::function<void()>& send, bool expected = true) {
  // The checks below expect a prepared board to read 0xEE in frame 0 with frame 1 on output until
  // the engine writes a frame.
  PrepareFrameZero(view, bytes);
  send();
  // Output register 0 means the engine wrote frame 0 and switched to it. A refused frame leaves it
  // at 1.
  EXPECT_EQ(view.Register(kOutputFrameRegister), expected ? 0u : 1u);
  // Copied out because the next send overwrites the same frame memory.
  const auto memory = view.FrameMemory().first(bytes);
  return {memory.begin(), memory.end()};
}

// The warm-up frame is sent before the layout is read. Every later frame is compared only with the
// reference written in the same loop, so this frame's content plays no part in the result.
TEST(OutputEngine, APictureLandsAsTheSameBytesInEveryInputLayout) {
  EngineBench bench(kOneBoard);
  OutputEngine engine;
  ASSERT_EQ(engine.OpenBoards(), 1);
  auto view = orvik::sim::BoardView::Attach(4, 0);
  ASSERT_TRUE(view.has_value());
  std::vector<std::uint8_t> warm;
  engine.SendFrame(Picture{64, 36}.Stored(warm, FramePixels::Bgr8, RowOrder::BottomFirst));
  const FrameLayout layout = LayoutOf(engine, 0);
  ASSERT_GT(layout.frameBytes, 0u);

  struct Layout {
    const char* name;
    FramePixels pixels;
    RowOrder rows;
    std::int32_t padding;
  };
  // Every entry must produce the same board bytes as the bottom-up B, G, R host frame. Padding 5
  // gives rows whose length is not a multiple of four.
  const Layout kLayouts[] = {
      {"top-down B, G, R", FramePixels::Bgr8, RowOrder::TopFirst, 0},
      {"top-down R, G, B", FramePixels::Rgb8, RowOrder::TopFirst, 0},
      {"bottom-up R, G, B", FramePixels::Rgb8, RowOrder::BottomFirst, 0},
      {"top-down B, G, R, A", FramePixels::Bgra8, RowOrder::TopFirst, 0},
      {"bottom-up B, G, R, A with padded rows", FramePixels::Bgra8, RowOrder::BottomFirst, 12},
      {"top-down R, G, B with padded rows", FramePixels::Rgb8, RowOrder::TopFirst, 5},
  };
  // The board's own size (copied as it is) and a smaller one (scaled).
  const Picture kPictures[] = {
      {static_cast<std::int32_t>(layout.activeWidth),
       static_cast<std::int32_t>(layout.activeLines)},
      {320, 180},
  };
  for (const Picture& picture : kPictures) {
    SCOPED_TRACE(::testing::Message() << picture.width << "x" << picture.height);
    std::vector<std::uint8_t> hostBytes;
    // The reference is the host's bottom-up B, G, R layout. Each entry of kLayouts is checked
    // against what this one wrote.
    const EngineFrame host = picture.Stored(hostBytes, FramePixels::Bgr8, RowOrder::BottomFirst);
    const std::vector<std::byte> expected =
        WrittenFrame(*view, layout.frameBytes, [&] { engine.SendFrame(host); });
    // The frame was written at all, and not as one flat colour.
    ASSERT_NE(expected[layout.imageOffset], std::byte{0xEE});
    // A flat frame would make every layout compare equal, so the comparison below would prove
    // nothing.
    ASSERT_FALSE(std::all_of(expected.begin() + layout.imageOffset, expected.end(),
                             [&](std::byte b) { return b == expected[layout.imageOffset]; }));
    for (const Layout& c : kLayouts) {
      SCOPED_TRACE(c.name);
      std::vector<std::uint8_t> bytes;
      const EngineFrame frame = picture.Stored(bytes, c.pixels, c.rows, c.padding);
      // The whole frame is compared, including the bytes before imageOffset.
      EXPECT_TRUE(WrittenFrame(*view, layout.frameBytes, [&] { engine.SendFrame(frame); }) ==
                  expected);
    }
  }
}

TEST(OutputEngine, AFrameInTheBoardsOwnPackingLandsByteForByte) {
  EngineBench bench(kOneBoard);
  OutputEngine engine;
  ASSERT_EQ(engine.OpenBoards(), 1);
  auto view = orvik::sim::BoardView::Attach(4, 0);
  ASSERT_TRUE(view.has_value());
  std::vector<std::uint8_t> warm;
  engine.SendFrame(Picture{64, 36}.Stored(warm, FramePixels::Bgr8, RowOrder::BottomFirst));
  const FrameLayout layout = LayoutOf(engine, 0);
  ASSERT_GT(layout.frameBytes, 0u);

  // Board-packed input must be exactly frameBytes long to land, as the cases below check.
  std::vector<std::uint8_t> packed(layout.frameBytes);
  for (std::size_t i = 0; i < packed.size(); ++i) {
    // The i / 4096 term shifts the 256-byte cycle of i * 13 every 4096 bytes: byte 0 is 0 but byte
    // 4096 is 1. A block landing at the wrong multiple of 256 therefore shows.
    packed[i] = static_cast<std::uint8_t>(i * 13 + i / 4096);
  }
  struct Case {
    const char* name;
    std::size_t bytes;
    std::uint32_t format;
    bool lands;
  };
  // Only the board's own format at its exact size lands. The other format is 1 or 2, whichever
  // differs from the board's.
  const Case kCases[] = {
      {"the board's format and size", packed.size(), layout.frameBufferFormat, true},
      {"another format", packed.size(), layout.frameBufferFormat == 2 ? 1u : 2u, false},
      {"a byte short", packed.size() - 1, layout.frameBufferFormat, false},
  };
  // Counts the refused cases, to be matched against skippedUnwritable in the shared record.
  std::uint64_t unwritable = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Board packing carries no width, height or pitch, so these are 0. The format goes in the last
    // field instead.
    const EngineFrame frame{std::span<const std::uint8_t>(packed).first(c.bytes),
                            0,
                            0,
                            0,
                            FramePixels::BoardPacking,
                            RowOrder::TopFirst,
                            c.format};
    const std::vector<std::byte> written = WrittenFrame(
        *view, layout.frameBytes, [&] { engine.SendFrame(frame); }, c.lands);
    if (c.lands) {
      EXPECT_TRUE(std::equal(written.begin(), written.end(),
                             reinterpret_cast<const std::byte*>(packed.data())));
    } else {
      ++unwritable;
      // A refused frame must leave every prepared byte of frame 0 at its filler.
      EXPECT_TRUE(std::all_of(written.begin(), written.end(),
                              [](std::byte b) { return b == std::byte{0xEE}; }));
    }
  }
  // Read from the shared statistics record by board type and number, not from the engine object.
  const auto record = orvik::output::ReadFrameStatistics(4, 0);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->statistics.skippedUnwritable, unwritable);
}

TEST(OutputEngine, TwoEnginesOfOneProcessDriveOnlyTheirOwnBoards) {
  EngineBench bench(kTwoBoards);
  std::vector<orvik::sim::BoardView> views;
  // Both views are attached before any engine opens a board.
  for (std::uint32_t n : {0u, 1u}) views.push_back(*orvik::sim::BoardView::Attach(4, n));
  OutputEngine first;
  const std::uint32_t boardZero[] = {0};
  // Given a list, OpenBoards opens only the boards named in it, here board 0.
  ASSERT_EQ(first.OpenBoards(boardZero), 1);
  OutputEngine second;
  // With no list, OpenBoards answers 2 here. Its statistics below still hold one board, number 1,
  // the one the first engine does not have.
  ASSERT_EQ(second.OpenBoards(), 2);

  const Picture picture{64, 36};
  std::vector<std::uint8_t> bytes;
  const EngineFrame frame = picture.Stored(bytes, FramePixels::Bgr8, RowOrder::BottomFirst);
  first.SendFrame(frame);
  second.SendFrame(frame);
  // Position 1 of the second engine. Read after each engine's warm-up frame, which counts toward
  // its written total.
  const std::size_t frameBytes = LayoutOf(second, 1).frameBytes;
  ASSERT_GT(frameBytes, 0u);
  for (auto& view : views) PrepareFrameZero(view, frameBytes);

  // The second engine's frames and its black one miss the first engine's board.
  second.SendFrame(frame);
  // The black frame is counted as black and not as written, so the second engine's written count
  // stays at 2.
  second.SendBlack();
  // Board 0 still shows frame 1 and its filler, so neither send of the second engine reached it.
  EXPECT_EQ(views[0].Register(kOutputFrameRegister), 1u);
  EXPECT_EQ(std::to_integer<int>(views[0].FrameMemory()[0]), 0xEE);
  EXPECT_NE(std::to_integer<int>(views[1].FrameMemory()[0]), 0xEE);
  first.SendFrame(frame);
  EXPECT_EQ(views[0].Register(kOutputFrameRegister), 0u);
  EXPECT_NE(std::to_integer<int>(views[0].FrameMemory()[0]), 0xEE);

  const auto firstCounts = first.Statistics();
  const auto secondCounts = second.Statistics();
  ASSERT_EQ(firstCounts.size(), 1u);
  ASSERT_EQ(secondCounts.size(), 1u);
  EXPECT_EQ(firstCounts[0].boardNumber, 0u);
  // Two writes: the warm-up frame and the frame sent just above.
  EXPECT_EQ(firstCounts[0].written, 2u);
  EXPECT_EQ(secondCounts[0].boardNumber, 1u);
  EXPECT_EQ(secondCounts[0].written, 2u);
  EXPECT_EQ(secondCounts[0].black, 1u);
  // One record per board: the process's one writer of it.
  EXPECT_EQ(orvik::output::ReadBoardFrameStatistics(4, 0).size(), 1u);
  EXPECT_EQ(orvik::output::ReadBoardFrameStatistics(4, 1).size(), 1u);

  // Once the first engine lets its board go, an engine that opens it afresh drives it.
  first.CloseBoards();
  OutputEngine third;
  ASSERT_EQ(third.OpenBoards(boardZero), 1);
  third.SendFrame(frame);
  ASSERT_EQ(third.Statistics().size(), 1u);
  EXPECT_EQ(third.Statistics()[0].written, 1u);
}

TEST(OutputEngine, ItsCountsAreThoseOfItsStatisticsRecord) {
  EngineBench bench(kOneBoard);
  OutputEngine engine;
  ASSERT_EQ(engine.OpenBoards(), 1);
  const Picture picture{64, 36};
  std::vector<std::uint8_t> bytes;
  const EngineFrame frame = picture.Stored(bytes, FramePixels::Rgb8, RowOrder::TopFirst);
  // Three writable frames, one empty frame and one black frame. That gives offered 4, written 3,
  // skippedUnwritable 1 and black 1, so black frames are not counted as offered.
  for (int i = 0; i < 3; ++i) engine.SendFrame(frame);
  engine.SendFrame(EngineFrame{});  // nothing to show: unwritable
  engine.SendBlack();

  const auto counts = engine.Statistics();
  ASSERT_EQ(counts.size(), 1u);
  const orvik::output::FrameStatistics& own = counts[0];
  const auto record = orvik::output::ReadFrameStatistics(own.boardType, own.boardNumber);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->state, orvik::output::RecordState::Live);
  // The record names this process as its writer.
  EXPECT_EQ(record->writerPid, static_cast<std::uint32_t>(::getpid()));
  const orvik::output::FrameStatistics& shared = record->statistics;
  EXPECT_EQ(own.offered, 4u);
  EXPECT_EQ(own.written, 3u);
  EXPECT_EQ(own.skippedUnwritable, 1u);
  EXPECT_EQ(own.black, 1u);
  // Every field is widened to int64 so that one vector comparison covers counts, format fields and
  // timestamps together.
  const auto fields = [](const orvik::output::FrameStatistics& s) {
    return std::vector<std::int64_t>{s.boardID,
                                     s.boardType,
                                     s.boardNumber,
                                     s.position,
                                     s.videoFormat,
                                     s.frameBufferFormat,
                                     s.lutEnabled,
                                     s.frameIntervalNs,
                                     static_cast<std::int64_t>(s.offered),
                                     static_cast<std::int64_t>(s.written),
                                     static_cast<std::int64_t>(s.black),
                                     static_cast<std::int64_t>(s.skippedBusy),
                                     static_cast<std::int64_t>(s.skippedChanging),
                                     static_cast<std::int64_t>(s.skippedUnwritable),
                                     static_cast<std::int64_t>(s.late),
                                     static_cast<std::int64_t>(s.repeated),
                                     static_cast<std::int64_t>(s.unseen),
                                     s.lastWriteUnixNs,
                                     s.lastOfferedMonotonicNs,
                                     s.lastOutputFrameNs,
                                     s.worstOutputFrameNs,
                                     s.totalOutputFrameNs,
                                     static_cast<std::int64_t>(s.timedFrames),
                                     s.createdUnixNs};
  };
  // The engine's counts must equal the shared record field by field, timestamps included.
  EXPECT_EQ(fields(own), fields(shared));
}

}  // namespace
