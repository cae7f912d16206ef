#include "monitor/scopes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "cardmodel/frame_buffer_formats.h"
#include "cpu_dispatch.h"
#include "row_unpack_kernels.h"

namespace orvik::cli {
namespace {

constexpr double kLumaSpan = kWhiteCode - kBlackCode;  // 876
constexpr double kChromaSpan = 896.0;                  // 512 ± 448

// Rounded half up and clamped to the code range, without a library call.
std::uint16_t ToCode(double code) {
  const double clamped = std::clamp(code, 0.0, static_cast<double>(kCodeValues - 1));
  const auto whole = static_cast<std::uint32_t>(clamped);
  return static_cast<std::uint16_t>(whole + (clamped - whole >= 0.5 ? 1u : 0u));
}

// Studio-range code values of a full-range R, G, B colour (each 0 to 1).
struct CodeTriple {
  std::uint16_t y, cb, cr;
};
CodeTriple CodesOfRgb(double red, double green, double blue, LumaWeights k) {
  const double luma = k.red * red + (1.0 - k.red - k.blue) * green + k.blue * blue;
  return {ToCode(kBlackCode + kLumaSpan * luma),
          ToCode(kNeutralChromaCode + kChromaSpan * (blue - luma) / (2.0 * (1.0 - k.blue))),
          ToCode(kNeutralChromaCode + kChromaSpan * (red - luma) / (2.0 * (1.0 - k.red)))};
}

// CodesOfRgb for a whole frame, quickly and bit for bit. Each code value is a sum of one part per
// colour channel (black's and neutral chroma's offsets go with red's part), in fixed point (code
// values scaled by 2^32 in 64-bit integers) from tables of every level a channel can take. The
// parts differ from CodesOfRgb's quotients in their last bits only: a pixel whose sum comes near
// a rounding step is worked out CodesOfRgb's way.
constexpr int kCodeFractionBits = 32;
constexpr std::int64_t kCodeOne = std::int64_t{1} << kCodeFractionBits;
constexpr std::uint64_t kCodeFraction = kCodeOne - 1;
constexpr std::int64_t kCodeHalf = kCodeOne / 2;
// Far wider than the rounding of three parts and of the doubles they come from.
constexpr std::uint64_t kCodeRoundingMargin = std::uint64_t{1} << (kCodeFractionBits - 20);

struct ChannelParts {
  std::int64_t y, cb, cr;
};

struct RgbCodeTables {
  LumaWeights k{};
  std::vector<double> unit;  // level / the channel's maximum, as CodesOfRgb is given it
  std::vector<ChannelParts> red, green, blue;
};

std::int64_t ToCodeFixed(double code) { return std::llround(code * static_cast<double>(kCodeOne)); }

RgbCodeTables MakeRgbCodeTables(YCbCrMatrix matrix, std::uint32_t maximum) {
  RgbCodeTables t;
  t.k = LumaWeightsOf(matrix);
  const double kr = t.k.red;
  const double kb = t.k.blue;
  const double kg = 1.0 - kr - kb;
  const double cbScale = kChromaSpan / (2.0 * (1.0 - kb));
  const double crScale = kChromaSpan / (2.0 * (1.0 - kr));
  for (std::uint32_t level = 0; level <= maximum; ++level) {
    const double u = level / static_cast<double>(maximum);
    t.unit.push_back(u);
    t.red.push_back({ToCodeFixed(kBlackCode + kLumaSpan * kr * u),
                     ToCodeFixed(kNeutralChromaCode - cbScale * kr * u),
                     ToCodeFixed(kNeutralChromaCode + crScale * (1.0 - kr) * u)});
    t.green.push_back({ToCodeFixed(kLumaSpan * kg * u), ToCodeFixed(-cbScale * kg * u),
                       ToCodeFixed(-crScale * kg * u)});
    t.blue.push_back({ToCodeFixed(kLumaSpan * kb * u), ToCodeFixed(cbScale * (1.0 - kb) * u),
                      ToCodeFixed(-crScale * kb * u)});
  }
  return t;
}

const RgbCodeTables& RgbCodeTablesOf(YCbCrMatrix matrix, std::uint32_t format) {
  static const RgbCodeTables bt601Bgra = MakeRgbCodeTables(YCbCrMatrix::Bt601, 0xFF);
  static const RgbCodeTables bt709Bgra = MakeRgbCodeTables(YCbCrMatrix::Bt709, 0xFF);
  static const RgbCodeTables bt601Rgb10 = MakeRgbCodeTables(YCbCrMatrix::Bt601, 0x3FF);
  static const RgbCodeTables bt709Rgb10 = MakeRgbCodeTables(YCbCrMatrix::Bt709, 0x3FF);
  if (format == kFbf8BitARGB) return matrix == YCbCrMatrix::Bt601 ? bt601Bgra : bt709Bgra;
  return matrix == YCbCrMatrix::Bt601 ? bt601Rgb10 : bt709Rgb10;
}

// Unsigned wrap-around: the distance of the fraction from one half, both sides in one compare.
bool NearRoundingStep(std::int64_t code) {
  return (static_cast<std::uint64_t>(code) & kCodeFraction) - kCodeHalf + kCodeRoundingMargin <=
         2 * kCodeRoundingMargin;
}

std::uint16_t RoundedCode(std::int64_t code) {
  return static_cast<std::uint16_t>(
      std::clamp<std::int64_t>((code + kCodeHalf) >> kCodeFractionBits, 0, kCodeValues - 1));
}

// The waveform's per-column lowest, highest and sum are kept in separate arrays while a frame is
// measured, and a line's luma is folded into them in fixed blocks of columns that the compiler
// turns into vector instructions; the Waveform's columns are filled from them once, at the end.
// Sums go through 16-bit partial sums, a few vector lanes more than 32-bit ones would allow,
// added to the 32-bit totals every kBlockLines lines. The waveform's density is counted a block
// of lines at a time too, in strips of columns: a strip's cells stay in the processor's nearest
// cache for the whole block, where line by line every sample would touch another cache line of
// the megabyte the density takes. Kept from frame to frame (per thread) so that measuring
// allocates nothing.
struct ColumnTotals {
  std::vector<std::uint16_t> blockLuma;  // [line in the block × columns + x]
  std::vector<std::uint16_t> lowest;
  std::vector<std::uint16_t> highest;
  std::vector<std::uint16_t> partialSum;
  std::vector<std::uint32_t> sum;
  std::vector<std::uint16_t> lineChromaCells;  // a line's, from the vector kernels
};

ColumnTotals& ColumnTotalsStorage() {
  thread_local ColumnTotals totals;
  return totals;
}

// 64 lines of the highest code value still fit 16 bits.
constexpr std::uint32_t kBlockLines = 64;
static_assert(kBlockLines * (kCodeValues - 1) <= 0xFFFF);
constexpr std::size_t kFoldBlock = 16;
// 128 bytes of each level cell's row: the 256 cells' rows of a strip take 32 KiB.
constexpr std::size_t kDensityStripColumns = 64;

// The arrays a block is folded through never overlap: GCC is told so (else it keeps the block's
// loop scalar); clang neither knows the pragma nor needs it.
#if defined(__clang__)
#define ORVIK_ARRAYS_APART
#else
#define ORVIK_ARRAYS_APART _Pragma("GCC ivdep")
#endif

template <std::size_t kColumns>
[[gnu::always_inline]] inline void FoldLine(const std::uint16_t* luma, std::uint16_t* lowest,
                                            std::uint16_t* highest, std::uint16_t* partialSum) {
  ORVIK_ARRAYS_APART
  for (std::size_t i = 0; i < kColumns; ++i) {
    lowest[i] = std::min(lowest[i], luma[i]);
    highest[i] = std::max(highest[i], luma[i]);
    partialSum[i] = static_cast<std::uint16_t>(partialSum[i] + luma[i]);
  }
}

template <std::size_t kColumns>
[[gnu::always_inline]] inline void AddColumnPartialSums(std::uint16_t* partialSum,
                                                        std::uint32_t* sum) {
  ORVIK_ARRAYS_APART
  for (std::size_t i = 0; i < kColumns; ++i) {
    sum[i] += partialSum[i];
    partialSum[i] = 0;
  }
}

class ScopeAccumulator {
 public:
  ScopeAccumulator(Scopes& scopes, ColumnTotals& totals)
      : scopes_(scopes),
        totals_(totals),
        columns_(scopes.waveform.columns),
        density_(scopes.waveform.density.data()),
        cells_(scopes.vectorscope.cells.data()) {
    totals_.blockLuma.assign(columns_ * kBlockLines, 0);
    totals_.lowest.assign(columns_, kCodeValues - 1);
    totals_.highest.assign(columns_, 0);
    totals_.partialSum.assign(columns_, 0);
    totals_.sum.assign(columns_, 0);
    totals_.lineChromaCells.resize(columns_ / 2 + 1);
  }

  // The line being measured: its luma by column, filled before EndLine.
  std::uint16_t* LineLuma() { return totals_.blockLuma.data() + linesInBlock_ * columns_; }
  void Chroma(std::uint32_t cb, std::uint32_t cr) {
    ++cells_[std::size_t{cr / kCodesPerCell} * kScopeCells + cb / kCodesPerCell];
    ++samples_;
  }

  // The cells of the pairs a kernel unpacked.
  std::uint16_t* LineChromaCells() { return totals_.lineChromaCells.data(); }
  void ChromaCells(const std::uint16_t* cells, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) ++cells_[cells[i]];
    samples_ += count;
  }

  void EndLine() {
    const std::uint16_t* const luma = LineLuma();
    std::uint16_t* const lowest = totals_.lowest.data();
    std::uint16_t* const highest = totals_.highest.data();
    std::uint16_t* const partialSum = totals_.partialSum.data();
    std::size_t x = 0;
    for (; x + kFoldBlock <= columns_; x += kFoldBlock) {
      FoldLine<kFoldBlock>(luma + x, lowest + x, highest + x, partialSum + x);
    }
    for (; x < columns_; ++x) FoldLine<1>(luma + x, lowest + x, highest + x, partialSum + x);
    if (++linesInBlock_ == kBlockLines) EndBlock();
  }

  void Finish() {
    EndBlock();
    for (std::size_t x = 0; x < columns_; ++x) {
      scopes_.waveform.column[x] = {totals_.lowest[x], totals_.highest[x], totals_.sum[x]};
    }
    scopes_.vectorscope.samples = samples_;
  }

 private:
  void EndBlock() {
    const std::uint16_t* const block = totals_.blockLuma.data();
    for (std::size_t strip = 0; strip < columns_; strip += kDensityStripColumns) {
      const std::size_t stripEnd = std::min(strip + kDensityStripColumns, columns_);
      for (std::size_t line = 0; line < linesInBlock_; ++line) {
        const std::uint16_t* const luma = block + line * columns_;
        for (std::size_t x = strip; x < stripEnd; ++x) {
          ++density_[std::size_t{luma[x] / kCodesPerCell} * columns_ + x];
        }
      }
    }
    std::uint16_t* const partialSum = totals_.partialSum.data();
    std::uint32_t* const sum = totals_.sum.data();
    std::size_t x = 0;
    for (; x + kFoldBlock <= columns_; x += kFoldBlock) {
      AddColumnPartialSums<kFoldBlock>(partialSum + x, sum + x);
    }
    for (; x < columns_; ++x) AddColumnPartialSums<1>(partialSum + x, sum + x);
    linesInBlock_ = 0;
  }

  Scopes& scopes_;
  ColumnTotals& totals_;
  std::size_t columns_;
  std::uint16_t* density_;
  std::uint32_t* cells_;
  std::uint64_t samples_ = 0;
  std::size_t linesInBlock_ = 0;
};

// The pairs of a line from pixel `unpacked` on, whose codes no kernel took, with the pair walker,
// inlined into one loop with it: a frame has a million pairs. Then the line is measured.
[[gnu::flatten]] void AccumulateRestOfLine(std::span<const std::byte> line, std::uint32_t format,
                                           std::uint32_t pixels, std::uint32_t unpacked,
                                           ScopeAccumulator& scopes) {
  scopes.ChromaCells(scopes.LineChromaCells(), unpacked / 2);
  // The kernels stop at a whole word group, so the rest starts at a word.
  ForEachYCbCrPair(line.subspan(UsedLineBytes(format, unpacked)), format, pixels - unpacked,
                   [&scopes, luma = scopes.LineLuma() + unpacked](
                       std::uint32_t x, std::uint32_t cb, std::uint32_t y0, std::uint32_t cr,
                       std::uint32_t y1, bool second) {
                     scopes.Chroma(cb, cr);
                     luma[x] = static_cast<std::uint16_t>(y0);
                     if (second) luma[x + 1] = static_cast<std::uint16_t>(y1);
                   });
  scopes.EndLine();
}

// The kernels' whole blocks first, then the rest of the line.
void AccumulateYCbCrLine(std::span<const std::byte> line, std::uint32_t format,
                         std::uint32_t pixels, const conversion::ConversionKernels& kernels,
                         ScopeAccumulator& scopes) {
  const std::uint32_t unpacked =
      kernels.unpackYCbCrCodes(line, format, pixels, scopes.LineLuma(), scopes.LineChromaCells());
  AccumulateRestOfLine(line, format, pixels, unpacked, scopes);
}

// The lines of a picture being decoded, measured as the decoder hands them over.
class DecodedLineScopes final : public LineCodesSink {
 public:
  DecodedLineScopes(ScopeAccumulator& scopes, std::uint32_t format, std::uint32_t pixels)
      : scopes_(scopes), format_(format), pixels_(pixels) {}
  std::uint16_t* LineLuma() override { return scopes_.LineLuma(); }
  std::uint16_t* LineChromaCells() override { return scopes_.LineChromaCells(); }
  void EndLine(std::span<const std::byte> line, std::uint32_t unpacked) override {
    AccumulateRestOfLine(line, format_, pixels_, unpacked, scopes_);
  }

 private:
  ScopeAccumulator& scopes_;
  std::uint32_t format_;
  std::uint32_t pixels_;
};

// Formats 2 (B, G, R, A bytes) and 4 (10-bit R, G, B from bit 0 up), both full range.
void AccumulateRgbLine(std::span<const std::byte> line, std::uint32_t format, std::uint32_t pixels,
                       const RgbCodeTables& tables, ScopeAccumulator& scopes) {
  std::uint16_t* const luma = scopes.LineLuma();
  const ChannelParts* const red = tables.red.data();
  const ChannelParts* const green = tables.green.data();
  const ChannelParts* const blue = tables.blue.data();
  const bool bgra = format == kFbf8BitARGB;
  for (std::uint32_t x = 0; x < pixels; ++x) {
    const std::uint32_t word = LittleEndianWord(line, std::size_t{x} * 4);
    const std::uint32_t r = bgra ? (word >> 16) & 0xFF : word & 0x3FF;
    const std::uint32_t g = bgra ? (word >> 8) & 0xFF : (word >> 10) & 0x3FF;
    const std::uint32_t b = bgra ? word & 0xFF : (word >> 20) & 0x3FF;
    const std::int64_t y = red[r].y + green[g].y + blue[b].y;
    const std::int64_t cb = red[r].cb + green[g].cb + blue[b].cb;
    const std::int64_t cr = red[r].cr + green[g].cr + blue[b].cr;
    CodeTriple codes{};
    if (NearRoundingStep(y) || NearRoundingStep(cb) || NearRoundingStep(cr)) [[unlikely]] {
      codes = CodesOfRgb(tables.unit[r], tables.unit[g], tables.unit[b], tables.k);
    } else {
      codes = {RoundedCode(y), RoundedCode(cb), RoundedCode(cr)};
    }
    luma[x] = codes.y;
    scopes.Chroma(codes.cb, codes.cr);
  }
  scopes.EndLine();
}

void Clear(Scopes& scopes) {
  scopes.waveform.columns = 0;
  scopes.waveform.lines = 0;
  scopes.waveform.column.clear();
  scopes.waveform.density.clear();
  scopes.vectorscope.cells.clear();
  scopes.vectorscope.samples = 0;
}

// The scopes emptied and sized for a frame's picture; false, with them emptied, when the frame
// holds none.
bool StartScopes(std::span<const std::byte> frame, std::uint32_t standard,
                 std::uint32_t frameBufferFormat, const RasterShape& shape, Scopes& scopes) {
  const std::size_t lineBytes = std::size_t{shape.wordsPerLine} * 4;
  const PictureLines lines = PictureLinesOf(shape);
  if (!IsMonitorFrameBufferFormat(frameBufferFormat) || lines.count == 0 ||
      shape.pixelsPerLine == 0 || lineBytes == 0 ||
      UsedLineBytes(frameBufferFormat, shape.pixelsPerLine) > lineBytes ||
      frame.size() / lineBytes < shape.lines) {
    Clear(scopes);
    return false;
  }

  const std::uint32_t pixels = shape.pixelsPerLine;
  scopes.matrix = MatrixOfStandard(standard);
  Waveform& waveform = scopes.waveform;
  waveform.columns = pixels;
  waveform.lines = lines.count;
  waveform.column.resize(pixels);
  waveform.density.assign(std::size_t{pixels} * kScopeCells, 0);
  scopes.vectorscope.cells.assign(std::size_t{kScopeCells} * kScopeCells, 0);
  scopes.vectorscope.samples = 0;
  return true;
}

}  // namespace

bool ComputeScopes(std::span<const std::byte> frame, std::uint32_t standard,
                   std::uint32_t frameBufferFormat, const RasterShape& shape, Scopes& scopes) {
  if (!StartScopes(frame, standard, frameBufferFormat, shape, scopes)) return false;
  const std::size_t lineBytes = std::size_t{shape.wordsPerLine} * 4;
  const PictureLines lines = PictureLinesOf(shape);
  const std::uint32_t pixels = shape.pixelsPerLine;

  ScopeAccumulator accumulator(scopes, ColumnTotalsStorage());
  const bool fourTwoTwo =
      frameBufferFormat == kFbf10BitYCbCr || frameBufferFormat == kFbf8BitYCbCrUYVY;
  const conversion::ConversionKernels& kernels = conversion::ActiveConversionKernels();
  const RgbCodeTables* const rgbTables =
      fourTwoTwo ? nullptr : &RgbCodeTablesOf(scopes.matrix, frameBufferFormat);
  for (std::uint32_t row = 0; row < lines.count; ++row) {
    const std::span<const std::byte> line =
        frame.subspan((std::size_t{lines.first} + row) * lineBytes, lineBytes);
    if (fourTwoTwo) {
      AccumulateYCbCrLine(line, frameBufferFormat, pixels, kernels, accumulator);
    } else {
      AccumulateRgbLine(line, frameBufferFormat, pixels, *rgbTables, accumulator);
    }
  }
  accumulator.Finish();
  return true;
}

bool DecodePictureWithScopes(std::span<const std::byte> frame, std::uint32_t standard,
                             std::uint32_t frameBufferFormat, const RasterShape& shape,
                             MonitorPicture& picture, Scopes& scopes) {
  if (frameBufferFormat != kFbf10BitYCbCr && frameBufferFormat != kFbf8BitYCbCrUYVY) {
    // R, G, B frames: the scopes convert every pixel to code values the decode never reads.
    if (!DecodeMonitorPictureInto(frame, standard, frameBufferFormat, shape, picture)) {
      Clear(scopes);
      return false;
    }
    return ComputeScopes(frame, standard, frameBufferFormat, shape, scopes);
  }
  // Both refuse the same frames, so the picture is decoded whenever the scopes start.
  if (!StartScopes(frame, standard, frameBufferFormat, shape, scopes)) return false;
  ScopeAccumulator accumulator(scopes, ColumnTotalsStorage());
  DecodedLineScopes lineScopes(accumulator, frameBufferFormat, shape.pixelsPerLine);
  if (!DecodeMonitorPictureInto(frame, standard, frameBufferFormat, shape, picture, lineScopes)) {
    Clear(scopes);
    return false;
  }
  accumulator.Finish();
  return true;
}

std::uint32_t LineScopeCodes(std::span<const std::byte> line, std::uint32_t frameBufferFormat,
                             std::uint32_t pixels, YCbCrMatrix matrix, std::uint16_t* luma,
                             std::uint16_t* chromaCells) {
  if (frameBufferFormat == kFbf10BitYCbCr || frameBufferFormat == kFbf8BitYCbCrUYVY) {
    const std::uint32_t unpacked = conversion::ActiveConversionKernels().unpackYCbCrCodes(
        line, frameBufferFormat, pixels, luma, chromaCells);
    std::uint32_t samples = unpacked / 2;
    // The kernels stop at a whole word group, so the rest starts at a word.
    ForEachYCbCrPair(line.subspan(UsedLineBytes(frameBufferFormat, unpacked)), frameBufferFormat,
                     pixels - unpacked,
                     [&samples, chromaCells, luma = luma + unpacked](
                         std::uint32_t x, std::uint32_t cb, std::uint32_t y0, std::uint32_t cr,
                         std::uint32_t y1, bool second) {
                       chromaCells[samples++] = static_cast<std::uint16_t>(
                           cr / kCodesPerCell * kScopeCells + cb / kCodesPerCell);
                       luma[x] = static_cast<std::uint16_t>(y0);
                       if (second) luma[x + 1] = static_cast<std::uint16_t>(y1);
                     });
    return samples;
  }
  const RgbCodeTables& tables = RgbCodeTablesOf(matrix, frameBufferFormat);
  const bool bgra = frameBufferFormat == kFbf8BitARGB;
  for (std::uint32_t x = 0; x < pixels; ++x) {
    const std::uint32_t word = LittleEndianWord(line, std::size_t{x} * 4);
    const std::uint32_t r = bgra ? (word >> 16) & 0xFF : word & 0x3FF;
    const std::uint32_t g = bgra ? (word >> 8) & 0xFF : (word >> 10) & 0x3FF;
    const std::uint32_t b = bgra ? word & 0xFF : (word >> 20) & 0x3FF;
    const std::int64_t y = tables.red[r].y + tables.green[g].y + tables.blue[b].y;
    const std::int64_t cb = tables.red[r].cb + tables.green[g].cb + tables.blue[b].cb;
    const std::int64_t cr = tables.red[r].cr + tables.green[g].cr + tables.blue[b].cr;
    CodeTriple codes{};
    if (NearRoundingStep(y) || NearRoundingStep(cb) || NearRoundingStep(cr)) [[unlikely]] {
      codes = CodesOfRgb(tables.unit[r], tables.unit[g], tables.unit[b], tables.k);
    } else {
      codes = {RoundedCode(y), RoundedCode(cb), RoundedCode(cr)};
    }
    luma[x] = codes.y;
    chromaCells[x] = static_cast<std::uint16_t>(codes.cr / kCodesPerCell * kScopeCells +
                                                codes.cb / kCodesPerCell);
  }
  return pixels;
}

double BarLumaCode(YCbCrMatrix matrix, double level, int red, int green, int blue) {
  const LumaWeights k = LumaWeightsOf(matrix);
  const double luma = level * (k.red * red + (1.0 - k.red - k.blue) * green + k.blue * blue);
  return kBlackCode + kLumaSpan * luma;
}

std::array<BarTarget, 6> ColourBarTargets(YCbCrMatrix matrix, double level) {
  struct BarColour {
    std::string_view name;
    std::string_view label;
    int red, green, blue;
  };
  constexpr BarColour kColours[] = {{"yellow", "Yl", 1, 1, 0}, {"cyan", "Cy", 0, 1, 1},
                                    {"green", "G", 0, 1, 0},   {"magenta", "Mg", 1, 0, 1},
                                    {"red", "R", 1, 0, 0},     {"blue", "B", 0, 0, 1}};
  const LumaWeights k = LumaWeightsOf(matrix);
  std::array<BarTarget, 6> targets;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const BarColour& c = kColours[i];
    const double luma = k.red * c.red + (1.0 - k.red - k.blue) * c.green + k.blue * c.blue;
    const double pb = level * (c.blue - luma) / (2.0 * (1.0 - k.blue));
    const double pr = level * (c.red - luma) / (2.0 * (1.0 - k.red));
    targets[i] = {c.name,
                  c.label,
                  {kNeutralChromaCode + kChromaSpan * pb, kNeutralChromaCode + kChromaSpan * pr}};
  }
  return targets;
}

bool InTargetBox(const BarTarget& target, CodePoint point) {
  return std::abs(point.cb - target.point.cb) <= kTargetBoxHalfSide &&
         std::abs(point.cr - target.point.cr) <= kTargetBoxHalfSide;
}

std::vector<VectorscopeSpot> VectorscopeSpots(const Vectorscope& scope, double minShare) {
  std::vector<VectorscopeSpot> spots;
  if (scope.samples == 0) return spots;
  constexpr double kCellCentre = (kCodesPerCell - 1) / 2.0;
  for (std::size_t i = 0; i < scope.cells.size(); ++i) {
    const double share = static_cast<double>(scope.cells[i]) / static_cast<double>(scope.samples);
    if (scope.cells[i] == 0 || share < minShare) continue;
    const auto cb = static_cast<double>(i % kScopeCells * kCodesPerCell) + kCellCentre;
    const auto cr = static_cast<double>(i / kScopeCells * kCodesPerCell) + kCellCentre;
    spots.push_back({{cb, cr}, share});
  }
  return spots;
}

}  // namespace orvik::cli
