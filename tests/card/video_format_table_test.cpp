/*
 * Checks the video format table on its own: which numbers carry register fields, the fields of a
 * few rows, and that every row decodes back to its number. Also checks that its standard matches
 * the raster table, that fields forming no format name their standard in the error, and that line
 * counts classify and compare formats.
 */
#include "card/video_format_table.h"

#include <gtest/gtest.h>

#include <set>

#include "card/raster_geometry.h"

namespace {

// Scans 0–100 for numbers with fields and expects exactly 1–30, 32–37, 64–68 and 80–91. That is 30
// + 6 + 5 + 12 = 53 numbers, and the row list must also hold 53.
TEST(VideoFormatTable, HoldsFieldsExactlyForTheKnownNumbers) {
  std::set<std::uint32_t> withFields;
  for (std::uint32_t f = 0; f <= 100; ++f)
    if (FieldsOfVideoFormat(f)) withFields.insert(f);
  std::set<std::uint32_t> expected;
  for (std::uint32_t f = 1; f <= 30; ++f) expected.insert(f);
  for (std::uint32_t f = 32; f <= 37; ++f) expected.insert(f);
  for (std::uint32_t f = 64; f <= 68; ++f) expected.insert(f);
  for (std::uint32_t f = 80; f <= 91; ++f) expected.insert(f);
  EXPECT_EQ(withFields, expected);
  EXPECT_EQ(VideoFormatRows().size(), expected.size());
}

// Formats 1 and 18 differ only in the last two fields, and so do formats 33 and 37.
TEST(VideoFormatTable, SpotRowsCarryTheirRegisterFields) {
  EXPECT_EQ(FieldsOfVideoFormat(1), (VideoFormatFields{0, 0, 5, 0, 0}));
  EXPECT_EQ(FieldsOfVideoFormat(18), (VideoFormatFields{0, 0, 5, 1, 1}));
  EXPECT_EQ(FieldsOfVideoFormat(33), (VideoFormatFields{3, 3, 5, 0, 0}));
  EXPECT_EQ(FieldsOfVideoFormat(37), (VideoFormatFields{3, 3, 5, 0, 1}));
  EXPECT_EQ(FieldsOfVideoFormat(64), (VideoFormatFields{5, 11, 14, 0, 1}));
  EXPECT_EQ(FieldsOfVideoFormat(91), (VideoFormatFields{4, 17, 5, 0, 1}));
}

// The decoded number must match the row and the error text must stay empty for every row.
TEST(VideoFormatTable, EveryRowReadsBackAsItself) {
  for (const VideoFormatRow& row : VideoFormatRows()) {
    const FormatFromFields back = VideoFormatFromFields(row.fields);
    EXPECT_EQ(back.format, row.format);
    EXPECT_TRUE(back.error.empty()) << row.format;
  }
}

// Two tables give each format a standard, and they must agree row by row.
TEST(VideoFormatTable, StandardAgreesWithTheRasterTable) {
  for (const VideoFormatRow& row : VideoFormatRows())
    EXPECT_EQ(row.fields.standard, StandardOfFormat(row.format)) << row.format;
}

// For a known standard whose rate or geometry fits no format, the error names that standard.
// Standards 6 and 7 get the generic message, and the format is always 0.
TEST(VideoFormatFromFields, NamesTheStandardWhenTheFieldsFormNoFormat) {
  struct Case {
    VideoFormatFields fields;
    std::string_view error;
  };
  const Case cases[] = {
      {{0, 0, 1, 0, 0}, "Unsupported standard 1080 frame rate requested."},
      {{1, 1, 3, 0, 0}, "Unsupported 720 frame rate requested."},
      {{2, 2, 5, 0, 0}, "Unsupported 525 frame rate requested."},
      {{4, 0, 9, 0, 0}, "Unsupported 1080p frame rate requested."},
      {{5, 11, 1, 0, 0}, "Unsupported 2K frame rate requested."},
      {{6, 0, 5, 0, 0}, "Unsupported video standard requested."},
      {{7, 0, 5, 0, 0}, "Unsupported video standard requested."},
  };
  for (const Case& c : cases) {
    const FormatFromFields back = VideoFormatFromFields(c.fields);
    EXPECT_EQ(back.format, 0u) << c.error;
    EXPECT_EQ(back.error, c.error);
  }
}

TEST(VideoFormatFromFields, ReadsCombinationsOutsideTheTable) {
  // 625 lines answers for any rate; the 1080 progressive bit wins over the format flag.
  EXPECT_EQ(VideoFormatFromFields({3, 0, 0, 0, 0}).format, 33u);
  // With the progressive bit set, format 18 comes back even though geometry 10 and rate 5 are
  // given.
  EXPECT_EQ(VideoFormatFromFields({0, 10, 5, 1, 0}).format, 18u);
  EXPECT_EQ(VideoFormatFromFields({0, 10, 5, 0, 1}).format, 27u);
  // A format flag of 7 is taken the same way as the flag 1 in the line before it.
  EXPECT_EQ(VideoFormatFromFields({0, 4, 5, 0, 7}).format, 28u);
}

// A line count of 0 covers both numbers without rows (0, 31, 38, 69) and rows the count does not
// class, such as 22, 80 and 91.
TEST(LinesOfVideoFormat, ClassesEachFormatByItsLineCount) {
  struct Case {
    std::uint32_t format, lines;
  };
  const Case cases[] = {{0, 0},     {1, 1080},  {3, 1080},  {4, 720},   {5, 720},   {6, 1080},
                        {16, 1080}, {17, 720},  {18, 1080}, {20, 1080}, {21, 720},  {22, 0},
                        {23, 1080}, {30, 1080}, {31, 0},    {32, 525},  {33, 625},  {34, 525},
                        {36, 525},  {37, 625},  {38, 0},    {64, 1556}, {68, 1556}, {69, 0},
                        {80, 0},    {91, 0}};
  for (const Case& c : cases) EXPECT_EQ(LinesOfVideoFormat(c.format), c.lines) << c.format;
}

// Formats of equal line count compare as 0: 2 and 30 are both 1080, and 0 and 31 both count 0
// lines.
TEST(CompareLinesOfVideoFormats, AnswersTheSignOfTheDifference) {
  EXPECT_EQ(CompareLinesOfVideoFormats(33, 32), 1);
  EXPECT_EQ(CompareLinesOfVideoFormats(32, 33), -1);
  EXPECT_EQ(CompareLinesOfVideoFormats(64, 1), 1);
  EXPECT_EQ(CompareLinesOfVideoFormats(40, 1), -1);
  EXPECT_EQ(CompareLinesOfVideoFormats(2, 30), 0);
  EXPECT_EQ(CompareLinesOfVideoFormats(0, 31), 0);
}

}  // namespace
