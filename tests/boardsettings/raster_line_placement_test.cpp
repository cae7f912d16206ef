// A 480-line image inside the 486-line raster: the image offset and the blank lines around it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <tuple>
#include <vector>

#include "card/raster_geometry.h"
#include "settings_test_board.h"

namespace {

// The 480-line image leaves 6 of these 486 lines blank, split between top and bottom by the
// top-lines flag.
constexpr std::uint32_t kRasterLines = 486;

std::uint32_t LineBytes(std::uint32_t frameBufferFormat) {
  // RasterGeometry gives the line length in 32-bit words, so the line length in bytes is four
  // times that.
  return 4 * RasterGeometry(2, frameBufferFormat, false, false, false).wordsPerLine;
}

std::uint32_t WordAt(const std::vector<std::uint8_t>& frame, std::size_t offset) {
  // The word is read in little-endian order, so frame[offset] is its lowest byte.
  return static_cast<std::uint32_t>(frame[offset]) |
         static_cast<std::uint32_t>(frame[offset + 1]) << 8 |
         static_cast<std::uint32_t>(frame[offset + 2]) << 16 |
         static_cast<std::uint32_t>(frame[offset + 3]) << 24;
}

class RasterPlacement : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(board.opened);
    // Each test starts from a fresh board set to the 480-line format.
    board.SetPrimaryFormat("720x480 @ 29.97i");
  }
  SettingsTestBoard board{"4:0x10196500"};
};

TEST_F(RasterPlacement, ImageOffsetDependsOnTheTopLinesFlag) {
  const std::uint32_t lineBytes = LineBytes(0);
  ASSERT_GT(lineBytes, 0u);
  std::uint32_t offset = 1;
  ASSERT_TRUE(board.card.GetImageLineOffset(0, 0, &offset));
  EXPECT_EQ(offset, 4 * lineBytes);
  ASSERT_TRUE(board.card.GetImageLineOffset(7, 0, &offset));  // any non-zero flag
  EXPECT_EQ(offset, 2 * lineBytes);
}

TEST_F(RasterPlacement, TenBitFrameGetsBlackAroundTheImage) {
  const std::uint32_t lineBytes = LineBytes(0);
  std::vector<std::uint8_t> frame(lineBytes * kRasterLines, 0x77);
  ASSERT_TRUE(board.card.BlankRasterLines(0, 0, frame));
  for (std::uint32_t line = 0; line < kRasterLines; ++line) {
    const bool blank = line < 4 || line >= 484;
    const std::size_t start = static_cast<std::size_t>(line) * lineBytes;
    if (blank) {
      // The first word of a blank line differs from the words after it. The first, second and last
      // words are checked.
      EXPECT_EQ(WordAt(frame, start), 0x20010200u) << line;
      EXPECT_EQ(WordAt(frame, start + 4), 0x04080040u) << line;
      EXPECT_EQ(WordAt(frame, start + lineBytes - 4), 0x04080040u) << line;
    } else {
      EXPECT_EQ(frame[start], 0x77) << line;
      EXPECT_EQ(frame[start + lineBytes - 1], 0x77) << line;
    }
  }
}

TEST_F(RasterPlacement, EightBitFramesWithTopLinesFlag) {
  // Formats 1 and 5 fill blank lines with the same two byte values in swapped order.
  for (const auto& [format, first, second] : {std::tuple{1u, 128, 16}, std::tuple{5u, 16, 128}}) {
    const std::uint32_t lineBytes = LineBytes(format);
    ASSERT_GE(lineBytes, 1440u);
    std::vector<std::uint8_t> frame(lineBytes * kRasterLines, 0x77);
    ASSERT_TRUE(board.card.BlankRasterLines(1, format, frame));
    for (std::uint32_t line : {0u, 1u, 482u, 485u}) {
      const std::size_t start = static_cast<std::size_t>(line) * lineBytes;
      EXPECT_EQ(frame[start], first) << format << " line " << line;
      EXPECT_EQ(frame[start + 1], second) << format << " line " << line;
      EXPECT_EQ(frame[start + 1439], second) << format << " line " << line;
    }
    EXPECT_EQ(frame[2 * lineBytes], 0x77);
    EXPECT_EQ(frame[481 * lineBytes], 0x77);
  }
}

TEST_F(RasterPlacement, OtherFormatsAreZeroedOrLeftAlone) {
  // Format 2 (8-bit RGBA) blank lines are zeroed; 9 is left as it is.
  const std::uint32_t lineBytes = LineBytes(2);
  ASSERT_GT(lineBytes, 0u);
  std::vector<std::uint8_t> frame(lineBytes * kRasterLines, 0x77);
  ASSERT_TRUE(board.card.BlankRasterLines(0, 2, frame));
  EXPECT_EQ(frame[0], 0);
  EXPECT_EQ(frame[485 * lineBytes + lineBytes - 1], 0);
  EXPECT_EQ(frame[4 * lineBytes], 0x77);

  // The four extra bytes past the raster would also show any write beyond its end.
  std::vector<std::uint8_t> untouched(LineBytes(9) * kRasterLines + 4, 0x77);
  ASSERT_TRUE(board.card.BlankRasterLines(0, 9, untouched));
  EXPECT_EQ(std::count(untouched.begin(), untouched.end(), 0x77),
            static_cast<std::ptrdiff_t>(untouched.size()));
}

TEST_F(RasterPlacement, LineZeroIsCopiedForFormat8) {
  const std::uint32_t lineBytes = LineBytes(8);
  ASSERT_GT(lineBytes, 0u);
  std::vector<std::uint8_t> frame(lineBytes * kRasterLines, 0x77);
  for (std::uint32_t i = 0; i < lineBytes; ++i) frame[i] = static_cast<std::uint8_t>(i);
  ASSERT_TRUE(board.card.BlankRasterLines(0, 8, frame));
  EXPECT_EQ(std::memcmp(frame.data() + 3 * lineBytes, frame.data(), lineBytes), 0);
  EXPECT_EQ(std::memcmp(frame.data() + 485 * lineBytes, frame.data(), lineBytes), 0);
  EXPECT_EQ(frame[4 * lineBytes], 0x77);
}

TEST_F(RasterPlacement, ShortFrameIsRefused) {
  // 100 lines are fewer than the 486 needed, so the call is refused and no byte is changed.
  std::vector<std::uint8_t> frame(LineBytes(0) * 100, 0x77);
  EXPECT_FALSE(board.card.BlankRasterLines(0, 0, frame));
  EXPECT_EQ(std::count(frame.begin(), frame.end(), 0x77),
            static_cast<std::ptrdiff_t>(frame.size()));
}

TEST(RasterPlacementOtherFormats, NothingHappensOutsideThe480LineFormat) {
  SettingsTestBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  // Outside the 480-line format, the offset is 0. Even a 16-byte frame is accepted and left
  // untouched, so the frame-size check applies only to the 480-line format.
  board.SetPrimaryFormat("720x486 @ 29.97i");
  std::uint32_t offset = 5;
  ASSERT_TRUE(board.card.GetImageLineOffset(0, 0, &offset));
  EXPECT_EQ(offset, 0u);
  std::vector<std::uint8_t> frame(16, 0x77);
  EXPECT_TRUE(board.card.BlankRasterLines(0, 0, frame));
  EXPECT_EQ(frame[0], 0x77);
}

}  // namespace
