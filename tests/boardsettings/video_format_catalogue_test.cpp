// The video-format catalogue on every board group it distinguishes: count, the run of the table
// the board's list covers, the fallback beyond it, the default and the lookup by text.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "boardsettings/video_format_catalogue.h"
#include "settings_test_board.h"

namespace {

// Every text of the full sequence, in order.
constexpr std::array<std::string_view, 26> kFullSequence{
    "2048x1080 @ 24.00p",  "2048x1080 @ 23.976p", "2048x1080 @ 24.00sF", "2048x1080 @ 23.976sF",
    "1920x1080 @ 60.00p",  "1920x1080 @ 59.94p",  "1920x1080 @ 50.00p",  "1920x1080 @ 30.00p",
    "1920x1080 @ 29.97p",  "1920x1080 @ 25.00p",  "1920x1080 @ 24.00p",  "1920x1080 @ 23.976p",
    "1920x1080 @ 30.00i",  "1920x1080 @ 29.97i",  "1920x1080 @ 25.00i",  "1920x1080 @ 30.00sF",
    "1920x1080 @ 29.97sF", "1920x1080 @ 25.00sF", "1920x1080 @ 24.00sF", "1920x1080 @ 23.976sF",
    "1280x720 @ 60.00p",   "1280x720 @ 59.94p",   "1280x720 @ 50.00p",   "720x576 @ 25.00i",
    "720x486 @ 29.97i",    "720x480 @ 29.97i"};

// Drops rows 4 to 6, the three 1920x1080 60, 59.94 and 50 p entries, leaving 23 texts; short index
// 10 is then "1920x1080 @ 29.97i".
std::vector<std::string_view> ShortSequence() {
  std::vector<std::string_view> texts;
  for (std::size_t row = 0; row < kFullSequence.size(); ++row) {
    if (row < 4 || row > 6) texts.push_back(kFullSequence[row]);
  }
  return texts;
}

struct BoardListCase {
  const char* rig;
  // Whether the board's list is cut from the full 26-row sequence or from the 23-row short one.
  bool full;
  // Position in the chosen sequence where the board's index 0 falls.
  std::uint32_t start;
  // How many indices describe a format; this can exceed count, as the rows with 23 against 20 or 3
  // against 0 show.
  std::uint32_t length;
  // What GetNumVideoFormats reports for the board.
  std::uint32_t count;
};

class VideoFormatListWalk : public ::testing::TestWithParam<BoardListCase> {};

TEST_P(VideoFormatListWalk, ListsTheBoardsRunAndFallsBackBeyondIt) {
  const BoardListCase& c = GetParam();
  SettingsTestBoard board(c.rig);
  ASSERT_TRUE(board.opened);
  EXPECT_EQ(board.card.GetNumVideoFormats(), c.count);

  std::vector<std::string_view> sequence =
      c.full ? std::vector<std::string_view>(kFullSequence.begin(), kFullSequence.end())
             : ShortSequence();
  for (std::uint32_t i = 0; i < c.length; ++i) {
    VideoFormatInfo info{};
    ASSERT_TRUE(board.card.GetVideoFormatInfo(i, &info)) << i;
    EXPECT_EQ(TextOf(info.text), sequence[c.start + i]) << i;
    // Lookup by text finds the same index back.
    std::uint32_t found = 99;
    // Finding each text back at its own index means the texts within a board's list are unique.
    ASSERT_TRUE(board.card.FindVideoFormatIndex(&info, &found));
    EXPECT_EQ(found, i);
  }
  VideoFormatInfo beyond{};
  // At index `length`, the call answers false and fills the fallback. Its code 32, scan kind 1,
  // 486 raster lines and aspect 648 match the 720x486 row at index 24 in the geometry test below.
  EXPECT_FALSE(board.card.GetVideoFormatInfo(c.length, &beyond));
  EXPECT_EQ(TextOf(beyond.text), "Unknown format");
  EXPECT_EQ(Copy(beyond.formatCode), 32u);
  EXPECT_EQ(Copy(beyond.scanKind), 1u);
  EXPECT_EQ(Copy(beyond.rasterLines), 486u);
  EXPECT_EQ(Copy(beyond.pixelAspectNumerator), 648u);
  EXPECT_EQ(board.card.GetLastError(), "Video Format Not Found");
}

// For example, start 9 with length 14 covers short indices 9 to 22, from "1920x1080 @ 30.00i" to
// "720x480 @ 29.97i". Start 20 with length 3 covers only the three SD entries. The type before the
// colon also picks the list: 2:0x10183400 and 4:0x10111900 give the same run.
INSTANTIATE_TEST_SUITE_P(BoardGroups, VideoFormatListWalk,
                         ::testing::Values(BoardListCase{"4:0x10196500", true, 0, 26, 26},
                                           BoardListCase{"4:0x10266400", true, 0, 26, 26},
                                           BoardListCase{"4:0x10378800", true, 0, 26, 26},
                                           BoardListCase{"4:0x10184500", false, 0, 23, 23},
                                           BoardListCase{"4:0x10352300", false, 0, 23, 23},
                                           BoardListCase{"4:0x10182801", false, 0, 23, 23},
                                           BoardListCase{"4:0x10148300", false, 0, 23, 20},
                                           BoardListCase{"4:0x00000000", false, 0, 23, 20},
                                           BoardListCase{"4:0x10174700", false, 9, 14, 14},
                                           BoardListCase{"4:0x10280300", false, 6, 17, 17},
                                           BoardListCase{"2:0x10183400", false, 20, 3, 3},
                                           BoardListCase{"4:0x10111900", false, 20, 3, 3},
                                           BoardListCase{"4:0x10322950", false, 20, 3, 0}));

TEST(VideoFormatCatalogue, EntriesCarryTheirGeometryAndRate) {
  SettingsTestBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  struct Row {
    // One row per checked list index: format code, scan kind, rate numerator and denominator,
    // active width, active lines, raster lines and pixel-aspect numerator.
    std::uint32_t index, code, scan, num, den, width, lines, rasterLines, aspectNum;
  };
  // Rows 13 and 16 share code 2 and rate 30000/1001 and differ only in scan kind (2 against 0).
  // Row 25, 720x480, reports 486 raster lines with aspect 640.
  const Row rows[] = {
      {0, 14, 0, 24000, 1000, 2048, 1080, 1080, 1}, {6, 18, 0, 50000, 1000, 1920, 1080, 1080, 1},
      {13, 2, 2, 30000, 1001, 1920, 1080, 1080, 1}, {16, 2, 0, 30000, 1001, 1920, 1080, 1080, 1},
      {22, 17, 0, 50000, 1000, 1280, 720, 720, 1},  {23, 33, 2, 25000, 1000, 720, 576, 576, 768},
      {24, 32, 1, 30000, 1001, 720, 486, 486, 648}, {25, 32, 1, 30000, 1001, 720, 480, 486, 640}};
  for (const Row& row : rows) {
    VideoFormatInfo info{};
    ASSERT_TRUE(board.card.GetVideoFormatInfo(row.index, &info));
    EXPECT_EQ(Copy(info.formatCode), row.code) << row.index;
    EXPECT_EQ(Copy(info.scanKind), row.scan) << row.index;
    EXPECT_EQ(Copy(info.rateNumerator), row.num) << row.index;
    EXPECT_EQ(Copy(info.rateDenominator), row.den) << row.index;
    EXPECT_EQ(Copy(info.outputRateNumerator), row.num) << row.index;
    EXPECT_EQ(Copy(info.outputRateDenominator), row.den) << row.index;
    EXPECT_EQ(Copy(info.activeWidth), row.width) << row.index;
    EXPECT_EQ(Copy(info.rasterWidth), row.width) << row.index;
    EXPECT_EQ(Copy(info.activeLines), row.lines) << row.index;
    EXPECT_EQ(Copy(info.rasterLines), row.rasterLines) << row.index;
    EXPECT_EQ(Copy(info.pixelAspectNumerator), row.aspectNum) << row.index;
    // SD rows carry an aspect denominator of 720, giving 768/720 and 648/720; the HD rows use 1/1.
    EXPECT_EQ(Copy(info.pixelAspectDenominator), row.aspectNum == 1 ? 1u : 720u) << row.index;
    // Every checked row reports the output rate equal to the input rate and cadence kind 0.
    EXPECT_EQ(Copy(info.outputRateDiffers), 0);
    EXPECT_EQ(Copy(info.cadenceKind), 0u);
  }
}

TEST(VideoFormatCatalogue, SDEntriesAreDescribableWhereNotOffered) {
  SettingsTestBoard board("4:0x10113800");
  ASSERT_TRUE(board.opened);
  // The board reports 20 formats, yet index 22 still describes "720x480 @ 29.97i".
  EXPECT_EQ(board.card.GetNumVideoFormats(), 20u);
  VideoFormatInfo info{};
  ASSERT_TRUE(board.card.GetVideoFormatInfo(22, &info));
  EXPECT_EQ(TextOf(info.text), "720x480 @ 29.97i");
}

struct FindCase {
  const char* rig;
  const char* text;
  bool found;
  std::uint32_t index;
};

class FindVideoFormat : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindVideoFormat, FindsTheTextInTheBoardsList) {
  const FindCase& c = GetParam();
  SettingsTestBoard board(c.rig);
  ASSERT_TRUE(board.opened);
  VideoFormatInfo info{};
  CopyText(info.text, c.text);
  std::uint32_t index = 99;
  // On failure the call overwrites the caller's info with the fallback format and sets the last
  // error; the index is not checked then.
  EXPECT_EQ(board.card.FindVideoFormatIndex(&info, &index), c.found);
  if (c.found) {
    EXPECT_EQ(index, c.index);
  } else {
    EXPECT_EQ(TextOf(info.text), "Unknown format");
    EXPECT_EQ(Copy(info.formatCode), 32u);
    EXPECT_EQ(board.card.GetLastError(), "Video Format Not Found");
  }
}

// The index depends on the board's run. "1920x1080 @ 29.97i" is 13 in the full list, 10 in the
// short one, 1 for start 9 and 4 for start 6. It is absent from the SD-only run, and "60.00p" is
// absent from the short list.
INSTANTIATE_TEST_SUITE_P(Boards, FindVideoFormat,
                         ::testing::Values(FindCase{"4:0x10196500", "1920x1080 @ 29.97i", true, 13},
                                           FindCase{"4:0x10184500", "1920x1080 @ 29.97i", true, 10},
                                           FindCase{"4:0x10174700", "1920x1080 @ 29.97i", true, 1},
                                           FindCase{"4:0x10280300", "1920x1080 @ 29.97i", true, 4},
                                           FindCase{"4:0x10111900", "1920x1080 @ 29.97i", false, 0},
                                           FindCase{"4:0x10184500", "1920x1080 @ 60.00p", false, 0},
                                           // exact and case-sensitive: no trimming, no folding
                                           FindCase{"4:0x10196500", "1920x1080 @ 29.97I", false, 0},
                                           FindCase{"4:0x10196500", "1920x1080 @ 29.97i ", false,
                                                    0}));

struct DefaultCase {
  const char* rig;
  const char* text;
  std::uint32_t index;
};

class DefaultVideoFormat : public ::testing::TestWithParam<DefaultCase> {};

// The default index must agree with the board's own list, and the opened record must carry the
// same default.
TEST_P(DefaultVideoFormat, IsTheBoardTypesFormatAtItsListIndex) {
  const DefaultCase& c = GetParam();
  SettingsTestBoard board(c.rig);
  ASSERT_TRUE(board.opened);
  std::uint32_t index = 99;
  VideoFormatInfo info{};
  ASSERT_TRUE(board.card.GetDefaultVideoFormat(&index, &info));
  EXPECT_EQ(TextOf(info.text), c.text);
  EXPECT_EQ(index, c.index);
  // The open board carries the same default in its record.
  auto record = board.Settings();
  EXPECT_EQ(TextOf(record->videoFormat.text), c.text);
  EXPECT_EQ(Copy(record->videoFormatIndex), c.index);
}

// The number before the colon changes the default: 4:0x10184500 defaults to 1080i at index 10,
// while 2:0x10184500 defaults to "720x486 @ 29.97i" at 21, short index 21.
INSTANTIATE_TEST_SUITE_P(
    Boards, DefaultVideoFormat,
    ::testing::Values(DefaultCase{"4:0x10196500", "1920x1080 @ 29.97i", 13},
                      DefaultCase{"4:0x10184500", "1920x1080 @ 29.97i", 10},
                      DefaultCase{"8:0x10174700", "1920x1080 @ 29.97i", 1},
                      DefaultCase{"2:0x10184500", "720x486 @ 29.97i", 21},
                      DefaultCase{"4:0x10183400", "720x486 @ 29.97i", 1},
                      DefaultCase{"2:0x10111900", "720x486 @ 29.97i", 1},
                      // the default is missing from this board's list: index 0 is reported
                      DefaultCase{"4:0x10111900", "1920x1080 @ 29.97i", 0}));

TEST(VideoFormatCatalogue, UnopenedBoardDescribesNothing) {
  orvik::sim::ScopedTestRig rig("4:0x10196500");
  CVexoCard2 card;
  EXPECT_EQ(card.GetNumVideoFormats(), 0u);
  VideoFormatInfo info{};
  // With no board open, the fallback is "Not a Valid Board ID." with code 2, unlike the "Unknown
  // format" fallback of an open board.
  EXPECT_FALSE(card.GetVideoFormatInfo(0, &info));
  EXPECT_EQ(TextOf(info.text), "Not a Valid Board ID.");
  EXPECT_EQ(Copy(info.formatCode), 2u);
  EXPECT_EQ(card.GetLastError(), "Board Not Opened");
  std::uint32_t index = 5;
  EXPECT_FALSE(card.GetDefaultVideoFormat(&index, &info));
  // The default call resets the caller's index to 0 even when it fails.
  EXPECT_EQ(index, 0u);
  EXPECT_FALSE(card.FindVideoFormatIndex(&info, &index));
  EXPECT_FALSE(card.SupportsVerticalFlip(2));
}

struct FlipCase {
  const char* rig;
  const char* primary;
  std::uint32_t frameBufferFormat;
  bool flips;
};

class VerticalFlip : public ::testing::TestWithParam<FlipCase> {};

TEST_P(VerticalFlip, DependsOnBoardFormatAndFrameBufferFormat) {
  const FlipCase& c = GetParam();
  SettingsTestBoard board(c.rig);
  ASSERT_TRUE(board.opened);
  // The primary format must be set first, because the answer depends on the card's current format
  // as well as on the frame-buffer format passed in.
  board.SetPrimaryFormat(c.primary);
  EXPECT_EQ(board.card.SupportsVerticalFlip(c.frameBufferFormat), c.flips);
}

// The same board and format can answer both ways: 0x10266400 at 1280x720 50p flips for
// frame-buffer format 2 but not for 13. The same SD format on 0x10184500 does not flip at all.
INSTANTIATE_TEST_SUITE_P(
    Boards, VerticalFlip,
    ::testing::Values(FlipCase{"4:0x10184500", "720x486 @ 29.97i", 2, false},
                      FlipCase{"4:0x10196500", "720x486 @ 29.97i", 2, true},
                      FlipCase{"4:0x10266400", "720x576 @ 25.00i", 2, true},
                      FlipCase{"4:0x10184500", "1920x1080 @ 29.97i", 12, false},
                      FlipCase{"4:0x10266400", "1280x720 @ 50.00p", 13, false},
                      FlipCase{"4:0x10266400", "1280x720 @ 50.00p", 2, true},
                      FlipCase{"4:0x10196500", "1920x1080 @ 29.97i", 12, true},
                      FlipCase{"4:0x10352300", "1920x1080 @ 25.00i", 13, false}));

}  // namespace
