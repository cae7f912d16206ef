/*
 * Turns a 4:2:2 component line into the packed 32-bit words of frame-buffer formats 0, 1, 2 and 4,
 * and unpacks format 0 back into a line. PackComponentLine checks the format, and the buffer's
 * length against PackedLineWords, then hands the line to one packer. Format 0 fills four words for
 * each six pixels and format 1 one word a pair at 8 bits. Formats 2 and 4 take one word a pixel,
 * after ToRgb converts YCbCr through the SD or HD fixed-point matrix. UnpackFormat0Line reads the
 * same group layout in reverse.
 */
#include "testpattern/component_packing.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "cardmodel/colour_matrix.h"
#include "cardmodel/frame_buffer_formats.h"

namespace {

// Six pixels, twelve 10-bit values, fill four 32-bit words.
constexpr std::uint32_t kPixelsPerGroup = 6;
constexpr std::uint32_t kWordsPerGroup = 4;
constexpr std::uint32_t kTenBits = 0x3FF;

// The YCbCr to RGB matrices of the card's pattern generator (the colour-matrix table's), applied
// to y = Y - 64, cb = Cb - 512, cr = Cr - 512: 8-bit results (format 2) and 10-bit results
// (format 4), each for SD and for HD colorimetry.
using RgbMatrix = orvik::colour::PatternRgbFactors;
constexpr RgbMatrix kEightBitSd =
    orvik::colour::PatternRgbFactorsOf(orvik::colour::YCbCrMatrix::Bt601, false);
constexpr RgbMatrix kEightBitHd =
    orvik::colour::PatternRgbFactorsOf(orvik::colour::YCbCrMatrix::Bt709, false);
constexpr RgbMatrix kTenBitSd =
    orvik::colour::PatternRgbFactorsOf(orvik::colour::YCbCrMatrix::Bt601, true);
constexpr RgbMatrix kTenBitHd =
    orvik::colour::PatternRgbFactorsOf(orvik::colour::YCbCrMatrix::Bt709, true);

// The output engine writes an opaque alpha into the same byte; the patterns do the same.
constexpr std::uint32_t kOpaqueAlpha = 255;

struct Rgb {
  std::uint32_t red, green, blue;
};

// value / 65536, halves away from zero, then into 0..maximum.
std::uint32_t FixedToComponent(std::int64_t value, std::int64_t maximum) {
  // Rounding the magnitude sends halves away from zero: 1.5 (98304) gives 2 and -1.5 gives -2,
  // which the clamp raises to 0.
  const std::int64_t magnitude = (std::llabs(value) + 0x8000) >> 16;
  const std::int64_t rounded = value < 0 ? -magnitude : magnitude;
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(rounded, 0, maximum));
}

// Offsets come off before the matrix, and the factors are 16.16 fixed point, divided out in
// FixedToComponent; black (64, 512, 512) zeroes every term.
Rgb ToRgb(const RgbMatrix& m, std::uint32_t y10, std::uint32_t cb10, std::uint32_t cr10) {
  const std::int64_t y = std::int64_t{y10} - 64;
  const std::int64_t cb = std::int64_t{cb10} - 512;
  const std::int64_t cr = std::int64_t{cr10} - 512;
  return {FixedToComponent(m.yScale * y + m.crToRed * cr, m.maximum),
          FixedToComponent(m.yScale * y - m.cbToGreen * cb - m.crToGreen * cr, m.maximum),
          FixedToComponent(m.yScale * y + m.cbToBlue * cb, m.maximum)};
}

std::uint32_t BgraWord(const Rgb& c) {
  // Blue is the low byte and alpha the high, so the little-endian word's bytes run B, G, R, A.
  return c.blue | c.green << 8 | c.red << 16 | kOpaqueAlpha << 24;
}
// Red in bits 0 to 9, green in 10 to 19, blue in 20 to 29.
std::uint32_t Rgb10Word(const Rgb& c) { return c.blue << 20 | c.green << 10 | c.red; }

void PackTenBitYCbCr(const ComponentLine& line, std::uint32_t pixels,
                     std::span<std::uint32_t> packed) {
  // Pixels at or past `pixels` pack as black, which pads the last group: 1280 pixels take 214
  // groups, the last four slots black.
  auto y = [&](std::uint32_t p) -> std::uint32_t { return p < pixels ? line.Y(p) : kBlackLevel.y; };
  auto cb = [&](std::uint32_t p) -> std::uint32_t {
    return p < pixels ? line.Cb(p) : kBlackLevel.cb;
  };
  auto cr = [&](std::uint32_t p) -> std::uint32_t {
    return p < pixels ? line.Cr(p) : kBlackLevel.cr;
  };
  const std::uint32_t groups = (pixels + kPixelsPerGroup - 1) / kPixelsPerGroup;
  for (std::uint32_t g = 0; g < groups; ++g) {
    const std::uint32_t p = g * kPixelsPerGroup;
    std::uint32_t* word = &packed[std::size_t{g} * kWordsPerGroup];
    // Each group's words follow the line's own Cb, Y, Cr, Y order, three values a word from the
    // low bits.
    word[0] = cb(p) | y(p) << 10 | cr(p) << 20;
    word[1] = y(p + 1) | cb(p + 2) << 10 | y(p + 2) << 20;
    word[2] = cr(p + 2) | y(p + 3) << 10 | cb(p + 4) << 20;
    word[3] = y(p + 4) | cr(p + 4) << 10 | y(p + 5) << 20;
  }
}

void PackEightBitYCbCr(const ComponentLine& line, std::uint32_t pixels,
                       std::span<std::uint32_t> packed) {
  for (std::uint32_t p = 0; p < pixels; p += 2) {
    // Each 10-bit value drops its two low bits; the word's bytes run Cb, Y, Cr, Y from the low
    // end.
    packed[p / 2] = std::uint32_t{line.Cb(p)} >> 2 | (std::uint32_t{line.Y(p)} >> 2) << 8 |
                    (std::uint32_t{line.Cr(p)} >> 2) << 16 |
                    (std::uint32_t{line.Y(p + 1)} >> 2) << 24;
  }
}

// Formats 2 and 4: the first pixel of a pair takes the pair's own chroma, the second the mean of
// this pair's and the next pair's (the last pair has no next one and keeps its own).
template <class WordOf>
void PackRgb(const ComponentLine& line, std::uint32_t pixels, const RgbMatrix& matrix,
             std::span<std::uint32_t> packed, WordOf wordOf) {
  for (std::uint32_t p = 0; p < pixels; p += 2) {
    // The second pixel's chroma is the truncated mean of its pair's and the next pair's: Cb 512
    // and 515 give 513.
    const bool lastPair = p + 2 >= pixels;
    const std::uint32_t cb = line.Cb(p), cr = line.Cr(p);
    const std::uint32_t nextCb = lastPair ? cb : line.Cb(p + 2);
    const std::uint32_t nextCr = lastPair ? cr : line.Cr(p + 2);
    packed[p] = wordOf(ToRgb(matrix, line.Y(p), cb, cr));
    if (p + 1 < pixels)
      packed[p + 1] = wordOf(ToRgb(matrix, line.Y(p + 1), (cb + nextCb) / 2, (cr + nextCr) / 2));
  }
}

}  // namespace

bool IsPatternFrameBufferFormat(std::uint32_t format) noexcept {
  return IsWrittenFrameBufferFormat(format);
}

std::uint32_t PackedLineWords(std::uint32_t format, std::uint32_t pixels) noexcept {
  switch (format) {
    case 0:
      // 720 pixels give 120 groups, 480 words; 1280 give 214 groups, 856 words.
      return (pixels + kPixelsPerGroup - 1) / kPixelsPerGroup * kWordsPerGroup;
    case 1:
      return (pixels + 1) / 2;
    case 2:
    case 4:
      return pixels;
    default:
      return 0;
  }
}

bool PackComponentLine(const ComponentLine& line, std::uint32_t pixels, std::uint32_t format,
                       bool standardDefinition, std::span<std::uint32_t> packed) {
  // Both checks run before any write, so a refusal leaves packed untouched.
  if (!IsPatternFrameBufferFormat(format) || packed.size() < PackedLineWords(format, pixels))
    return false;
  switch (format) {
    case 0:
      PackTenBitYCbCr(line, pixels, packed);
      break;
    case 1:
      PackEightBitYCbCr(line, pixels, packed);
      break;
    case 2:
      PackRgb(line, pixels, standardDefinition ? kEightBitSd : kEightBitHd, packed, BgraWord);
      break;
    case 4:
      PackRgb(line, pixels, standardDefinition ? kTenBitSd : kTenBitHd, packed, Rgb10Word);
      break;
  }
  return true;
}

void UnpackFormat0Line(std::span<const std::uint32_t> packed, std::uint32_t pixels,
                       ComponentLine& line) {
  // Limited by the pixel count and by the whole groups packed holds, so a short span is read only
  // as far as it goes.
  const std::size_t groups = std::min<std::size_t>((pixels + kPixelsPerGroup - 1) / kPixelsPerGroup,
                                                   packed.size() / kWordsPerGroup);
  auto field = [](std::uint32_t word, int which) {
    return static_cast<std::uint16_t>(word >> (10 * which) & kTenBits);
  };
  for (std::uint32_t g = 0; g < groups; ++g) {
    const std::uint32_t* word = &packed[std::size_t{g} * kWordsPerGroup];
    const std::uint32_t p = g * kPixelsPerGroup;
    const std::uint16_t values[12] = {field(word[0], 0), field(word[0], 1), field(word[0], 2),
                                      field(word[1], 0), field(word[1], 1), field(word[1], 2),
                                      field(word[2], 0), field(word[2], 1), field(word[2], 2),
                                      field(word[3], 0), field(word[3], 1), field(word[3], 2)};
    // values: Cb0 Y0 Cr0 Y1 Cb2 Y2 Cr2 Y3 Cb4 Y4 Cr4 Y5
    for (std::uint32_t pair = 0; pair < 3 && p + 2 * pair < pixels; ++pair) {
      // values[4 * pair] begins one pair: Cb, Y, Cr, then the odd pixel's Y. With 1280 pixels the
      // last group starts at 1278, so only its first pair is written.
      const std::uint16_t* v = &values[4 * pair];
      line.SetChroma(p + 2 * pair, v[0], v[2]);
      line.SetY(p + 2 * pair, v[1]);
      if (p + 2 * pair + 1 < pixels) line.SetY(p + 2 * pair + 1, v[3]);
    }
  }
}
