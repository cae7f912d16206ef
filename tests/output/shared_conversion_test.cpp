// Boards that need the same conversion share one converted frame within a frame; what each board
// receives must stay what it would have received alone. A rig of eight boards of mixed formats,
// sizes and row orders gets two frames; then each board gets the same frames again while a second
// process holds the card locks of every other board (so they are skipped), and each board's frame
// memory must match byte for byte.
#include <gtest/gtest.h>

#include <random>

#include "engine_test_support.h"

namespace {

using namespace engine_test;

// Boards of type 0x10184500 cannot read 525-line video bottom-up: they want the rows top first.
constexpr char kMixedRig[] =
    "4:0x10196500,4:0x10184500,4:0x10196500,4:0x10184500,4:0x10196500,4:0x10196500,4:0x10184500,"
    "4:0x10196500";

struct BoardSetup {
  const char* format;
  std::int32_t choice;
  std::uint32_t frameBufferFormat;
  char code[5];
};

// Position by position. Equal setups (0, 3 and 7; 1 and 6) can share a conversion; 1 and 2 differ
// only in the row order; 5 is the 480-line picture inside the 486-line raster, blanked around it.
constexpr BoardSetup kSetups[] = {
    {"1920x1080 @ 29.97i", 2, 2, "bgrA"}, {"720x486 @ 29.97i", 2, 2, "bgrA"},
    {"720x486 @ 29.97i", 2, 2, "bgrA"},   {"1920x1080 @ 29.97i", 2, 2, "bgrA"},
    {"1920x1080 @ 25.00p", 1, 0, "v219"}, {"720x480 @ 29.97i", 0, 1, "2vuy"},
    {"720x486 @ 29.97i", 2, 2, "bgrA"},   {"1280x720 @ 59.94p", 3, 4, "10RG"},
};
constexpr std::uint32_t kBoards = std::size(kSetups);
// Covers both frame slots of every format here, so the frame on output and the one before it are
// both compared.
constexpr std::size_t kComparedBytes = 2 * 1920 * 4 * 1080;

std::vector<std::uint8_t> NoiseImage(std::int32_t width, std::int32_t height, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) *
                                  static_cast<std::size_t>(height) * 3);
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

class SharedConversion : public ::testing::TestWithParam<std::pair<std::int32_t, std::int32_t>> {
 protected:
  void StoreSetups() {
    for (std::uint32_t position = 0; position < kBoards; ++position) {
      const BoardSetup& setup = kSetups[position];
      auto record = ReadBinary(keys_[position], kTarsaPreviewSettingsValue);
      ASSERT_EQ(record.size(), sizeof(TarsaPreviewSettings));
      const auto entry = FindFormat(setup.format, position);
      ASSERT_TRUE(entry.has_value()) << setup.format << " on board " << position;
      StoreVideoFormat(record, entry->first, entry->second);
      StorePixelChoice(record, setup.choice, setup.frameBufferFormat, setup.code);
      WriteCardRecord(keys_[position], record);
    }
  }

  // The first image sets the boards up and fills one frame slot; the second lands in frame 0.
  // Only the board at `only`, when given, is expected to take the frames.
  void SendBoth(std::vector<std::uint8_t>& first, std::vector<std::uint8_t>& second,
                std::optional<std::uint32_t> only) {
    const auto [width, height] = GetParam();
    ASSERT_EQ(OutputFrame(first.data(), width, height), 0);
    for (std::uint32_t position = 0; position < kBoards; ++position) {
      if (!only || *only == position) PrepareFrameZero(views_[position], kComparedBytes);
    }
    ASSERT_EQ(OutputFrame(second.data(), width, height), 0);
  }

  std::vector<std::uint8_t> Snapshot(std::uint32_t position) {
    EXPECT_EQ(views_[position].Register(kOutputFrameRegister), 0u) << "board " << position;
    const auto memory = views_[position].FrameMemory().first(kComparedBytes);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(memory.data());
    return {bytes, bytes + memory.size()};
  }

  std::vector<std::string> keys_;
  std::vector<orvik::sim::BoardView> views_;
};

TEST_P(SharedConversion, EachBoardGetsWhatItWouldHaveGottenAlone) {
  IsolatedRig isolation(kMixedRig);
  ASSERT_EQ(CreateOutputManager(), 0);
  ASSERT_EQ(OutputManager()->CardCount, static_cast<std::int32_t>(kBoards));
  for (std::uint32_t position = 0; position < kBoards; ++position) {
    keys_.push_back(BoardKey(position));
    auto view = orvik::sim::BoardView::Attach(4, position);
    ASSERT_TRUE(view.has_value());
    views_.push_back(std::move(*view));
  }
  const auto [width, height] = GetParam();
  std::vector<std::uint8_t> first = NoiseImage(width, height, 1);
  std::vector<std::uint8_t> second = NoiseImage(width, height, 2);
  const std::vector<std::uint8_t> given = second;

  StoreSetups();
  SendBoth(first, second, std::nullopt);
  // Whatever rows were reversed for some boards, the host gets its buffer back as it gave it.
  ASSERT_TRUE(second == given);
  std::vector<std::vector<std::uint8_t>> together;
  for (std::uint32_t position = 0; position < kBoards; ++position)
    together.push_back(Snapshot(position));

  for (std::uint32_t position = 0; position < kBoards; ++position) {
    std::vector<std::string> others;
    for (std::uint32_t other = 0; other < kBoards; ++other) {
      if (other != position) others.push_back("TarsaCard" + std::to_string(other));
    }
    LockHolder holder(others);
    ASSERT_TRUE(holder.Holds());
    SendBoth(first, second, position);
    const std::vector<std::uint8_t> alone = Snapshot(position);
    const auto mismatch = std::mismatch(alone.begin(), alone.end(), together[position].begin());
    EXPECT_TRUE(mismatch.first == alone.end())
        << "board " << position << " (" << kSetups[position].format << ", frame-buffer format "
        << kSetups[position].frameBufferFormat << ") differs first at byte "
        << (mismatch.first - alone.begin());
  }
}

// A host image of the 1080 boards' size (those copy, the others scale) and one of the 486-line
// boards' size (those copy, in both row orders, the others scale).
INSTANTIATE_TEST_SUITE_P(HostSizes, SharedConversion,
                         ::testing::Values(std::pair{1920, 1080}, std::pair{720, 486}),
                         [](const auto& test) {
                           return std::to_string(test.param.first) + "x" +
                                  std::to_string(test.param.second);
                         });

}  // namespace
