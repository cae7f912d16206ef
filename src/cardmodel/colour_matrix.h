// The colour matrices of the video standards the card carries, in every form a stage of the
// system works with: the standards' weights as exact ratios, the doubles nearest them, the
// code-to-code matrices of the 10-bit links, and the fixed-point forms the row kernels multiply
// with, derived from the ratios when the program is compiled. Every conversion between R'G'B' and
// Y'CbCr reads its matrix here; so does the choice of matrix by video standard.
#pragma once

#include <array>
#include <cstdint>
#include <numeric>

#include "cardmodel/video_codes.h"

namespace orvik::colour {

// The board holds no matrix choice of its own: its colour-space stages use the matrix of the
// video standard, BT.601 for the 525- and 625-line standards (SMPTE 125M, ITU-R BT.656) and
// BT.709 for every HD and 2K standard (SMPTE 274M, 296M).
enum class YCbCrMatrix : std::uint8_t { Bt601, Bt709 };

constexpr YCbCrMatrix MatrixOfStandard(std::uint32_t standard) noexcept {
  return standard == kStandard525 || standard == kStandard625 ? YCbCrMatrix::Bt601
                                                              : YCbCrMatrix::Bt709;
}

// The R'G'B' side's range at 10 bits, from the RGB level bit (register 1 bit 24): SMPTE puts
// black at 64 and white at 940; CGR (computer graphics) uses the whole 0-1023.
enum class RgbRange : std::uint8_t { Cgr, Smpte };

struct RgbLevels {
  std::int64_t black;
  std::int64_t span;  // white - black
};
constexpr RgbLevels RgbLevelsOf(RgbRange range) noexcept {
  return range == RgbRange::Smpte ? RgbLevels{64, 876} : RgbLevels{0, 1023};
}

// Y'CbCr quantisation (ITU-R BT.601 and BT.709 alike): luma black and its span to white, the
// chroma's neutral code and its span.
struct StudioLevels {
  std::int64_t black;
  std::int64_t lumaSpan;
  std::int64_t neutral;
  std::int64_t chromaSpan;
};
inline constexpr StudioLevels kStudio10Bit{64, 876, 512, 896};
inline constexpr StudioLevels kStudio8Bit{16, 219, 128, 224};

// An exact ratio of integers, kept in lowest terms with a positive denominator. The matrices'
// entries are ratios of small integers, so their sums and products stay far inside 64 bits.
struct Ratio {
  std::int64_t numerator = 0;
  std::int64_t denominator = 1;

  constexpr Ratio() = default;
  constexpr Ratio(std::int64_t n, std::int64_t d = 1) : numerator(n), denominator(d) {
    if (denominator < 0) {
      numerator = -numerator;
      denominator = -denominator;
    }
    const std::int64_t common = std::gcd(numerator, denominator);
    if (common > 1) {
      numerator /= common;
      denominator /= common;
    }
  }
  friend constexpr Ratio operator+(Ratio a, Ratio b) {
    const std::int64_t common = std::lcm(a.denominator, b.denominator);
    return {a.numerator * (common / a.denominator) + b.numerator * (common / b.denominator),
            common};
  }
  friend constexpr Ratio operator-(Ratio a) { return {-a.numerator, a.denominator}; }
  friend constexpr Ratio operator-(Ratio a, Ratio b) { return a + -b; }
  friend constexpr Ratio operator*(Ratio a, Ratio b) {
    const Ratio first{a.numerator, b.denominator};
    const Ratio second{b.numerator, a.denominator};
    return {first.numerator * second.numerator, first.denominator * second.denominator};
  }
  friend constexpr Ratio operator/(Ratio a, Ratio b) {
    return a * Ratio{b.denominator, b.numerator};
  }
  friend constexpr bool operator==(Ratio a, Ratio b) = default;

  // The nearest double (one correctly rounded division).
  constexpr double ToDouble() const {
    return static_cast<double>(numerator) / static_cast<double>(denominator);
  }
  // This ratio times `scale`, to the nearest integer, halves away from zero.
  constexpr std::int64_t Rounded(std::int64_t scale = 1) const {
    const Ratio scaled = *this * Ratio{scale};
    const std::int64_t twice = 2 * scaled.numerator;
    return twice >= 0 ? (twice + scaled.denominator) / (2 * scaled.denominator)
                      : -((-twice + scaled.denominator) / (2 * scaled.denominator));
  }
};

// The luma weights as the standards write them, decimal fractions over a common whole: BT.601
// 0.299, 0.587, 0.114; BT.709 0.2126, 0.7152, 0.0722.
struct LumaWeightRatios {
  std::int64_t red;
  std::int64_t green;
  std::int64_t blue;
  std::int64_t whole;
};
constexpr LumaWeightRatios WeightRatiosOf(YCbCrMatrix matrix) noexcept {
  return matrix == YCbCrMatrix::Bt601 ? LumaWeightRatios{299, 587, 114, 1000}
                                      : LumaWeightRatios{2126, 7152, 722, 10000};
}

// The same weights as the doubles nearest them, which are the doubles of the decimal literals.
struct LumaWeights {
  double red;
  double green;
  double blue;
};
constexpr LumaWeights LumaWeightsOf(YCbCrMatrix matrix) noexcept {
  const LumaWeightRatios w = WeightRatiosOf(matrix);
  const auto whole = static_cast<double>(w.whole);
  return {static_cast<double>(w.red) / whole, static_cast<double>(w.green) / whole,
          static_cast<double>(w.blue) / whole};
}

using RatioMatrix = std::array<std::array<Ratio, 3>, 3>;

// E'R, E'G, E'B (0 to 1) to E'Y (0 to 1), E'Pb and E'Pr (-0.5 to 0.5):
// E'Y = Kr E'R + Kg E'G + Kb E'B; E'Pb = (E'B - E'Y) / (2 (1 - Kb)); E'Pr likewise with Kr.
constexpr RatioMatrix ForwardMatrix(YCbCrMatrix matrix) {
  const LumaWeightRatios w = WeightRatiosOf(matrix);
  const Ratio kr{w.red, w.whole}, kg{w.green, w.whole}, kb{w.blue, w.whole};
  const Ratio pb = Ratio{1} / (Ratio{2} * (Ratio{1} - kb));
  const Ratio pr = Ratio{1} / (Ratio{2} * (Ratio{1} - kr));
  return {{
      {kr, kg, kb},
      {-kr * pb, -kg * pb, (Ratio{1} - kb) * pb},
      {(Ratio{1} - kr) * pr, -kg * pr, -kb * pr},
  }};
}

// E'Y, E'Pb, E'Pr back to E'R, E'G, E'B: E'R = E'Y + 2 (1 - Kr) E'Pr, E'B likewise with Kb, and
// E'G from the luma sum.
constexpr RatioMatrix InverseMatrix(YCbCrMatrix matrix) {
  const LumaWeightRatios w = WeightRatiosOf(matrix);
  const Ratio kr{w.red, w.whole}, kg{w.green, w.whole}, kb{w.blue, w.whole};
  const Ratio toRed = Ratio{2} * (Ratio{1} - kr);
  const Ratio toBlue = Ratio{2} * (Ratio{1} - kb);
  return {{
      {Ratio{1}, Ratio{0}, toRed},
      {Ratio{1}, -kb * toBlue / kg, -kr * toRed / kg},
      {Ratio{1}, toBlue, Ratio{0}},
  }};
}

// 10-bit R'G'B' codes of a range to 10-bit Y'CbCr codes: out_k = offset_k + sum_c gain_kc x in_c.
struct CodeMatrix {
  RatioMatrix gain;
  std::array<Ratio, 3> offset;
};
constexpr CodeMatrix YCbCrCodesOfRgbCodes(YCbCrMatrix matrix, RgbRange range) {
  const RatioMatrix forward = ForwardMatrix(matrix);
  const RgbLevels levels = RgbLevelsOf(range);
  const std::array<Ratio, 3> spans{Ratio{kStudio10Bit.lumaSpan}, Ratio{kStudio10Bit.chromaSpan},
                                   Ratio{kStudio10Bit.chromaSpan}};
  CodeMatrix m{};
  m.offset = {Ratio{kStudio10Bit.black}, Ratio{kStudio10Bit.neutral}, Ratio{kStudio10Bit.neutral}};
  for (std::size_t k = 0; k < 3; ++k) {
    for (std::size_t c = 0; c < 3; ++c) {
      m.gain[k][c] = forward[k][c] * spans[k] / Ratio{levels.span};
      m.offset[k] = m.offset[k] - m.gain[k][c] * Ratio{levels.black};
    }
  }
  return m;
}

// 8-bit R'G'B' (0-255) to 8-bit studio Y'CbCr, as the host's frame packers weigh it: each
// coefficient of the forward matrix scaled to the studio spans (219/255 luma, 224/255 chroma)
// and kept to thousandths (BT.601: 0.257, 0.504, 0.098; -0.148, -0.291, 0.439; 0.439, -0.368,
// -0.071).
using IntegerMatrix = std::array<std::array<std::int32_t, 3>, 3>;
constexpr IntegerMatrix StudioThousandthsOf8BitRgb(YCbCrMatrix matrix) {
  const RatioMatrix forward = ForwardMatrix(matrix);
  IntegerMatrix thousandths{};
  for (std::size_t k = 0; k < 3; ++k) {
    const Ratio span{k == 0 ? kStudio8Bit.lumaSpan : kStudio8Bit.chromaSpan, 255};
    for (std::size_t c = 0; c < 3; ++c)
      thousandths[k][c] = static_cast<std::int32_t>((forward[k][c] * span).Rounded(1000));
  }
  return thousandths;
}
// Those thousandths in 16-bit fixed point (x 65536, to the nearest).
constexpr IntegerMatrix StudioFixed16Of8BitRgb(YCbCrMatrix matrix) {
  const IntegerMatrix thousandths = StudioThousandthsOf8BitRgb(matrix);
  IntegerMatrix fixed{};
  for (std::size_t k = 0; k < 3; ++k) {
    for (std::size_t c = 0; c < 3; ++c)
      fixed[k][c] = static_cast<std::int32_t>(Ratio{thousandths[k][c], 1000}.Rounded(65536));
  }
  return fixed;
}
// And as floats, for the packers that work in single precision: thousandths / 1000.
constexpr std::array<std::array<float, 3>, 3> StudioFloatOf8BitRgb(YCbCrMatrix matrix) {
  const IntegerMatrix thousandths = StudioThousandthsOf8BitRgb(matrix);
  std::array<std::array<float, 3>, 3> coefficients{};
  for (std::size_t k = 0; k < 3; ++k) {
    for (std::size_t c = 0; c < 3; ++c)
      coefficients[k][c] = static_cast<float>(thousandths[k][c]) / 1000.0f;
  }
  return coefficients;
}

// The card's test-pattern generator's Y'CbCr to R'G'B' factors in 16-bit fixed point (each the
// factor x 65536), applied to y = Y - 64, cb = Cb - 512, cr = Cr - 512 of its 10-bit templates.
// They are the generator's own roundings, not the formulas': the SD sets lie within a unit of
// the formula scaled to 255/219 and 255/224, the HD sets some per cent above it, and the patterns
// the card shows are made with exactly these.
struct PatternRgbFactors {
  std::int64_t yScale;
  std::int64_t crToRed;
  std::int64_t cbToBlue;
  std::int64_t cbToGreen;  // subtracted
  std::int64_t crToGreen;  // subtracted
  std::int64_t maximum;
};
constexpr PatternRgbFactors PatternRgbFactorsOf(YCbCrMatrix matrix, bool tenBit) noexcept {
  if (matrix == YCbCrMatrix::Bt601) {
    return tenBit ? PatternRgbFactors{76309, 104597, 132201, 25674, 53279, 1023}
                  : PatternRgbFactors{19078, 26150, 33051, 6419, 13320, 255};
  }
  return tenBit ? PatternRgbFactors{76495, 122737, 141958, 14342, 35890, 1023}
                : PatternRgbFactors{19123, 30684, 35489, 3585, 8972, 255};
}

}  // namespace orvik::colour
