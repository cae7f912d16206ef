// The one-pass route (frame store to a connector's 4:2:2, through a colour-space stage where the
// store holds RGB) gives exactly the codes of the stage-by-stage computation, for every
// frame-buffer format it reads, both matrices and both RGB ranges, on random rows and on the levels
// at the ends of the range.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "outputpath/colour_space.h"
#include "outputpath/frame_store_view.h"
#include "outputpath/straight_route.h"

namespace {

using namespace orvik::outputpath;

constexpr std::uint32_t kWidth = 1283;  // odd, and not a whole number of six-pixel groups
constexpr std::uint32_t kLines = 7;

std::uint32_t WordsPerLine(std::uint32_t format) {
  return format == 0 ? (kWidth + 5) / 6 * 4 : format == 1 ? (kWidth + 1) / 2 : kWidth;
}

std::vector<std::byte> RandomFrame(std::uint32_t format, std::mt19937& random) {
  std::vector<std::byte> frame(std::size_t{WordsPerLine(format)} * 4 * kLines);
  std::uniform_int_distribution<int> byte(0, 255);
  for (std::size_t i = 0; i < frame.size(); ++i) {
    // The first line holds only the ends of the range: 0, 1, 254, 255 and the like.
    const int value =
        i < frame.size() / kLines ? (byte(random) & 0x3) * 0x55 ^ (byte(random) & 1) : byte(random);
    frame[i] = static_cast<std::byte>(value);
  }
  return frame;
}

TEST(StraightRoute, GivesTheCodesOfTheStageByStageComputation) {
  std::mt19937 random(29);
  for (const std::uint32_t format : {0u, 1u, 2u, 4u}) {
    for (const YCbCrMatrix matrix : {YCbCrMatrix::Bt601, YCbCrMatrix::Bt709}) {
      for (const RgbRange range : {RgbRange::Cgr, RgbRange::Smpte}) {
        for (const bool bottomUp : {false, true}) {
          SCOPED_TRACE("format " + std::to_string(format) + " range " +
                       std::to_string(range == RgbRange::Smpte) + " 601 " +
                       std::to_string(matrix == YCbCrMatrix::Bt601) + " bottom-up " +
                       std::to_string(bottomUp));
          const std::vector<std::byte> frame = RandomFrame(format, random);
          const FrameStoreLayout layout{
              format, RasterShape{kLines, kWidth, WordsPerLine(format), 1}, bottomUp};
          const ColourSpace space{matrix, range};
          std::array<std::vector<std::uint16_t>, 3> straight;
          ASSERT_TRUE(StraightFourTwoTwo(frame, layout, space, straight));

          ComponentPicture stored;
          std::string failure;
          ASSERT_TRUE(ReadFrameStore(frame, layout, range, stored, failure)) << failure;
          ComponentPicture scratch;
          const ComponentPicture& ycbcr = InModel(stored, ColourModel::YCbCr, space, scratch);
          const std::uint32_t height = kLines - 1;
          const std::uint32_t chromaWidth = (kWidth + 1) / 2;
          ASSERT_EQ(straight[0].size(), std::size_t{kWidth} * height);
          ASSERT_EQ(straight[1].size(), std::size_t{chromaWidth} * height);
          for (std::uint32_t row = 0; row < height; ++row) {
            for (std::uint32_t x = 0; x < kWidth; ++x) {
              const std::size_t at = std::size_t{row} * kWidth + x;
              ASSERT_EQ(straight[0][at], ycbcr.planes[0][at]) << row << "," << x;
              if (x % 2 == 0) {
                const std::size_t chroma = std::size_t{row} * chromaWidth + x / 2;
                ASSERT_EQ(straight[1][chroma], ycbcr.planes[1][at]) << row << "," << x;
                ASSERT_EQ(straight[2][chroma], ycbcr.planes[2][at]) << row << "," << x;
              }
            }
          }
        }
      }
    }
  }
}

// Both colour-space conversions against the formulas written out here in exact arithmetic (the
// weights are decimal fractions, so each value is a ratio of integers: a value exactly halfway
// between two codes goes away from zero), on random codes: Y, Cb, Cr from R, G, B and back,
// limited as the link carries them.
long Nearest(std::int64_t numerator, std::int64_t denominator) {
  // denominator > 0; halves away from zero
  const std::int64_t twice = 2 * numerator;
  return static_cast<long>(numerator >= 0 ? (twice + denominator) / (2 * denominator)
                                          : -((-twice + denominator) / (2 * denominator)));
}

TEST(ColourSpaceStages, RoundAsTheFormulas) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> code(0, 1023);
  constexpr std::uint32_t kCount = 200000;
  for (const YCbCrMatrix matrix : {YCbCrMatrix::Bt601, YCbCrMatrix::Bt709}) {
    for (const RgbRange range : {RgbRange::Cgr, RgbRange::Smpte}) {
      // Kr = wr / W, Kb = wb / W, Kg = 1 - Kr - Kb.
      const std::int64_t W = matrix == YCbCrMatrix::Bt601 ? 1000 : 10000;
      const std::int64_t wr = matrix == YCbCrMatrix::Bt601 ? 299 : 2126;
      const std::int64_t wb = matrix == YCbCrMatrix::Bt601 ? 114 : 722;
      const std::int64_t wg = W - wr - wb;
      const std::int64_t black = range == RgbRange::Smpte ? 64 : 0;
      const std::int64_t span = range == RgbRange::Smpte ? 876 : 1023;
      ComponentPicture in;
      in.Resize(ColourModel::Rgb, kCount, 1);
      for (auto& plane : in.planes)
        for (auto& value : plane) value = static_cast<std::uint16_t>(code(random));
      ComponentPicture ycbcr;
      ConvertToYCbCr(in, {matrix, range}, ycbcr);
      ComponentPicture rgb;
      ConvertToRgb(ycbcr, {matrix, range}, rgb);
      const auto limited = [](long v, long lo, long hi) { return std::clamp(v, lo, hi); };
      for (std::uint32_t i = 0; i < kCount; ++i) {
        // E'R = (R - black) / span, ...; E'Y = (wr E'R + wg E'G + wb E'B) / W.
        const std::int64_t r = in.planes[0][i] - black, g = in.planes[1][i] - black,
                           b = in.planes[2][i] - black;
        const std::int64_t y = wr * r + wg * g + wb * b;  // E'Y x span x W
        // Y = 64 + 876 E'Y; Cb = 512 + 896 (E'B - E'Y) / (2 (1 - Kb)); Cr likewise.
        ASSERT_EQ(ycbcr.planes[0][i], limited(Nearest(64 * span * W + 876 * y, span * W), 4, 1019))
            << i;
        ASSERT_EQ(ycbcr.planes[1][i], limited(Nearest(512 * 2 * span * (W - wb) + 896 * (W * b - y),
                                                      2 * span * (W - wb)),
                                              4, 1019))
            << i;
        ASSERT_EQ(ycbcr.planes[2][i], limited(Nearest(512 * 2 * span * (W - wr) + 896 * (W * r - y),
                                                      2 * span * (W - wr)),
                                              4, 1019))
            << i;
        // Back: E'Y = (Y - 64) / 876, E'Pb = (Cb - 512) / 896; E'R = E'Y + 2 (1 - Kr) E'Pr,
        // E'B = E'Y + 2 (1 - Kb) E'Pb, E'G = (E'Y - Kr E'R - Kb E'B) / Kg; R = black + span E'R.
        const std::int64_t yy = ycbcr.planes[0][i] - 64, pb = ycbcr.planes[1][i] - 512,
                           pr = ycbcr.planes[2][i] - 512;
        const std::int64_t d = 876 * 896 * W;  // every E' below is over d
        const std::int64_t er = yy * 896 * W + 876 * 2 * (W - wr) * pr;
        const std::int64_t eb = yy * 896 * W + 876 * 2 * (W - wb) * pb;
        const std::int64_t egTimesWg = W * yy * 896 * W - wr * er - wb * eb;  // over d x wg
        ASSERT_EQ(rgb.planes[0][i], limited(Nearest(black * d + span * er, d), 0, 1023)) << i;
        ASSERT_EQ(rgb.planes[1][i],
                  limited(Nearest(black * d * wg + span * egTimesWg, d * wg), 0, 1023))
            << i;
        ASSERT_EQ(rgb.planes[2][i], limited(Nearest(black * d + span * eb, d), 0, 1023)) << i;
      }
    }
  }
}

}  // namespace
