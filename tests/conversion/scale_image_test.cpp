// Bilinear scaling: hand-worked positions and values, edges, identity and refusals.
#include "conversion_kernels.h"
#include "conversion_test_support.h"
#include "frame_conversion.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using orvik::conversion::BilinearSourcePosition;
using orvik::conversion::testing::RandomBytes;
using orvik::conversion::testing::ScopedKernels;
using orvik::conversion::testing::SupportedVariantNames;

TEST(BilinearPosition, PixelCentresMapThroughEachAxisOwnFactor) {
  struct Case {
    std::uint32_t index, destination, source;
    std::uint64_t position;  // 16.16
  };
  const Case cases[] = {
      // 720 -> 1920 (factor 2.6667): (100.5 * 0.375 - 0.5) = 37.1875
      {100, 1920, 720, 37 * 65536 + 12288},
      // 486 -> 1080 (factor 2.2222): (100.5 * 0.45 - 0.5) = 44.725, floored in 16.16
      {100, 1080, 486, 2931097},
      // Same size: every pixel onto itself.
      {0, 1920, 1920, 0},
      {1919, 1920, 1920, std::uint64_t{1919} << 16},
      // Edges clamp: the first centre lies left of source pixel 0, the last right of pixel S - 1.
      {0, 1920, 720, 0},
      {1919, 1920, 720, std::uint64_t{719} << 16},
      // Halving: (1.5 * 2 - 0.5) = 2.5
      {1, 960, 1920, (std::uint64_t{2} << 16) + 32768},
  };
  // The streamed text names the failing case, since the table rows carry no labels.
  for (const Case& c : cases) {
    EXPECT_EQ(c.position, BilinearSourcePosition(c.index, c.destination, c.source))
        << c.index << " of " << c.destination << " from " << c.source;
  }
}

// The kernel set named by the parameter is selected through kernels_. That member is built from
// GetParam() while the fixture is constructed, before SetUp runs.
class ScaleImageTest : public ::testing::TestWithParam<std::string> {
 protected:
  // ASSERT_TRUE here ends the test before its body when kernels_ reports that the named set could
  // not be selected.
  void SetUp() override { ASSERT_TRUE(kernels_.ok()); }

 private:
  ScopedKernels kernels_{GetParam()};
};

TEST_P(ScaleImageTest, TwoPixelsStretchedToFourAcrossAndDown) {
  // Source values 0 and 128. Centres of 4 pixels over 2 fall at -0.25, 0.25, 0.75, 1.25:
  // clamped 0, then (128 * 32 + 64) >> 7 = 32, (128 * 96 + 64) >> 7 = 96, clamped 128.
  const std::vector<std::uint8_t> across = {0, 0, 0, 128, 128, 128};
  // Filled with 0xEE so any destination byte that ScaleImage leaves unwritten shows up in the
  // comparison.
  std::vector<std::uint8_t> wide(12, 0xEE);
  // Arguments run destination, its pitch, width and height, then source, its pitch, width and
  // height: here a 4 x 1 image is made from a 2 x 1 one.
  ASSERT_EQ(kConversionOk, ScaleImage(wide, 12, 4, 1, across, 6, 2, 1));
  EXPECT_EQ((std::vector<std::uint8_t>{0, 0, 0, 32, 32, 32, 96, 96, 96, 128, 128, 128}), wide);

  // The same six source bytes are read as a 1 x 2 image with a 3-byte pitch, so the vertical pass
  // must give the same weights as the horizontal one.
  std::vector<std::uint8_t> tall(12, 0xEE);
  ASSERT_EQ(kConversionOk, ScaleImage(tall, 3, 1, 4, across, 3, 1, 2));
  EXPECT_EQ((std::vector<std::uint8_t>{0, 0, 0, 32, 32, 32, 96, 96, 96, 128, 128, 128}), tall);
}

TEST_P(ScaleImageTest, SdToHdScalesEachAxisByItsOwnFactor) {
  // 720 x 486 -> 1920 x 1080. Red counts columns, green counts rows, blue is flat. Each pass rounds
  // to the nearest value: red at column 100 is (37 * 104 + 38 * 24 + 64) >> 7 = 37, green at row
  // 100 is (44 * 36 + 45 * 92 + 64) >> 7 = 45; with the same factor on both axes one of them would
  // come out otherwise.
  const int w = 720, h = 486;
  // Rows are packed with a pitch of exactly w * 3 bytes, matching the source pitch passed to
  // ScaleImage below.
  std::vector<std::uint8_t> source(static_cast<std::size_t>(w * h * 3));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &source[static_cast<std::size_t>((y * w + x) * 3)];
      // Masking keeps the column number within a byte. Columns 37 and 38, the neighbours of
      // destination column 100, keep their plain values.
      p[0] = static_cast<std::uint8_t>(x & 0xFF);
      p[1] = static_cast<std::uint8_t>(y & 0xFF);
      p[2] = 77;
    }
  }
  std::vector<std::uint8_t> destination(1920 * 1080 * 3, 0);
  ASSERT_EQ(kConversionOk, ScaleImage(destination, 1920 * 3, 1920, 1080, source, w * 3, w, h));
  auto pixel = [&](int x, int y) {
    const std::uint8_t* p = &destination[static_cast<std::size_t>((y * 1920 + x) * 3)];
    return std::vector<int>{p[0], p[1], p[2]};
  };
  // The weights are out of 128. The fraction 0.1875 of column 37.1875 is 24 of 128, leaving 104
  // for column 37. The fraction 0.725 of row 44.725 floors to 92, leaving 36 for row 44.
  EXPECT_EQ((std::vector<int>{37, 45, 77}), pixel(100, 100));
  // Pixel 0,0 lies before the first source centre on both axes, so it clamps to source pixel 0,0,
  // whose red and green are 0.
  EXPECT_EQ((std::vector<int>{0, 0, 77}), pixel(0, 0));
  // Last pixel: clamped to source column 719 and row 485.
  EXPECT_EQ((std::vector<int>{719 & 0xFF, 485 & 0xFF, 77}), pixel(1919, 1079));
}

// The two pitches differ from the 111-byte row of pixels and from each other, at 113 source bytes
// and 118 destination bytes. The random padding of the source must therefore not reach the
// destination, whose 7 padding bytes per row keep their 0xEE.
TEST_P(ScaleImageTest, SameSizeReturnsTheSourceAndKeepsPitchPadding) {
  const int w = 37, h = 5, sourcePitch = w * 3 + 2, destinationPitch = w * 3 + 7;
  const std::vector<std::uint8_t> source =
      RandomBytes(static_cast<std::size_t>(sourcePitch * h), 21);
  std::vector<std::uint8_t> destination(static_cast<std::size_t>(destinationPitch * h), 0xEE);
  ASSERT_EQ(kConversionOk,
            ScaleImage(destination, destinationPitch, w, h, source, sourcePitch, w, h));
  // Every destination byte is checked, padding included. ASSERT_EQ stops at the first mismatch
  // rather than reporting every later byte.
  for (int y = 0; y < h; ++y) {
    for (int i = 0; i < destinationPitch; ++i) {
      const std::uint8_t got = destination[static_cast<std::size_t>(y * destinationPitch + i)];
      const std::uint8_t want =
          i < w * 3 ? source[static_cast<std::size_t>(y * sourcePitch + i)] : 0xEE;
      ASSERT_EQ(want, got) << y << "," << i;
    }
  }
}

// With equal neighbours the blend is (v * a + v * (128 - a) + 64) >> 7 = (v * 128 + 64) >> 7 = v
// for any weight a, so every output pixel must equal the input exactly. The sizes include a 1 x 1
// source, where every position clamps to pixel 0, and a ratio that is not a whole number, such as
// 1920 to 641.
TEST_P(ScaleImageTest, FlatImageStaysFlatAtAnySize) {
  struct Size {
    int w, h;
  };
  for (const auto& [from, to] :
       {std::pair{Size{1, 1}, Size{1920, 3}}, std::pair{Size{1280, 4}, Size{1920, 6}},
        std::pair{Size{1920, 6}, Size{641, 2}}, std::pair{Size{5, 9}, Size{3, 31}}}) {
    SCOPED_TRACE(::testing::Message() << from.w << "x" << from.h << " -> " << to.w << "x" << to.h);
    // The source and the expected destination come from the same UniformRow call, differing only
    // in the pixel count.
    const std::vector<std::uint8_t> source = orvik::conversion::testing::UniformRow(
        static_cast<std::uint32_t>(from.w * from.h), 12, 200, 255);
    std::vector<std::uint8_t> destination(static_cast<std::size_t>(to.w * to.h * 3), 0);
    ASSERT_EQ(kConversionOk,
              ScaleImage(destination, to.w * 3, to.w, to.h, source, from.w * 3, from.w, from.h));
    EXPECT_EQ(orvik::conversion::testing::UniformRow(static_cast<std::uint32_t>(to.w * to.h), 12,
                                                     200, 255),
              destination);
  }
}

// Every TEST_P above runs once per name returned by SupportedVariantNames, with the test name
// built by VariantTestName.
INSTANTIATE_TEST_SUITE_P(EveryKernelSet, ScaleImageTest,
                         ::testing::ValuesIn(SupportedVariantNames()),
                         orvik::conversion::testing::VariantTestName);

// Each refusal must return kConversionFailed and leave every 0xEE byte of the destination in
// place, so a check made after writing had begun would show.
TEST(ScaleImageGeometry, BadGeometryIsRefusedAndTheDestinationIsUntouched) {
  struct Case {
    const char* what;
    int destinationPitch, w, h;
    int sourcePitch, W, H;
    std::size_t destinationBytes, sourceBytes;
  };
  // Each case changes one value of a 4 x 2 destination (pitch 12, 24 bytes) and a 2 x 2 source
  // (pitch 6, 12 bytes). For example, pitch 11 is below 4 * 3, and 23 bytes are below 12 * 2.
  const Case cases[] = {
      {"zero destination width", 12, 0, 2, 6, 2, 2, 24, 12},
      {"zero source height", 12, 4, 2, 6, 2, 0, 24, 12},
      {"negative source width", 12, 4, 2, 6, -2, 2, 24, 12},
      {"destination pitch too short", 11, 4, 2, 6, 2, 2, 24, 12},
      {"source pitch too short", 12, 4, 2, 5, 2, 2, 24, 12},
      {"destination span short", 12, 4, 2, 6, 2, 2, 23, 12},
      {"source span short", 12, 4, 2, 6, 2, 2, 24, 11},
      {"destination wider than 65535", 12, 65536, 1, 6, 2, 2, 24, 12},
      {"source taller than 65535", 12, 4, 2, 6, 2, 65536, 24, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> destination(c.destinationBytes, 0xEE);
    const std::vector<std::uint8_t> source(c.sourceBytes, 1);
    EXPECT_EQ(kConversionFailed, ScaleImage(destination, c.destinationPitch, c.w, c.h, source,
                                            c.sourcePitch, c.W, c.H));
    EXPECT_EQ(std::vector<std::uint8_t>(c.destinationBytes, 0xEE), destination);
  }
}

}  // namespace
