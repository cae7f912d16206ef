/*
 * Checks the host SDK's Image class. Pixels set with SetPixel come back from BGRAtoBGR as packed
 * three-byte triplets with the alpha dropped and the rows reversed. The output buffer is written
 * only when it is large enough, and then only over its first PackedBgrSize bytes. Sides outside
 * the range give an empty image, and coordinates outside the image are refused. NumberedImage
 * gives each pixel distinct values drawn from its coordinates, so a triplet in the wrong place or
 * with its channels swapped shows up.
 */
#include "hostsdk/image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace orvik::hostsdk {
namespace {

// Pixel (x, y) of the test image: blue = 10 y + x, green = 100 + that, red = 200 - that.
std::uint8_t BlueAt(int x, int y) { return static_cast<std::uint8_t>(10 * y + x); }

// Blue stays within a byte for the sizes used here: in a 3 x 4 image it peaks at 10 x 3 + 2 = 32,
// which gives green 132 and red 168. The 0xEE alpha must not appear in the packed output.
Image NumberedImage(int width, int height) {
  Image image(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint8_t blue = BlueAt(x, y);
      image.SetPixel(x, y, blue, static_cast<std::uint8_t>(100 + blue),
                     static_cast<std::uint8_t>(200 - blue), 0xEE);
    }
  }
  return image;
}

// 3 x 4 pixels at three bytes each make exactly 36 bytes, so packed rows carry no padding. The
// first triplet is pixel (0, 3): 30, 130, 170.
TEST(ImageTest, BgraToBgrPacksTripletsBottomRowFirst) {
  const int width = 3;
  const int height = 4;
  const Image image = NumberedImage(width, height);
  std::vector<std::uint8_t> out(image.PackedBgrSize());
  ASSERT_EQ(out.size(), 36u);
  ASSERT_TRUE(image.BGRAtoBGR(out));
  for (int row = 0; row < height; ++row) {
    const int y = height - 1 - row;  // the first packed row is the image's bottom row
    for (int x = 0; x < width; ++x) {
      // Packed offset of pixel x in packed row `row`; for example, row 1, x 2 gives (3 + 2) x 3 =
      // 15.
      const std::size_t at = static_cast<std::size_t>((row * width + x) * 3);
      EXPECT_EQ(out[at + 0], BlueAt(x, y)) << "row " << row << " x " << x;
      EXPECT_EQ(out[at + 1], 100 + BlueAt(x, y));
      EXPECT_EQ(out[at + 2], 200 - BlueAt(x, y));
    }
  }
}

// A buffer one byte short makes the call fail with no partial write: every filler byte is still
// 0x55.
TEST(ImageTest, AShortBufferIsLeftUntouched) {
  const Image image = NumberedImage(2, 2);
  std::vector<std::uint8_t> out(image.PackedBgrSize() - 1, 0x55);
  EXPECT_FALSE(image.BGRAtoBGR(out));
  for (const std::uint8_t byte : out) EXPECT_EQ(byte, 0x55);
}

// A 1 x 2 image packs into 6 bytes, so bytes 6 to 9 of the 10-byte buffer keep their filler.
TEST(ImageTest, ALargerBufferKeepsItsTail) {
  const Image image = NumberedImage(1, 2);
  std::vector<std::uint8_t> out(image.PackedBgrSize() + 4, 0x55);
  ASSERT_TRUE(image.BGRAtoBGR(out));
  // Bottom row first: byte 0 is pixel (0, 1), blue 10, and byte 3 is pixel (0, 0), blue 0.
  EXPECT_EQ(out[0], BlueAt(0, 1));
  EXPECT_EQ(out[3], BlueAt(0, 0));
  EXPECT_EQ(out[6], 0x55);
}

TEST(ImageTest, SidesOutsideTheRangeMakeAnEmptyImage) {
  // Either side negative, or one past kMaxSide, gives a 0 x 0 image rather than a clamped one.
  const int sides[][2] = {{-1, 4}, {4, -1}, {Image::kMaxSide + 1, 1}};
  for (const auto& side : sides) {
    Image image(side[0], side[1]);
    EXPECT_EQ(image.Width(), 0);
    EXPECT_EQ(image.Height(), 0);
    EXPECT_EQ(image.PackedBgrSize(), 0u);
  }
  Image image(2, 2);
  // On a 2 x 2 image, x = 2 and y = -1 both fall outside, so SetPixel reports false.
  EXPECT_FALSE(image.SetPixel(2, 0, 1, 2, 3, 4));
  EXPECT_FALSE(image.SetPixel(0, -1, 1, 2, 3, 4));
  // Row past the last one gives an empty span.
  EXPECT_TRUE(image.Row(2).empty());
}

}  // namespace
}  // namespace orvik::hostsdk
