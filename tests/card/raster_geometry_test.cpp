/*
 * Checks StandardOfFormat, which maps a format number to a standard with 6 outside the listed
 * ranges, and RasterGeometry, which from a standard, a format and the VANC, wide and tall switches
 * gives lines, pixels per line, words per line and the first active line. Unsupported combinations
 * expect an empty RasterShape. One parameterized table is instantiated three times: base rasters,
 * VANC and wide geometry.
 */
#include "card/raster_geometry.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(StandardOfFormat, FollowsTheFormatRanges) {
  struct Case {
    std::uint32_t format, standard;
  };
  // Cases sit at both edges of each range; the fallback 6 shows at 0, 31, 38, 63, 69, 79, 92 and
  // the largest value.
  const Case cases[] = {
      {0, 6},  {1, 0},  {3, 0},  {4, 1},  {5, 1},  {6, 0},          {7, 0},  {8, 4},  {14, 4},
      {15, 0}, {16, 0}, {17, 1}, {18, 0}, {20, 0}, {21, 1},         {22, 1}, {23, 4}, {26, 4},
      {27, 0}, {30, 0}, {31, 6}, {32, 2}, {33, 3}, {34, 2},         {36, 2}, {37, 3}, {38, 6},
      {63, 6}, {64, 5}, {68, 5}, {69, 6}, {79, 6}, {80, 0},         {82, 0}, {83, 4}, {85, 4},
      {86, 0}, {88, 0}, {89, 4}, {91, 4}, {92, 6}, {0xFFFFFFFF, 6},
  };
  for (const Case& c : cases) EXPECT_EQ(StandardOfFormat(c.format), c.standard) << c.format;
}

struct GeometryCase {
  std::uint32_t standard, format;
  bool vanc, wide, tall;
  RasterShape expected;
};

// gtest finds this PrintTo for the parameter, so a failing case is reported by its fields rather
// than as raw bytes.
void PrintTo(const GeometryCase& c, std::ostream* os) {
  *os << "standard " << c.standard << " format " << c.format << (c.vanc ? " vanc" : "")
      << (c.wide ? " wide" : "") << (c.tall ? " tall" : "");
}

class RasterGeometryTable : public testing::TestWithParam<GeometryCase> {};

// Each field is compared on its own, so a failure names the one that differs.
TEST_P(RasterGeometryTable, GivesLinesPixelsWordsAndFirstActiveLine) {
  const GeometryCase& c = GetParam();
  const RasterShape shape = RasterGeometry(c.standard, c.format, c.vanc, c.wide, c.tall);
  EXPECT_EQ(shape.lines, c.expected.lines);
  EXPECT_EQ(shape.pixelsPerLine, c.expected.pixelsPerLine);
  EXPECT_EQ(shape.wordsPerLine, c.expected.wordsPerLine);
  EXPECT_EQ(shape.firstActiveLine, c.expected.firstActiveLine);
}

// Words are 4 bytes here: 1280 pixels pad to 1296, 1296 / 6 x 16 = 3456 bytes, / 4 = 864. Other
// formats scale per pixel: format 1 gives half a word, 2 and 20 one word, 12 three quarters, 16
// one and a half, 22 two; format 21 gives four thirds, dropping the fraction, so 1280 pixels give
// 1706.
INSTANTIATE_TEST_SUITE_P(
    BaseRasters, RasterGeometryTable,
    testing::Values(
        // 10-bit 4:2:2: 6 pixels in 16 bytes, lines padded to 48 pixels.
        GeometryCase{0, 0, false, false, false, {1080, 1920, 1280, 0}},
        GeometryCase{1, 0, false, false, false, {720, 1280, 864, 0}},
        GeometryCase{2, 0, false, false, false, {486, 720, 480, 0}},
        GeometryCase{3, 23, false, false, false, {576, 720, 480, 0}},
        GeometryCase{5, 0, false, false, false, {1556, 2048, 1376, 0}},
        GeometryCase{5, 8, false, false, false, {1556, 2048, 2048, 0}},
        GeometryCase{4, 8, false, false, false, {1080, 1920, 1280, 0}},
        GeometryCase{0, 1, false, false, false, {1080, 1920, 960, 0}},
        GeometryCase{1, 5, false, false, false, {720, 1280, 640, 0}},
        GeometryCase{0, 2, false, false, false, {1080, 1920, 1920, 0}},
        GeometryCase{2, 20, false, false, false, {486, 720, 720, 0}},
        GeometryCase{0, 12, false, false, false, {1080, 1920, 1440, 0}},
        GeometryCase{1, 13, false, false, false, {720, 1280, 960, 0}},
        GeometryCase{0, 16, false, false, false, {1080, 1920, 2880, 0}},
        GeometryCase{0, 21, false, false, false, {1080, 1920, 2560, 0}},
        GeometryCase{1, 21, false, false, false, {720, 1280, 1706, 0}},
        GeometryCase{2, 21, false, false, false, {486, 720, 960, 0}},
        GeometryCase{5, 21, false, false, false, {1556, 2048, 2730, 0}},
        GeometryCase{3, 22, false, false, false, {576, 720, 1440, 0}},
        // The compressed rasters carry their own sizes, only on HD standards.
        GeometryCase{0, 9, false, false, false, {1080, 1280, 640, 0}},
        GeometryCase{1, 9, false, false, false, {720, 960, 480, 0}},
        GeometryCase{4, 10, false, false, false, {540, 960, 480, 0}},
        GeometryCase{1, 10, false, false, false, {360, 640, 320, 0}},
        GeometryCase{0, 11, false, false, false, {1080, 1440, 720, 0}},
        GeometryCase{1, 11, false, false, false, {720, 960, 480, 0}},
        GeometryCase{2, 9, false, false, false, {}}, GeometryCase{5, 11, false, false, false, {}},
        // No raster at all.
        GeometryCase{0, 17, false, false, false, {}}, GeometryCase{0, 18, false, false, false, {}},
        GeometryCase{0, 19, false, false, false, {}}, GeometryCase{0, 24, false, false, false, {}},
        GeometryCase{6, 0, false, false, false, {}}, GeometryCase{7, 0, false, false, false, {}}));

// In every VANC case the line count is the base count plus firstActiveLine, e.g. 486 + 22 = 508
// and, with tall, 486 + 28 = 514. On the 1080-line standards formats 2, 8 and 22 add 12 lines
// where formats 0, 1 and 16 add 32.
INSTANTIATE_TEST_SUITE_P(
    Vanc, RasterGeometryTable,
    testing::Values(GeometryCase{0, 1, true, false, false, {1112, 1920, 960, 32}},
                    GeometryCase{0, 0, true, false, false, {1112, 1920, 1280, 32}},
                    GeometryCase{4, 2, true, false, false, {1092, 1920, 1920, 12}},
                    GeometryCase{0, 8, true, false, false, {1092, 1920, 1280, 12}},
                    GeometryCase{0, 22, true, false, false, {1092, 1920, 3840, 12}},
                    GeometryCase{0, 16, true, false, false, {1112, 1920, 2880, 32}},
                    GeometryCase{1, 0, true, false, false, {740, 1280, 864, 20}},
                    GeometryCase{2, 0, true, false, false, {508, 720, 480, 22}},
                    GeometryCase{2, 0, true, false, true, {514, 720, 480, 28}},
                    GeometryCase{3, 1, true, false, false, {598, 720, 360, 22}},
                    GeometryCase{3, 1, true, false, true, {612, 720, 360, 36}},
                    GeometryCase{5, 0, true, false, false, {1588, 2048, 1376, 32}},
                    // Tall VANC only changes the SD standards.
                    GeometryCase{1, 0, true, false, true, {740, 1280, 864, 20}}));

// Wide raises pixelsPerLine to 2048 on the 1080-line standards and recomputes the words from it,
// so format 0 gives 1376 as standard 5 does; formats 8, 9 and 11 have no wide raster.
INSTANTIATE_TEST_SUITE_P(
    WideGeometry, RasterGeometryTable,
    testing::Values(GeometryCase{0, 0, false, true, false, {1080, 2048, 1376, 0}},
                    GeometryCase{4, 23, false, true, false, {1080, 2048, 1376, 0}},
                    GeometryCase{0, 1, false, true, false, {1080, 2048, 1024, 0}},
                    GeometryCase{0, 5, false, true, false, {1080, 2048, 1024, 0}},
                    GeometryCase{0, 12, false, true, false, {1080, 2048, 1536, 0}},
                    GeometryCase{0, 16, false, true, false, {1080, 2048, 3072, 0}},
                    GeometryCase{0, 21, false, true, false, {1080, 2048, 2730, 0}},
                    GeometryCase{0, 22, false, true, false, {1080, 2048, 4096, 0}},
                    GeometryCase{0, 2, false, true, false, {1080, 2048, 2048, 0}},
                    GeometryCase{0, 20, false, true, false, {1080, 2048, 2048, 0}},
                    GeometryCase{0, 8, false, true, false, {}},
                    GeometryCase{0, 9, false, true, false, {}},
                    GeometryCase{0, 11, false, true, false, {}},
                    // The wide raster keeps the VANC line count.
                    GeometryCase{4, 2, true, true, false, {1092, 2048, 2048, 12}},
                    GeometryCase{0, 1, true, true, false, {1112, 2048, 1024, 32}}));

}  // namespace
