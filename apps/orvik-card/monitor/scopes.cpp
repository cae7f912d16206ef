#include "monitor/scopes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace orvik::cli {
namespace {

constexpr std::uint32_t kFormat10BitYCbCr = 0;
constexpr std::uint32_t kFormat8BitYCbCr = 1;
constexpr std::uint32_t kFormat8BitBgra = 2;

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

class ScopeAccumulator {
 public:
  explicit ScopeAccumulator(Scopes& scopes)
      : columns_(scopes.waveform.columns),
        column_(scopes.waveform.column.data()),
        density_(scopes.waveform.density.data()),
        cells_(scopes.vectorscope.cells.data()),
        samples_(scopes.vectorscope.samples) {}

  void Luma(std::uint32_t x, std::uint16_t y) {
    WaveformColumn& column = column_[x];
    column.lowest = std::min(column.lowest, y);
    column.highest = std::max(column.highest, y);
    column.sum += y;
    ++density_[std::size_t{y / kCodesPerCell} * columns_ + x];
  }
  void Chroma(std::uint16_t cb, std::uint16_t cr) {
    ++cells_[std::size_t{cr / kCodesPerCell} * kScopeCells + cb / kCodesPerCell];
    ++samples_;
  }

 private:
  std::size_t columns_;
  WaveformColumn* column_;
  std::uint16_t* density_;
  std::uint32_t* cells_;
  std::uint64_t& samples_;
};

void AccumulateYCbCrLine(std::span<const std::uint16_t> components, std::uint32_t pixels,
                         ScopeAccumulator& scopes) {
  for (std::uint32_t x = 0; x < pixels; x += 2) {
    const std::size_t pair = std::size_t{x} * 2;
    scopes.Chroma(components[pair], components[pair + 2]);
    scopes.Luma(x, components[pair + 1]);
    if (x + 1 < pixels) scopes.Luma(x + 1, components[pair + 3]);
  }
}

// Formats 2 (B, G, R, A bytes) and 4 (10-bit R, G, B from bit 0 up), both full range.
void AccumulateRgbLine(std::span<const std::byte> line, std::uint32_t format, std::uint32_t pixels,
                       LumaWeights weights, ScopeAccumulator& scopes) {
  for (std::uint32_t x = 0; x < pixels; ++x) {
    const std::uint32_t word = LittleEndianWord(line, std::size_t{x} * 4);
    CodeTriple codes{};
    if (format == kFormat8BitBgra) {
      codes = CodesOfRgb(((word >> 16) & 0xFF) / 255.0, ((word >> 8) & 0xFF) / 255.0,
                         (word & 0xFF) / 255.0, weights);
    } else {
      codes = CodesOfRgb((word & 0x3FF) / 1023.0, ((word >> 10) & 0x3FF) / 1023.0,
                         ((word >> 20) & 0x3FF) / 1023.0, weights);
    }
    scopes.Luma(x, codes.y);
    scopes.Chroma(codes.cb, codes.cr);
  }
}

void Clear(Scopes& scopes) {
  scopes.waveform.columns = 0;
  scopes.waveform.lines = 0;
  scopes.waveform.column.clear();
  scopes.waveform.density.clear();
  scopes.vectorscope.cells.clear();
  scopes.vectorscope.samples = 0;
}

}  // namespace

bool ComputeScopes(std::span<const std::byte> frame, std::uint32_t standard,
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
  waveform.column.assign(pixels, WaveformColumn{kCodeValues - 1, 0, 0});
  waveform.density.assign(std::size_t{pixels} * kScopeCells, 0);
  scopes.vectorscope.cells.assign(std::size_t{kScopeCells} * kScopeCells, 0);
  scopes.vectorscope.samples = 0;

  ScopeAccumulator accumulator(scopes);
  const bool fourTwoTwo =
      frameBufferFormat == kFormat10BitYCbCr || frameBufferFormat == kFormat8BitYCbCr;
  // Whole pixel pairs, two components a pixel.
  std::vector<std::uint16_t> components(fourTwoTwo ? (std::size_t{pixels} + 1) / 2 * 4 : 0);
  const LumaWeights weights = LumaWeightsOf(scopes.matrix);
  for (std::uint32_t row = 0; row < lines.count; ++row) {
    const std::span<const std::byte> line =
        frame.subspan((std::size_t{lines.first} + row) * lineBytes, lineBytes);
    if (fourTwoTwo) {
      UnpackComponents(line, frameBufferFormat, components);
      AccumulateYCbCrLine(components, pixels, accumulator);
    } else {
      AccumulateRgbLine(line, frameBufferFormat, pixels, weights, accumulator);
    }
  }
  return true;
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
