// Row reversal and the red/blue swap.
#include "conversion_test_support.h"
#include "frame_conversion.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using orvik::conversion::testing::RandomBytes;
using orvik::conversion::testing::ScopedKernels;
using orvik::conversion::testing::SupportedVariantNames;

// Image whose every byte names its row: row r is filled with r + 1.
std::vector<std::uint8_t> RowNumbered(int rows, int rowBytes) {
  std::vector<std::uint8_t> image;
  for (int r = 0; r < rows; ++r) {
    image.insert(image.end(), static_cast<std::size_t>(rowBytes), static_cast<std::uint8_t>(r + 1));
  }
  return image;
}

// ReverseRows takes the span, a width, the height and the row bytes. Here 3 rows of 6 bytes hold
// 1, 2 and 3, so the outer rows exchange and row 2 stays put.
TEST(ReverseRows, OddHeightExchangesOuterRowsAndKeepsTheMiddle) {
  std::vector<std::uint8_t> image = RowNumbered(3, 6);
  ASSERT_EQ(kConversionOk, ReverseRows(image, 2, 3, 6));
  // The reversal is in place, so the span keeps its length.
  EXPECT_EQ(RowNumbered(3, 6).size(), image.size());
  EXPECT_EQ((std::vector<std::uint8_t>{3, 3, 3, 3, 3, 3, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1}),
            image);
}

TEST(ReverseRows, EveryRowMovesToItsMirrorPosition) {
  struct Case {
    int height;
    int rowBytes;
  };
  // Rows longer than the exchange piece, even and odd heights, a single row.
  for (const Case c : {Case{1, 9}, Case{2, 9}, Case{4, 3}, Case{7, 5001}, Case{8, 12288}}) {
    SCOPED_TRACE(::testing::Message() << c.height << " rows of " << c.rowBytes);
    const std::vector<std::uint8_t> original =
        RandomBytes(static_cast<std::size_t>(c.height * c.rowBytes), 11);
    std::vector<std::uint8_t> image = original;
    ASSERT_EQ(kConversionOk,
              ReverseRows(image, c.rowBytes / 3 > 0 ? c.rowBytes / 3 : 1, c.height, c.rowBytes));
    for (int r = 0; r < c.height; ++r) {
      // Row r of the result must equal row height - 1 - r of the original. With 7 rows, row 0
      // takes row 6 and row 3 maps onto itself.
      const auto mirror = original.begin() + (c.height - 1 - r) * c.rowBytes;
      ASSERT_TRUE(std::equal(mirror, mirror + c.rowBytes, image.begin() + r * c.rowBytes)) << r;
    }
  }
}

TEST(ReverseRows, BadGeometryIsRefusedAndNothingMoves) {
  const std::vector<std::uint8_t> original = RowNumbered(4, 6);
  struct Case {
    const char* what;
    int width;
    int height;
    int rowBytes;
  };
  // 'span one row short' asks for 5 rows of 6 bytes, which is 30 bytes, from a 24-byte span. The
  // last case's 4 * 0x7FFFFFFF does not fit in 32 bits.
  for (const Case c :
       {Case{"zero width", 0, 4, 6}, Case{"zero height", 2, 0, 6}, Case{"zero row bytes", 2, 4, 0},
        Case{"negative height", 2, -4, 6}, Case{"span one row short", 2, 5, 6},
        Case{"row bytes times height overflow 32 bits", 2, 4, 0x7FFFFFFF}}) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> image = original;
    EXPECT_EQ(kConversionFailed, ReverseRows(image, c.width, c.height, c.rowBytes));
    // A refusal must leave every row where it was, not partly reversed.
    EXPECT_EQ(original, image);
  }
}

// Each instance runs under the kernel set named by its parameter. SetUp fails the test when
// kernels_ does not report ok.
class SwapRedBlueTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override { ASSERT_TRUE(kernels_.ok()); }

 private:
  ScopedKernels kernels_{GetParam()};
};

TEST_P(SwapRedBlueTest, FirstAndThirdByteOfEveryPixelChangePlaces) {
  // Widths around the vector blocks (16 and 32 pixels), rows padded by 5 bytes that must stay.
  for (int width : {1, 2, 15, 16, 17, 31, 32, 33, 64, 95, 97, 1920}) {
    SCOPED_TRACE(width);
    // Each row carries 5 padding bytes after its 3 * width pixel bytes.
    const int pitch = 3 * width + 5;
    const int height = 3;
    const std::vector<std::uint8_t> original =
        RandomBytes(static_cast<std::size_t>(pitch * height), 5);
    std::vector<std::uint8_t> image = original;
    ASSERT_EQ(kConversionOk, SwapRedBlue(image, pitch, width, height));
    for (int i = 0; i < pitch * height; ++i) {
      const int inRow = i % pitch;
      int from = i;
      // Only pixel bytes move: offset 0 of a pixel takes the byte from offset 2 and offset 2 from
      // offset 0. Middle bytes and padding keep their value. With width 1 and pitch 8, bytes 0 and
      // 2 exchange and bytes 3 to 7 stay.
      if (inRow < 3 * width) {
        from = inRow % 3 == 0 ? i + 2 : (inRow % 3 == 2 ? i - 2 : i);
      }
      ASSERT_EQ(original[static_cast<std::size_t>(from)], image[static_cast<std::size_t>(i)]) << i;
    }
  }
}

TEST_P(SwapRedBlueTest, BadGeometryIsRefused) {
  std::vector<std::uint8_t> image(30, 9);
  // One row of 3 pixels needs 9 bytes, more than the pitch of 8.
  EXPECT_EQ(kConversionFailed, SwapRedBlue(image, 8, 3, 1));   // pitch shorter than the row
  // 3 rows of pitch 15 need 45 bytes, but the span holds 30.
  EXPECT_EQ(kConversionFailed, SwapRedBlue(image, 15, 5, 3));  // span too small
  EXPECT_EQ(kConversionFailed, SwapRedBlue(image, 15, 0, 2));
  EXPECT_EQ(kConversionFailed, SwapRedBlue(image, 15, 5, 0));
  EXPECT_EQ(std::vector<std::uint8_t>(30, 9), image);
}

INSTANTIATE_TEST_SUITE_P(EveryKernelSet, SwapRedBlueTest,
                         ::testing::ValuesIn(SupportedVariantNames()),
                         orvik::conversion::testing::VariantTestName);

}  // namespace
