/*
 * Maps a video format number to a video standard and works out the raster a frame buffer holds for
 * a given standard and format: lines, pixels and 32-bit words per line, and the line where the
 * active picture starts. RasterGeometry starts from the standard's own raster. It then swaps in
 * the reduced raster of formats 9 to 11, or the per-format word count for other formats. Next it
 * grows the line count for VANC, and finally it widens the line to 2048 pixels. Any unsupported
 * combination returns a value-initialised RasterShape.
 */
#include "testpattern/raster_geometry.h"

#include <array>

namespace {

struct FormatRange { std::uint32_t first, last, standard; };

// No two ranges overlap, so the search order does not change the result; format numbers in no
// range have no standard.
constexpr std::array kStandardOfFormat = {
    FormatRange{1, 3, 0},   FormatRange{6, 7, 0},   FormatRange{15, 16, 0}, FormatRange{18, 20, 0},
    FormatRange{27, 30, 0}, FormatRange{80, 82, 0}, FormatRange{86, 88, 0},
    FormatRange{4, 5, 1},   FormatRange{17, 17, 1}, FormatRange{21, 22, 1},
    FormatRange{32, 32, 2}, FormatRange{34, 36, 2},
    FormatRange{33, 33, 3}, FormatRange{37, 37, 3},
    FormatRange{8, 14, 4},  FormatRange{23, 26, 4}, FormatRange{83, 85, 4}, FormatRange{89, 91, 4},
    FormatRange{64, 68, 5},
};
// Serves both as the number of standards and as the no-standard result, so any index below it is
// valid in kStandardRasters.
constexpr std::uint32_t kNoStandard = 6;
// Frame-buffer formats run from 0 to 23; RasterGeometry rejects anything from 24 up.
constexpr std::uint32_t kFrameBufferFormats = 24;

struct StandardRaster { std::uint32_t lines, pixels, vancLines, vancTallLines; };
// Standards 0 and 4 have two VANC line counts by format; they are handled apart.
constexpr std::array<StandardRaster, kNoStandard> kStandardRasters = {{
    {1080, 1920, 1112, 1112},
    {720, 1280, 740, 740},
    {486, 720, 508, 514},
    {576, 720, 598, 612},
    {1080, 1920, 1112, 1112},
    {1556, 2048, 1588, 1588},
}};

constexpr bool Is1080(std::uint32_t standard) { return standard == 0 || standard == 4; }

// 10-bit 4:2:2 packs 6 pixels in 16 bytes, with lines padded to 48 pixels.
std::uint32_t Words10BitYCbCr(std::uint32_t pixels) { return (pixels + 47) / 48 * 32; }

// The compressed-raster formats carry their own line and pixel counts.
struct ReducedRaster { std::uint32_t lines, pixels, words; };
// Returns all zeros when the standard has no reduced raster in that format, for example standard 2
// with format 9, and RasterGeometry then fails.
constexpr ReducedRaster ReducedRasterOf(std::uint32_t standard, std::uint32_t format) {
  if (Is1080(standard)) {
    switch (format) {
      case 9: return {1080, 1280, 640};
      case 10: return {540, 960, 480};
      case 11: return {1080, 1440, 720};
      default: break;
    }
  } else if (standard == 1) {
    switch (format) {
      case 9: return {720, 960, 480};
      case 10: return {360, 640, 320};
      case 11: return {720, 960, 480};
      default: break;
    }
  }
  return {0, 0, 0};
}

// Words per line of a P-pixel line; 0 for the formats without a plain raster.
std::uint32_t WordsPerLine(std::uint32_t standard, std::uint32_t format, std::uint32_t pixels) {
  // Formats 9 to 11 never reach here, and formats 17 to 19 return 0. For 1920 pixels, format 1
  // gives 960 words, formats 12 and 13 give 1440, and format 16 gives 2880.
  switch (format) {
    case 0: case 23: return Words10BitYCbCr(pixels);
    case 8: return standard == 5 ? 2048 : Words10BitYCbCr(pixels);
    case 1: case 5: return pixels / 2;
    case 2: case 3: case 4: case 6: case 7: case 14: case 15: case 20: return pixels;
    case 12: case 13: return 3 * pixels / 4;
    case 16: return 3 * pixels / 2;
    case 21: return 4 * pixels / 3;
    case 22: return 2 * pixels;
    default: return 0;
  }
}

// The 1080-line VANC area is shorter for the formats of 4 bytes a pixel or more.
bool HasShortVanc1080(std::uint32_t format) {
  return (format >= 2 && format <= 4) || (format >= 6 && format <= 8) ||
         (format >= 12 && format <= 15) || (format >= 20 && format <= 22);
}

std::uint32_t WideWordsPerLine(std::uint32_t format) {
  // These match WordsPerLine at 2048 pixels. Format 0 gives 43 blocks of 32 words, or 1376, and
  // format 21 gives 4·2048/3 = 2730.
  switch (format) {
    case 0: case 23: return 1376;
    case 1: case 5: return 1024;
    case 12: case 13: return 1536;
    case 16: return 3072;
    case 21: return 2730;
    case 22: return 4096;
    default: return 2048;
  }
}

// Formats 8 to 11 and 17 to 19 make wideGeometry fail.
bool HasNoWideRaster(std::uint32_t format) {
  return (format >= 8 && format <= 11) || (format >= 17 && format <= 19);
}

}  // namespace

std::uint32_t StandardOfFormat(std::uint32_t videoFormat) {
  for (const FormatRange& r : kStandardOfFormat)
    if (videoFormat >= r.first && videoFormat <= r.last) return r.standard;
  // Returns kNoStandard for every format outside the table, format 0 included.
  return kNoStandard;
}

RasterShape RasterGeometry(std::uint32_t standard, std::uint32_t frameBufferFormat,
                           bool vancEnabled, bool wideGeometry, bool tallVanc) {
  if (standard >= kNoStandard || frameBufferFormat >= kFrameBufferFormats) return {};
  const StandardRaster& base = kStandardRasters[standard];

  RasterShape shape{base.lines, base.pixels, 0, 0};
  // The reduced formats replace the line and pixel counts as well as the word count.
  if (frameBufferFormat >= 9 && frameBufferFormat <= 11) {
    const ReducedRaster reduced = ReducedRasterOf(standard, frameBufferFormat);
    if (reduced.words == 0) return {};
    shape = {reduced.lines, reduced.pixels, reduced.words, 0};
  } else {
    shape.wordsPerLine = WordsPerLine(standard, frameBufferFormat, base.pixels);
    if (shape.wordsPerLine == 0) return {};
  }

  if (vancEnabled) {
    if (Is1080(standard))
      shape.lines = HasShortVanc1080(frameBufferFormat) ? 1092 : 1112;
    else
      shape.lines = tallVanc ? base.vancTallLines : base.vancLines;
    // The active picture follows the VANC lines added above the standard's own raster.
    shape.firstActiveLine = shape.lines - base.lines;
  }

  // Widening comes last, so it overrides the pixel and word counts set above but keeps the line
  // count.
  if (wideGeometry) {
    if (HasNoWideRaster(frameBufferFormat)) return {};
    shape.pixelsPerLine = 2048;
    shape.wordsPerLine = WideWordsPerLine(frameBufferFormat);
  }
  return shape;
}
