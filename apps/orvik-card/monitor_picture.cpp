#include "monitor_picture.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "cardmodel/frame_buffer_formats.h"
#include "cardmodel/video_codes.h"
#include "monitor_line_kernels.h"

namespace orvik::cli {
namespace {

// Studio range of 10-bit video: black 64, white 940; chroma 512 ± 448.
constexpr auto kLumaBlack = static_cast<double>(colour::kStudio10Bit.black);
constexpr auto kLumaSpan = static_cast<double>(colour::kStudio10Bit.lumaSpan);
constexpr auto kChromaZero = static_cast<double>(colour::kStudio10Bit.neutral);
constexpr auto kChromaSpan = static_cast<double>(colour::kStudio10Bit.chromaSpan);

// unit × 255 rounded half away from zero and clamped to 0-255, as std::lround and a clamp make it,
// without the library call or a branch: a frame has millions of these.
std::uint8_t LevelToByte(double level) {
  const double clamped = std::clamp(level, 0.0, 255.0);
  const auto whole = static_cast<std::uint32_t>(clamped);
  return static_cast<std::uint8_t>(whole + (clamped - whole >= 0.5 ? 1u : 0u));
}
std::uint8_t ToByte(double unit) { return LevelToByte(unit * 255.0); }

constexpr std::size_t kCodeValues = 1024;

// Green in fixed point: 8-bit levels scaled by 2^32 in 64-bit integers, so that a pixel's green is
// two integer additions and a shift, with no conversion to or from double.
constexpr int kGreenFractionBits = 32;
constexpr std::int64_t kGreenOne = std::int64_t{1} << kGreenFractionBits;
constexpr std::uint64_t kGreenFraction = kGreenOne - 1;
constexpr std::int64_t kGreenHalf = kGreenOne / 2;
// Each fixed-point part is off the double it comes from by at most half a unit, and that double
// off the exact value by a few units in its last place: together far below 2^-20 of a level. A
// sum this close to a rounding step is worked out StudioYCbCrToRgb's way.
constexpr std::uint64_t kGreenRoundingMargin = std::uint64_t{1} << (kGreenFractionBits - 20);

// StudioYCbCrToRgb for a whole frame, quickly and bit for bit. Red depends on Y and Cr only and
// blue on Y and Cb only: both come from byte tables of every code pair, made once per matrix with
// StudioYCbCrToRgb's own operations. Green is the sum of three parts, one per component, which can
// differ from StudioYCbCrToRgb's quotient in its last bits: where that could move it across a
// rounding step, it is worked out StudioYCbCrToRgb's way.
struct YCbCrTables {
  LumaWeights k{};
  double greenDivisor = 1;
  std::vector<std::uint8_t> redOfCrY;   // [cr × 1024 + y]
  std::vector<std::uint8_t> blueOfCbY;  // [cb × 1024 + y]
  std::array<double, kCodeValues> luma{};
  std::array<double, kCodeValues> redPart{};   // of Cr
  std::array<double, kCodeValues> bluePart{};  // of Cb
  // Green in fixed-point 8-bit levels: lumaLevel[y] + greenOfCr[cr] + greenOfCb[cb].
  std::array<std::int64_t, kCodeValues> lumaLevel{};
  std::array<std::int64_t, kCodeValues> greenOfCr{};
  std::array<std::int64_t, kCodeValues> greenOfCb{};
  // The green byte of each whole level a sum of the three parts can round to, clamped to 0-255:
  // clampedGreen[level - lowestGreen]. Code 0 lies below black, so lowestGreen is negative.
  std::int64_t lowestGreen = 0;
  std::vector<std::uint8_t> clampedGreen;
  // The vector kernels' coefficients.
  YCbCrFixedCoefficients fixed{};
};

std::int64_t ToGreenFixed(double level) {
  return std::llround(level * static_cast<double>(kGreenOne));
}

std::int32_t ToKernelFixed(double levelPerCode) {
  return static_cast<std::int32_t>(
      std::llround(levelPerCode * static_cast<double>(std::int64_t{1} << kYCbCrFixedBits)));
}

double LumaUnit(std::uint32_t y) { return (static_cast<double>(y) - kLumaBlack) / kLumaSpan; }
double ChromaUnit(std::uint32_t c) { return (static_cast<double>(c) - kChromaZero) / kChromaSpan; }

YCbCrTables MakeTables(YCbCrMatrix matrix) {
  YCbCrTables t;
  t.k = LumaWeightsOf(matrix);
  t.greenDivisor = 1.0 - t.k.red - t.k.blue;
  for (std::uint32_t code = 0; code < kCodeValues; ++code) {
    t.luma[code] = LumaUnit(code);
    t.redPart[code] = 2.0 * (1.0 - t.k.red) * ChromaUnit(code);
    t.bluePart[code] = 2.0 * (1.0 - t.k.blue) * ChromaUnit(code);
    // green = luma - (kr × red part + kb × blue part) / kg
    t.lumaLevel[code] = ToGreenFixed(t.luma[code] * 255.0);
    t.greenOfCr[code] = ToGreenFixed(-t.k.red * t.redPart[code] / t.greenDivisor * 255.0);
    t.greenOfCb[code] = ToGreenFixed(-t.k.blue * t.bluePart[code] / t.greenDivisor * 255.0);
  }
  // Levels a code step of each component adds, as the tables' parts grow with the codes.
  const double redPerCr = 255.0 * 2.0 * (1.0 - t.k.red) / kChromaSpan;
  const double bluePerCb = 255.0 * 2.0 * (1.0 - t.k.blue) / kChromaSpan;
  t.fixed = {ToKernelFixed(255.0 / kLumaSpan), ToKernelFixed(redPerCr),
             ToKernelFixed(-t.k.red * redPerCr / t.greenDivisor),
             ToKernelFixed(-t.k.blue * bluePerCb / t.greenDivisor), ToKernelFixed(bluePerCb)};
  const auto [lumaLow, lumaHigh] = std::minmax_element(t.lumaLevel.begin(), t.lumaLevel.end());
  const auto [crLow, crHigh] = std::minmax_element(t.greenOfCr.begin(), t.greenOfCr.end());
  const auto [cbLow, cbHigh] = std::minmax_element(t.greenOfCb.begin(), t.greenOfCb.end());
  t.lowestGreen = (*lumaLow + *crLow + *cbLow + kGreenHalf) >> kGreenFractionBits;
  const std::int64_t highestGreen =
      (*lumaHigh + *crHigh + *cbHigh + kGreenHalf) >> kGreenFractionBits;
  for (std::int64_t level = t.lowestGreen; level <= highestGreen; ++level) {
    t.clampedGreen.push_back(static_cast<std::uint8_t>(std::clamp<std::int64_t>(level, 0, 255)));
  }
  t.redOfCrY.resize(kCodeValues * kCodeValues);
  t.blueOfCbY.resize(kCodeValues * kCodeValues);
  for (std::size_t chroma = 0; chroma < kCodeValues; ++chroma) {
    for (std::size_t y = 0; y < kCodeValues; ++y) {
      t.redOfCrY[chroma * kCodeValues + y] = ToByte(t.luma[y] + t.redPart[chroma]);
      t.blueOfCbY[chroma * kCodeValues + y] = ToByte(t.luma[y] + t.bluePart[chroma]);
    }
  }
  return t;
}

const YCbCrTables& TablesOf(YCbCrMatrix matrix) {
  static const YCbCrTables bt601 = MakeTables(YCbCrMatrix::Bt601);
  static const YCbCrTables bt709 = MakeTables(YCbCrMatrix::Bt709);
  return matrix == YCbCrMatrix::Bt601 ? bt601 : bt709;
}

// Pixels from the tables, through plain pointers held by value: the picture is written a byte at
// a time, and a byte store may alias anything reached through a reference, which would have the
// compiler load every table's address again after each one.
class YCbCrPixels {
 public:
  explicit YCbCrPixels(const YCbCrTables& tables)
      : tables_(&tables),
        redOfCrY_(tables.redOfCrY.data()),
        blueOfCbY_(tables.blueOfCbY.data()),
        lumaLevel_(tables.lumaLevel.data()),
        greenOfCr_(tables.greenOfCr.data()),
        greenOfCb_(tables.greenOfCb.data()),
        clampedGreen_(tables.clampedGreen.data() - tables.lowestGreen) {}

  // The pixels of a pair (both take its Cb and Cr) at `rgb`: both, or with `second` false only
  // the first.
  [[gnu::always_inline]] void Pair(std::uint32_t cb, std::uint32_t y0, std::uint32_t cr,
                                   std::uint32_t y1, bool second, std::uint8_t* rgb) const {
    const std::int64_t greenOfChroma = greenOfCr_[cr] + greenOfCb_[cb];
    const std::uint8_t* const red = redOfCrY_ + std::size_t{cr} * kCodeValues;
    const std::uint8_t* const blue = blueOfCbY_ + std::size_t{cb} * kCodeValues;
    rgb[0] = red[y0];
    rgb[1] = Green(y0, cb, cr, greenOfChroma);
    rgb[2] = blue[y0];
    if (!second) return;
    rgb[3] = red[y1];
    rgb[4] = Green(y1, cb, cr, greenOfChroma);
    rgb[5] = blue[y1];
  }

 private:
  [[gnu::always_inline]] std::uint8_t Green(std::uint32_t y, std::uint32_t cb, std::uint32_t cr,
                                            std::int64_t greenOfChroma) const {
    const std::int64_t greenLevel = lumaLevel_[y] + greenOfChroma;
    // Unsigned wrap-around: the distance of the fraction from one half, both sides in one compare.
    const std::uint64_t fromHalf = (static_cast<std::uint64_t>(greenLevel) & kGreenFraction) -
                                   kGreenHalf + kGreenRoundingMargin;
    if (fromHalf > 2 * kGreenRoundingMargin) [[likely]] {
      const std::int64_t rounded = (greenLevel + kGreenHalf) >> kGreenFractionBits;
      return clampedGreen_[rounded];
    }
    const YCbCrTables& t = *tables_;
    const double red = t.luma[y] + t.redPart[cr];
    const double blue = t.luma[y] + t.bluePart[cb];
    return ToByte((t.luma[y] - t.k.red * red - t.k.blue * blue) / t.greenDivisor);
  }

  const YCbCrTables* tables_;
  const std::uint8_t* redOfCrY_;
  const std::uint8_t* blueOfCbY_;
  const std::int64_t* lumaLevel_;
  const std::int64_t* greenOfCr_;
  const std::int64_t* greenOfCb_;
  const std::uint8_t* clampedGreen_;
};

constexpr std::int32_t kFixedHalf = std::int32_t{1} << (kYCbCrFixedBits - 1);
constexpr std::int32_t kFixedFraction = (std::int32_t{1} << kYCbCrFixedBits) - 1;

// Component i of a 4:2:2 line in format 0 or 1, as UnpackComponents gives it.
std::uint32_t ComponentAt(std::span<const std::byte> line, std::uint32_t format, std::size_t i) {
  if (format == kFbf10BitYCbCr)
    return (LittleEndianWord(line, i / 3 * 4) >> (10 * (i % 3))) & 0x3FF;
  return std::to_integer<std::uint32_t>(line[i]) << 2;
}

// The pixels of one 4:2:2 line in format 0 or 1: the kernels' whole blocks first, then the pairs
// they left undecided and the rest of the line from the tables. Flattened: the pair walker and the
// pixels are one loop, with no call per pair.
[[gnu::flatten]] void DecodeYCbCrLine(std::span<const std::byte> line, std::uint32_t format,
                                      const YCbCrTables& tables, const MonitorLineKernels& kernels,
                                      std::span<std::uint8_t> rgb,
                                      std::vector<std::uint32_t>& undecidedPairs,
                                      LineCodesSink* codes) {
  const auto width = static_cast<std::uint32_t>(rgb.size() / 3);
  undecidedPairs.clear();
  const std::uint32_t decoded =
      kernels.decodeYCbCrLine(line, format, width, tables.fixed, rgb.data(), undecidedPairs,
                              codes != nullptr ? codes->LineLuma() : nullptr,
                              codes != nullptr ? codes->LineChromaCells() : nullptr);
  const YCbCrPixels exact(tables);
  for (const std::uint32_t x : undecidedPairs) {
    const std::size_t first = std::size_t{x} * 2;
    exact.Pair(ComponentAt(line, format, first), ComponentAt(line, format, first + 1),
               ComponentAt(line, format, first + 2), ComponentAt(line, format, first + 3), true,
               rgb.data() + std::size_t{x} * 3);
  }
  // The kernels stop at a whole word group, so the rest starts at a word.
  ForEachYCbCrPair(
      line.subspan(UsedLineBytes(format, decoded)), format, width - decoded,
      [pixels = exact, out = rgb.data() + std::size_t{decoded} * 3](
          std::uint32_t x, std::uint32_t cb, std::uint32_t y0, std::uint32_t cr, std::uint32_t y1,
          bool second) { pixels.Pair(cb, y0, cr, y1, second, out + std::size_t{x} * 3); });
  if (codes != nullptr) codes->EndLine(line, decoded);
}

// 8-bit B, G, R, A bytes: the alpha is not shown.
void DecodeBgraLine(std::span<const std::byte> line, std::span<std::uint8_t> rgb) {
  for (std::size_t x = 0; x < rgb.size() / 3; ++x) {
    rgb[3 * x] = std::to_integer<std::uint8_t>(line[4 * x + 2]);
    rgb[3 * x + 1] = std::to_integer<std::uint8_t>(line[4 * x + 1]);
    rgb[3 * x + 2] = std::to_integer<std::uint8_t>(line[4 * x]);
  }
}

// One word a pixel: R in bits 0-9, G in 10-19, B in 20-29; the two low bits of each are below
// what 8 bits show.
void DecodeRgb10Line(std::span<const std::byte> line, std::span<std::uint8_t> rgb) {
  for (std::size_t x = 0; x < rgb.size() / 3; ++x) {
    const std::uint32_t word = LittleEndianWord(line, 4 * x);
    rgb[3 * x] = static_cast<std::uint8_t>((word & 0x3FF) >> 2);
    rgb[3 * x + 1] = static_cast<std::uint8_t>(((word >> 10) & 0x3FF) >> 2);
    rgb[3 * x + 2] = static_cast<std::uint8_t>(((word >> 20) & 0x3FF) >> 2);
  }
}

}  // namespace

// Both 4:2:2 formats store one stream of components Cb0, Y0, Cr0, Y1, Cb2, Y2, ...: format 0 as
// 10-bit fields three to a word (bits 0-9, 10-19, 20-29), format 1 as bytes.
void UnpackComponents(std::span<const std::byte> line, std::uint32_t format,
                      std::span<std::uint16_t> components) {
  if (format == kFbf10BitYCbCr) {
    for (std::size_t i = 0; i < components.size(); i += 3) {
      const std::uint32_t word = LittleEndianWord(line, i / 3 * 4);
      components[i] = static_cast<std::uint16_t>(word & 0x3FF);
      // The last word of a line may hold fewer than three of the picture's components.
      if (i + 1 < components.size()) {
        components[i + 1] = static_cast<std::uint16_t>((word >> 10) & 0x3FF);
      }
      if (i + 2 < components.size()) {
        components[i + 2] = static_cast<std::uint16_t>((word >> 20) & 0x3FF);
      }
    }
    return;
  }
  for (std::size_t i = 0; i < components.size(); ++i) {
    components[i] = static_cast<std::uint16_t>(std::to_integer<std::uint16_t>(line[i]) << 2);
  }
}

std::size_t UsedLineBytes(std::uint32_t format, std::uint32_t pixels) {
  const std::size_t components = (std::size_t{pixels} + 1) / 2 * 4;
  switch (format) {
    case kFbf10BitYCbCr:
      return (components + 2) / 3 * 4;
    case kFbf8BitYCbCrUYVY:
      return components;
    default:
      return 4 * std::size_t{pixels};
  }
}

std::array<std::uint8_t, 3> StudioYCbCrToRgb(std::uint32_t y, std::uint32_t cb, std::uint32_t cr,
                                             YCbCrMatrix matrix) {
  const LumaWeights k = LumaWeightsOf(matrix);
  const double luma = LumaUnit(y);
  const double red = luma + 2.0 * (1.0 - k.red) * ChromaUnit(cr);
  const double blue = luma + 2.0 * (1.0 - k.blue) * ChromaUnit(cb);
  const double green = (luma - k.red * red - k.blue * blue) / (1.0 - k.red - k.blue);
  return {ToByte(red), ToByte(green), ToByte(blue)};
}

bool IsMonitorFrameBufferFormat(std::uint32_t format) {
  return format == kFbf10BitYCbCr || format == kFbf8BitYCbCrUYVY || format == kFbf8BitARGB ||
         format == kFbf10BitRGB;
}

PictureLines PictureLinesOf(const RasterShape& shape) {
  if (shape.lines <= shape.firstActiveLine) return {};
  return {shape.firstActiveLine, shape.lines - shape.firstActiveLine};
}

namespace {

// Every picture line, its codes to `codes` where that is given (4:2:2 formats only).
bool DecodePicture(std::span<const std::byte> frame, std::uint32_t standard,
                   std::uint32_t frameBufferFormat, const RasterShape& shape,
                   MonitorPicture& picture, LineCodesSink* codes) {
  if (!IsMonitorFrameBufferFormat(frameBufferFormat)) return false;
  const std::size_t lineBytes = std::size_t{shape.wordsPerLine} * 4;
  const PictureLines lines = PictureLinesOf(shape);
  if (lines.count == 0 || shape.pixelsPerLine == 0 || lineBytes == 0 ||
      UsedLineBytes(frameBufferFormat, shape.pixelsPerLine) > lineBytes ||
      frame.size() / lineBytes < shape.lines) {
    return false;
  }

  picture.width = shape.pixelsPerLine;
  picture.height = lines.count;
  const std::size_t rowBytes = std::size_t{picture.width} * 3;
  picture.rgb.resize(rowBytes * picture.height);
  const bool fourTwoTwo =
      frameBufferFormat == kFbf10BitYCbCr || frameBufferFormat == kFbf8BitYCbCrUYVY;
  const YCbCrTables* tables = fourTwoTwo ? &TablesOf(MatrixOfStandard(standard)) : nullptr;
  const MonitorLineKernels& kernels = ActiveMonitorLineKernels();
  std::vector<std::uint32_t> undecidedPairs;
  for (std::uint32_t row = 0; row < picture.height; ++row) {
    const std::span<const std::byte> line =
        frame.subspan((std::size_t{lines.first} + row) * lineBytes, lineBytes);
    const std::span<std::uint8_t> rgb = std::span(picture.rgb).subspan(row * rowBytes, rowBytes);
    switch (frameBufferFormat) {
      case kFbf8BitARGB:
        DecodeBgraLine(line, rgb);
        break;
      case kFbf10BitRGB:
        DecodeRgb10Line(line, rgb);
        break;
      default:
        DecodeYCbCrLine(line, frameBufferFormat, *tables, kernels, rgb, undecidedPairs, codes);
        break;
    }
  }
  return true;
}

}  // namespace

void DecodeLinePixelsAt(std::span<const std::byte> line, std::uint32_t standard,
                        std::uint32_t frameBufferFormat, std::span<const std::uint32_t> columns,
                        std::uint8_t* rgb) {
  switch (frameBufferFormat) {
    case kFbf8BitARGB:
      for (const std::uint32_t x : columns) {
        const std::size_t at = std::size_t{x} * 4;
        rgb[0] = std::to_integer<std::uint8_t>(line[at + 2]);
        rgb[1] = std::to_integer<std::uint8_t>(line[at + 1]);
        rgb[2] = std::to_integer<std::uint8_t>(line[at]);
        rgb += 3;
      }
      return;
    case kFbf10BitRGB:
      for (const std::uint32_t x : columns) {
        const std::uint32_t word = LittleEndianWord(line, std::size_t{x} * 4);
        rgb[0] = static_cast<std::uint8_t>((word & 0x3FF) >> 2);
        rgb[1] = static_cast<std::uint8_t>(((word >> 10) & 0x3FF) >> 2);
        rgb[2] = static_cast<std::uint8_t>(((word >> 20) & 0x3FF) >> 2);
        rgb += 3;
      }
      return;
    default:
      break;
  }
  const YCbCrTables& tables = TablesOf(MatrixOfStandard(standard));
  const YCbCrPixels exact(tables);
  const YCbCrFixedCoefficients& k = tables.fixed;
  for (const std::uint32_t x : columns) {
    // Components of the pair: Cb, Y of its left pixel, Cr, Y of its right pixel.
    const std::size_t pair = std::size_t{x / 2} * 4;
    const std::uint32_t cb = ComponentAt(line, frameBufferFormat, pair);
    const std::uint32_t y = ComponentAt(line, frameBufferFormat, pair + 1 + (x % 2) * 2);
    const std::uint32_t cr = ComponentAt(line, frameBufferFormat, pair + 2);
    // The vector kernels' fixed-point sums, one pixel at a time: scattered pixels would miss the
    // byte tables' megabytes in the cache at every lookup. A level near a rounding step is
    // worked out the tables' way, as the kernels leave it to them.
    const std::int32_t luma = k.luma * (static_cast<std::int32_t>(y) - 64);
    const std::int32_t cbOff = static_cast<std::int32_t>(cb) - 512;
    const std::int32_t crOff = static_cast<std::int32_t>(cr) - 512;
    const std::int32_t levels[3] = {luma + k.redOfCr * crOff,
                                    luma + k.greenOfCr * crOff + k.greenOfCb * cbOff,
                                    luma + k.blueOfCb * cbOff};
    bool decided = true;
    for (int c = 0; c < 3; ++c) {
      const std::int32_t fromHalf = (levels[c] & kFixedFraction) - kFixedHalf;
      decided = decided &&
                (fromHalf > kYCbCrFixedRoundingMargin || fromHalf < -kYCbCrFixedRoundingMargin);
      rgb[c] = static_cast<std::uint8_t>(
          std::clamp<std::int32_t>((levels[c] + kFixedHalf) >> kYCbCrFixedBits, 0, 255));
    }
    if (!decided) [[unlikely]] {
      exact.Pair(cb, y, cr, y, /*second=*/false, rgb);
    }
    rgb += 3;
  }
}

std::optional<MonitorPicture> DecodeMonitorPicture(std::span<const std::byte> frame,
                                                   std::uint32_t standard,
                                                   std::uint32_t frameBufferFormat,
                                                   const RasterShape& shape) {
  MonitorPicture picture;
  if (!DecodeMonitorPictureInto(frame, standard, frameBufferFormat, shape, picture)) {
    return std::nullopt;
  }
  return picture;
}

bool DecodeMonitorPictureInto(std::span<const std::byte> frame, std::uint32_t standard,
                              std::uint32_t frameBufferFormat, const RasterShape& shape,
                              MonitorPicture& picture) {
  return DecodePicture(frame, standard, frameBufferFormat, shape, picture, nullptr);
}

bool DecodeMonitorPictureInto(std::span<const std::byte> frame, std::uint32_t standard,
                              std::uint32_t frameBufferFormat, const RasterShape& shape,
                              MonitorPicture& picture, LineCodesSink& codes) {
  if (frameBufferFormat != kFbf10BitYCbCr && frameBufferFormat != kFbf8BitYCbCrUYVY) {
    return false;
  }
  return DecodePicture(frame, standard, frameBufferFormat, shape, picture, &codes);
}

}  // namespace orvik::cli
