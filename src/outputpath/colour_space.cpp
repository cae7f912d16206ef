#include "colour_space.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace orvik::outputpath {
namespace {

constexpr double kYBlack = 64.0;
constexpr double kYRange = 876.0;  // 940 - 64
constexpr double kCNeutral = 512.0;
constexpr double kCRange = 896.0;  // 960 - 64
constexpr long kSdiLowest = 4;
constexpr long kSdiHighest = 1019;

using colour::LumaWeights;
using colour::LumaWeightsOf;

struct RgbLevels {
  double black;
  double range;
};

RgbLevels LevelsOf(RgbRange range) {
  const colour::RgbLevels levels = colour::RgbLevelsOf(range);
  return {static_cast<double>(levels.black), static_cast<double>(levels.span)};
}

// One output component as a sum over the three input components: out = constant + sum of
// coefficient x input. Each input's part is tabled for every code at 32 fractional bits, so a
// pixel costs three look-ups and an add; a sum that lands too close to a rounding step for the
// tables' own rounding to be trusted is worked out exactly, so every code is the exact formula's.
constexpr int kFractionBits = 32;
constexpr std::int64_t kOne = std::int64_t{1} << kFractionBits;
constexpr std::int64_t kHalf = kOne / 2;
// Three tabled parts each off by at most half a unit of the last bit.
constexpr std::int64_t kTrustMargin = 4;

struct LinearComponent {
  std::array<std::array<std::int64_t, 1024>, 3> parts{};
  long lowest = 0;
  long highest = 1023;
};

// The three outputs of a conversion: out_k = offset_k + sum_c gain_kc x (in_c - inOffset_c).
struct Linear {
  std::array<double, 3> inOffset{};
  std::array<double, 3> outOffset{};
  std::array<std::array<double, 3>, 3> gain{};
};

LinearComponent Tabled(const Linear& linear, std::size_t k, long lowest, long highest) {
  LinearComponent component;
  component.lowest = lowest;
  component.highest = highest;
  for (std::size_t c = 0; c < 3; ++c) {
    for (int code = 0; code < 1024; ++code) {
      double part = linear.gain[k][c] * (code - linear.inOffset[c]);
      if (c == 0) part += linear.outOffset[k];
      component.parts[c][static_cast<std::size_t>(code)] =
          std::llround(part * static_cast<double>(kOne));
    }
  }
  return component;
}

// The rounded, limited code of a tabled sum; empty when the exact formula must decide.
inline bool CodeOfSum(const LinearComponent& component, std::uint16_t a, std::uint16_t b,
                      std::uint16_t c, std::uint16_t& code) {
  const std::int64_t sum = component.parts[0][a & 0x3FF] + component.parts[1][b & 0x3FF] +
                           component.parts[2][c & 0x3FF] + kHalf;
  const std::int64_t fraction = sum & (kOne - 1);
  if (fraction < kTrustMargin || fraction > kOne - kTrustMargin) return false;
  code = static_cast<std::uint16_t>(std::clamp<long>(static_cast<long>(sum >> kFractionBits),
                                                     component.lowest, component.highest));
  return true;
}

template <class ExactPixel>
void ConvertPlanes(const ComponentPicture& in, const std::array<LinearComponent, 3>& tables,
                   ColourModel model, ComponentPicture& out, ExactPixel exact) {
  out.Resize(model, in.width, in.height);
  out.alpha.clear();
  const std::size_t count = in.PixelCount();
  const std::uint16_t* a = in.planes[0].data();
  const std::uint16_t* b = in.planes[1].data();
  const std::uint16_t* c = in.planes[2].data();
  std::uint16_t* x = out.planes[0].data();
  std::uint16_t* y = out.planes[1].data();
  std::uint16_t* z = out.planes[2].data();
  // Pictures come in runs of one colour: a pixel like the last one costs no arithmetic.
  std::array<std::uint16_t, 3> lastIn{0xFFFF, 0, 0};
  std::array<std::uint16_t, 3> lastOut{};
  for (std::size_t i = 0; i < count; ++i) {
    if (a[i] != lastIn[0] || b[i] != lastIn[1] || c[i] != lastIn[2]) {
      lastIn = {a[i], b[i], c[i]};
      if (!CodeOfSum(tables[0], a[i], b[i], c[i], lastOut[0]) ||
          !CodeOfSum(tables[1], a[i], b[i], c[i], lastOut[1]) ||
          !CodeOfSum(tables[2], a[i], b[i], c[i], lastOut[2])) {
        lastOut = exact(a[i], b[i], c[i]);
      }
    }
    x[i] = lastOut[0];
    y[i] = lastOut[1];
    z[i] = lastOut[2];
  }
}

}  // namespace

void ConvertToRgb(const ComponentPicture& in, const ColourSpace& space, ComponentPicture& out) {
  const LumaWeights k = LumaWeightsOf(space.matrix);
  const RgbLevels levels = LevelsOf(space.range);
  // R = black + span (E'Y + 2 (1 - Kr) E'Pr); B likewise with Kb and E'Pb; G from the luma sum.
  const double s = levels.range;
  const double ys = s / kYRange;
  const double cs = s / kCRange;
  Linear linear;
  linear.inOffset = {kYBlack, kCNeutral, kCNeutral};
  linear.outOffset = {levels.black, levels.black, levels.black};
  linear.gain[0] = {ys, 0.0, cs * 2.0 * (1.0 - k.red)};
  linear.gain[1] = {ys, -cs * 2.0 * (1.0 - k.blue) * k.blue / k.green,
                    -cs * 2.0 * (1.0 - k.red) * k.red / k.green};
  linear.gain[2] = {ys, cs * 2.0 * (1.0 - k.blue), 0.0};
  const std::array<LinearComponent, 3> tables{
      Tabled(linear, 0, 0, 1023), Tabled(linear, 1, 0, 1023), Tabled(linear, 2, 0, 1023)};
  ConvertPlanes(in, tables, ColourModel::Rgb, out,
                [&](std::uint16_t y, std::uint16_t cb, std::uint16_t cr) {
                  return ExactRgbOfYCbCr(y, cb, cr, space);
                });
}

void ConvertToYCbCr(const ComponentPicture& in, const ColourSpace& space, ComponentPicture& out) {
  const LumaWeights k = LumaWeightsOf(space.matrix);
  const RgbLevels levels = LevelsOf(space.range);
  // Y = 64 + 876 E'Y; Cb = 512 + 896 (E'B - E'Y) / (2 (1 - Kb)); Cr likewise with Kr.
  const double s = 1.0 / levels.range;
  const double cb = kCRange / (2.0 * (1.0 - k.blue));
  const double cr = kCRange / (2.0 * (1.0 - k.red));
  Linear linear;
  linear.inOffset = {levels.black, levels.black, levels.black};
  linear.outOffset = {kYBlack, kCNeutral, kCNeutral};
  linear.gain[0] = {kYRange * k.red * s, kYRange * k.green * s, kYRange * k.blue * s};
  linear.gain[1] = {-cb * k.red * s, -cb * k.green * s, cb * (1.0 - k.blue) * s};
  linear.gain[2] = {cr * (1.0 - k.red) * s, -cr * k.green * s, -cr * k.blue * s};
  const std::array<LinearComponent, 3> tables{Tabled(linear, 0, kSdiLowest, kSdiHighest),
                                              Tabled(linear, 1, kSdiLowest, kSdiHighest),
                                              Tabled(linear, 2, kSdiLowest, kSdiHighest)};
  ConvertPlanes(in, tables, ColourModel::YCbCr, out,
                [&](std::uint16_t r, std::uint16_t g, std::uint16_t b) {
                  return ExactYCbCrOfRgb(r, g, b, space);
                });
}

const ComponentPicture& InModel(const ComponentPicture& in, ColourModel model,
                                const ColourSpace& space, ComponentPicture& scratch) {
  if (in.model == model) return in;
  if (model == ColourModel::Rgb) {
    ConvertToRgb(in, space, scratch);
  } else {
    ConvertToYCbCr(in, space, scratch);
  }
  scratch.alpha = in.alpha;
  return scratch;
}

std::uint16_t KeyLuma(std::uint16_t alpha) {
  return static_cast<std::uint16_t>(std::lround(kYBlack + kYRange * alpha / 1023.0));
}

namespace {

// numerator / denominator (denominator > 0) to the nearest integer, halves away from zero.
std::int64_t RoundRatio(std::int64_t numerator, std::int64_t denominator) {
  if (numerator >= 0) return (2 * numerator + denominator) / (2 * denominator);
  return -((-2 * numerator + denominator) / (2 * denominator));
}

std::uint16_t Limited(std::int64_t value, std::int64_t lowest, std::int64_t highest) {
  return static_cast<std::uint16_t>(std::clamp(value, lowest, highest));
}

}  // namespace

std::uint16_t ExactYCbCrComponentOfRgb(std::size_t component, int r, int g, int b,
                                       const ColourSpace& space) {
  const colour::LumaWeightRatios w = colour::WeightRatiosOf(space.matrix);
  const auto [black, span] = colour::RgbLevelsOf(space.range);
  const std::int64_t rr = r - black, gg = g - black, bb = b - black;
  // W x span x E'Y
  const std::int64_t luma = w.red * rr + w.green * gg + w.blue * bb;
  if (component == 0) {
    const std::int64_t denominator = span * w.whole;
    return Limited(RoundRatio(64 * denominator + 876 * luma, denominator), kSdiLowest, kSdiHighest);
  }
  // Cb = 512 + 896 (E'B - E'Y) / (2 (1 - Kb)) = 512 + 448 (W b - W E'Y) / (span (W - wb))
  const bool blue = component == 1;
  const std::int64_t denominator = span * (w.whole - (blue ? w.blue : w.red));
  return Limited(
      RoundRatio(512 * denominator + 448 * (w.whole * (blue ? bb : rr) - luma), denominator),
      kSdiLowest, kSdiHighest);
}

std::array<std::uint16_t, 3> ExactYCbCrOfRgb(int r, int g, int b, const ColourSpace& space) {
  return {ExactYCbCrComponentOfRgb(0, r, g, b, space), ExactYCbCrComponentOfRgb(1, r, g, b, space),
          ExactYCbCrComponentOfRgb(2, r, g, b, space)};
}

std::array<std::uint16_t, 3> ExactRgbOfYCbCr(int y, int cb, int cr, const ColourSpace& space) {
  const colour::LumaWeightRatios w = colour::WeightRatiosOf(space.matrix);
  const auto [black, span] = colour::RgbLevelsOf(space.range);
  const std::int64_t yy = y - 64, pb = cb - 512, pr = cr - 512;
  // Over the common denominator 876 x 896 x W: E'Y, E'R = E'Y + 2 (1 - Kr) E'Pr, E'B likewise.
  const std::int64_t denominator = std::int64_t{876} * 896 * w.whole;
  const std::int64_t ey = yy * 896 * w.whole;
  const std::int64_t er = ey + 876 * 2 * (w.whole - w.red) * pr;
  const std::int64_t eb = ey + 876 * 2 * (w.whole - w.blue) * pb;
  // E'G = (E'Y - Kr E'R - Kb E'B) / Kg = (W E'Y - wr E'R - wb E'B) / (W wg), over the same
  // denominator times wg (W cancels against E'Y's own W).
  const std::int64_t eg = w.whole * ey - w.red * er - w.blue * eb;
  const std::int64_t greenDenominator = denominator * w.green;
  return {Limited(RoundRatio(black * denominator + span * er, denominator), 0, 1023),
          Limited(RoundRatio(black * greenDenominator + span * eg, greenDenominator), 0, 1023),
          Limited(RoundRatio(black * denominator + span * eb, denominator), 0, 1023)};
}

}  // namespace orvik::outputpath
