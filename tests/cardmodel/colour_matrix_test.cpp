// The colour-matrix table: its forward and inverse matrices undo each other exactly, its doubles
// are the standards' decimal literals, and its fixed-point forms are the very constants the row
// kernels, the output path and the pattern generator multiplied with before they read the table.
#include "cardmodel/colour_matrix.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

namespace {

using namespace orvik::colour;

constexpr std::array<YCbCrMatrix, 2> kMatrices{YCbCrMatrix::Bt601, YCbCrMatrix::Bt709};

std::string NameOf(YCbCrMatrix matrix) { return matrix == YCbCrMatrix::Bt601 ? "601" : "709"; }

RatioMatrix Product(const RatioMatrix& a, const RatioMatrix& b) {
  RatioMatrix product{};
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = 0; j < 3; ++j) {
      for (std::size_t k = 0; k < 3; ++k) product[i][j] = product[i][j] + a[i][k] * b[k][j];
    }
  }
  return product;
}

TEST(ColourMatrix, ForwardAndInverseAreInversesExactly) {
  for (const YCbCrMatrix matrix : kMatrices) {
    SCOPED_TRACE(NameOf(matrix));
    const RatioMatrix forward = ForwardMatrix(matrix);
    const RatioMatrix inverse = InverseMatrix(matrix);
    for (const RatioMatrix& product : {Product(forward, inverse), Product(inverse, forward)}) {
      for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j)
          EXPECT_EQ(product[i][j], Ratio{i == j ? 1 : 0}) << i << "," << j;
      }
    }
  }
}

TEST(ColourMatrix, WhiteIsFullLumaAndNeutralChroma) {
  for (const YCbCrMatrix matrix : kMatrices) {
    const RatioMatrix forward = ForwardMatrix(matrix);
    EXPECT_EQ(forward[0][0] + forward[0][1] + forward[0][2], Ratio{1});
    EXPECT_EQ(forward[1][0] + forward[1][1] + forward[1][2], Ratio{0});
    EXPECT_EQ(forward[2][0] + forward[2][1] + forward[2][2], Ratio{0});
    // Blue alone is the largest Pb, +0.5; red alone the largest Pr.
    EXPECT_EQ(forward[1][2], Ratio(1, 2));
    EXPECT_EQ(forward[2][0], Ratio(1, 2));
  }
}

TEST(ColourMatrix, DoublesAreTheStandardsDecimalLiterals) {
  const LumaWeights sd = LumaWeightsOf(YCbCrMatrix::Bt601);
  const LumaWeights hd = LumaWeightsOf(YCbCrMatrix::Bt709);
  EXPECT_EQ(sd.red, 0.299);
  EXPECT_EQ(sd.green, 0.587);
  EXPECT_EQ(sd.blue, 0.114);
  EXPECT_EQ(hd.red, 0.2126);
  EXPECT_EQ(hd.green, 0.7152);
  EXPECT_EQ(hd.blue, 0.0722);
}

TEST(ColourMatrix, StandardsTakeTheirMatrix) {
  EXPECT_EQ(MatrixOfStandard(kStandard525), YCbCrMatrix::Bt601);
  EXPECT_EQ(MatrixOfStandard(kStandard625), YCbCrMatrix::Bt601);
  for (const std::uint32_t standard :
       {kStandard1080, kStandard720, kStandard1080Progressive, kStandard2K, kStandardNone}) {
    EXPECT_EQ(MatrixOfStandard(standard), YCbCrMatrix::Bt709) << standard;
  }
}

// The host packers' BT.601 constants as they were written into the kernels by hand.
TEST(ColourMatrix, HostPackerFormsAreTheKernelsFormerConstants) {
  const IntegerMatrix thousandths{{{257, 504, 98}, {-148, -291, 439}, {439, -368, -71}}};
  const IntegerMatrix fixed{{{16843, 33030, 6423}, {-9699, -19071, 28770}, {28770, -24117, -4653}}};
  const std::array<std::array<float, 3>, 3> floats{
      {{0.257f, 0.504f, 0.098f}, {-0.148f, -0.291f, 0.439f}, {0.439f, -0.368f, -0.071f}}};
  EXPECT_EQ(StudioThousandthsOf8BitRgb(YCbCrMatrix::Bt601), thousandths);
  EXPECT_EQ(StudioFixed16Of8BitRgb(YCbCrMatrix::Bt601), fixed);
  EXPECT_EQ(StudioFloatOf8BitRgb(YCbCrMatrix::Bt601), floats);
}

// The pattern generator's own factors: the SD sets within a unit of the formula, the HD sets
// above it by the generator's own margin, never below.
TEST(ColourMatrix, PatternFactorsStayNearTheFormula) {
  for (const YCbCrMatrix matrix : kMatrices) {
    for (const bool tenBit : {false, true}) {
      SCOPED_TRACE(NameOf(matrix) + (tenBit ? " 10-bit" : " 8-bit"));
      const PatternRgbFactors f = PatternRgbFactorsOf(matrix, tenBit);
      const RatioMatrix inverse = InverseMatrix(matrix);
      const Ratio toLevels{tenBit ? 65536 : 16384};
      const Ratio luma = Ratio{255, 219} * toLevels;
      const Ratio chroma = Ratio{255, 224} * toLevels;
      const std::array<std::pair<std::int64_t, Ratio>, 5> factors{{
          {f.yScale, luma},
          {f.crToRed, inverse[0][2] * chroma},
          {f.cbToBlue, inverse[2][1] * chroma},
          {f.cbToGreen, -inverse[1][1] * chroma},
          {f.crToGreen, -inverse[1][2] * chroma},
      }};
      for (const auto& [factor, formula] : factors) {
        const double exact = formula.ToDouble();
        if (matrix == YCbCrMatrix::Bt601) {
          EXPECT_NEAR(static_cast<double>(factor), exact, 1.0);
        } else {
          EXPECT_GE(static_cast<double>(factor), exact);
          EXPECT_LE(static_cast<double>(factor), exact * 1.05);
        }
      }
      EXPECT_EQ(f.maximum, tenBit ? 1023 : 255);
    }
  }
  // The values the generator held before the table did, SD and HD, 8 and 10 bits.
  EXPECT_EQ(PatternRgbFactorsOf(YCbCrMatrix::Bt601, false).crToRed, 26150);
  EXPECT_EQ(PatternRgbFactorsOf(YCbCrMatrix::Bt709, true).cbToBlue, 141958);
}

// The 10-bit link's code matrix: white and black of each range land on Y 940 and 64 with neutral
// chroma, and each gain is the forward matrix scaled to the studio spans.
TEST(ColourMatrix, CodeMatrixPutsBlackAndWhiteOnTheStudioLevels) {
  for (const YCbCrMatrix matrix : kMatrices) {
    for (const RgbRange range : {RgbRange::Cgr, RgbRange::Smpte}) {
      const CodeMatrix m = YCbCrCodesOfRgbCodes(matrix, range);
      const RgbLevels levels = RgbLevelsOf(range);
      const std::array<Ratio, 3> black{64, 512, 512};
      const std::array<Ratio, 3> white{940, 512, 512};
      for (std::size_t k = 0; k < 3; ++k) {
        Ratio atBlack = m.offset[k], atWhite = m.offset[k];
        for (std::size_t c = 0; c < 3; ++c) {
          atBlack = atBlack + m.gain[k][c] * Ratio{levels.black};
          atWhite = atWhite + m.gain[k][c] * Ratio{levels.black + levels.span};
        }
        EXPECT_EQ(atBlack, black[k]);
        EXPECT_EQ(atWhite, white[k]);
      }
      EXPECT_EQ(m.gain[0][0], Ratio{876} * ForwardMatrix(matrix)[0][0] / Ratio{levels.span});
    }
  }
}

TEST(ColourMatrix, RatiosRoundHalvesAwayFromZero) {
  EXPECT_EQ(Ratio(5, 2).Rounded(), 3);
  EXPECT_EQ(Ratio(-5, 2).Rounded(), -3);
  EXPECT_EQ(Ratio(7, 3).Rounded(), 2);
  EXPECT_EQ(Ratio(-7, 3).Rounded(), -2);
  EXPECT_EQ(Ratio(98, 1000).Rounded(65536), 6423);
}

}  // namespace
