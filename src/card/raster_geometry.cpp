/*
 * Maps a video-format number to its standard and works out a frame's shape in card memory.
 * RasterGeometry takes lines and words from the format's own reduced raster or a per-line word
 * count, then lengthens the frame for VANC, then widens it for the wide geometry; any step that
 * finds no value returns the all-zero shape.
 */
#include "card/raster_geometry.h"

#include <array>

#include "cardmodel/frame_buffer_formats.h"
#include "cardmodel/video_codes.h"

namespace {

struct FormatRange {
  std::uint32_t first, last, standard;
};

// The ranges do not overlap, so the search order does not matter: format 17 gives standard 1, and
// format 31, in no range, gives kNoStandard.
constexpr std::array kStandardOfFormat = {
    FormatRange{1, 3, 0},   FormatRange{6, 7, 0},   FormatRange{15, 16, 0}, FormatRange{18, 20, 0},
    FormatRange{27, 30, 0}, FormatRange{80, 82, 0}, FormatRange{86, 88, 0}, FormatRange{4, 5, 1},
    FormatRange{17, 17, 1}, FormatRange{21, 22, 1}, FormatRange{32, 32, 2}, FormatRange{34, 36, 2},
    FormatRange{33, 33, 3}, FormatRange{37, 37, 3}, FormatRange{8, 14, 4},  FormatRange{23, 26, 4},
    FormatRange{83, 85, 4}, FormatRange{89, 91, 4}, FormatRange{64, 68, 5},
};
constexpr std::uint32_t kNoStandard = kStandardNone;

struct StandardRaster {
  std::uint32_t lines, pixels, vancLines, vancTallLines;
};
// Standards 0 and 4 have two VANC line counts by format; they are handled apart.
constexpr std::array<StandardRaster, kNoStandard> kStandardRasters = {{
    {1080, 1920, 1112, 1112},
    {720, 1280, 740, 740},
    {486, 720, 508, 514},
    {576, 720, 598, 612},
    {1080, 1920, 1112, 1112},
    {1556, 2048, 1588, 1588},
}};

constexpr bool Is1080(std::uint32_t standard) {
  return standard == kStandard1080 || standard == kStandard1080Progressive;
}

constexpr std::uint32_t kTwoKStandard = kStandard2K;

// 10-bit 4:2:2 packs 6 pixels in 16 bytes, with lines padded to 48 pixels.
constexpr std::uint32_t Words10BitYCbCr(std::uint32_t pixels) { return (pixels + 47) / 48 * 32; }

// Words per line of a P-pixel line; 0 for the formats without a plain raster.
std::uint32_t WordsPerLine(std::uint32_t standard, std::uint32_t format, std::uint32_t pixels) {
  const FrameBufferFormatFacts& facts = FrameBufferFormatFactsOf(format);
  switch (facts.lineWords) {
    case LineWords::Padded10Bit:
      // 2K lines use the format's own word count when it has one, in place of the padded
      // computation.
      if (standard == kTwoKStandard && facts.twoKWordsPerLine != 0) return facts.twoKWordsPerLine;
      // 1920 pixels give (1920 + 47) / 48 = 40 groups of 32 words, 1280 words; 720 pixels give 15
      // groups, 480 words.
      return Words10BitYCbCr(pixels);
    case LineWords::PerPixel:
      return pixels * facts.wordsPerPixel.numerator / facts.wordsPerPixel.denominator;
    case LineWords::None:
    case LineWords::OwnRaster:
      break;
  }
  return 0;
}

}  // namespace

std::uint32_t StandardOfFormat(std::uint32_t videoFormat) {
  for (const FormatRange& r : kStandardOfFormat)
    if (videoFormat >= r.first && videoFormat <= r.last) return r.standard;
  return kNoStandard;
}

RasterShape RasterGeometry(std::uint32_t standard, std::uint32_t frameBufferFormat,
                           bool vancEnabled, bool wideGeometry, bool tallVanc) {
  // Standards without a base raster and unnamed format values give the all-zero shape.
  if (standard >= kNoStandard || frameBufferFormat >= kNamedFrameBufferFormats) return {};
  const StandardRaster& base = kStandardRasters[standard];
  const FrameBufferFormatFacts& facts = FrameBufferFormatFactsOf(frameBufferFormat);

  RasterShape shape{base.lines, base.pixels, 0, 0};
  if (facts.lineWords == LineWords::OwnRaster) {
    // Only 1080 and 720 have a reduced raster; SD and 2K get an empty one, whose zero word count
    // refuses the combination.
    const ReducedRaster reduced = Is1080(standard)           ? facts.reduced1080
                                  : standard == kStandard720 ? facts.reduced720
                                                             : ReducedRaster{};
    if (reduced.words == 0) return {};
    shape = {reduced.lines, reduced.pixels, reduced.words, 0};
  } else {
    shape.wordsPerLine = WordsPerLine(standard, frameBufferFormat, base.pixels);
    if (shape.wordsPerLine == 0) return {};
  }

  if (vancEnabled) {
    if (Is1080(standard))
      shape.lines = facts.shortVanc1080 ? 1092 : 1112;
    else
      shape.lines = tallVanc ? base.vancTallLines : base.vancLines;
    // The active picture follows the VANC lines added above the standard's own raster.
    shape.firstActiveLine = shape.lines - base.lines;
  }

  if (wideGeometry) {
    // Applied last, the wide geometry replaces width and words but keeps any VANC line count.
    if (facts.wideWordsPerLine == 0) return {};
    shape.pixelsPerLine = 2048;
    shape.wordsPerLine = facts.wideWordsPerLine;
  }
  return shape;
}
