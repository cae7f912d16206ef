// The one-pass route (frame store to a connector's 4:2:2, through a colour-space stage where the
// store holds RGB) gives exactly the codes of the stage-by-stage computation, for every
// frame-buffer format it reads, both matrices and both RGB ranges, on random rows and on the levels
// at the ends of the range.
#include <gtest/gtest.h>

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

}  // namespace
