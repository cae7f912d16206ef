// The generated clip drawn as it is seen: 75 % bars sliding 8 pixels a frame to the left, a white
// box bouncing across the lower third, the frame number on a black plate; at picture sizes whose
// width is and is not a multiple of the seven bars, and narrower than them, and at frames far
// along the clip (the slide wraps).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "generated_clip.h"

namespace {

using orvik::hostsdk::Image;

struct Rect {
  std::int32_t left, top, right, bottom;  // right and bottom excluded
  bool Holds(std::int32_t x, std::int32_t y) const {
    return x >= left && x < right && y >= top && y < bottom;
  }
};

constexpr std::array<std::array<std::uint8_t, 3>, 7> kBars{{
    {191, 191, 191},
    {0, 191, 191},
    {191, 191, 0},
    {0, 191, 0},
    {191, 0, 191},
    {0, 0, 191},
    {191, 0, 0},
}};

// The bar shown at column x of frame f (B, G, R).
std::array<std::uint8_t, 3> BarAt(std::int64_t width, std::int64_t x, std::int64_t frame) {
  const std::int64_t barWidth = std::max<std::int64_t>(1, width / 7);
  return kBars[static_cast<std::size_t>(((x + 8 * frame) % (7 * barWidth)) / barWidth)];
}

Rect BoxOf(std::int32_t width, std::int32_t height, std::int64_t frame) {
  const std::int32_t side = std::max(2, height / 6);
  const std::int64_t travel = std::max<std::int64_t>(1, width - side);
  const std::int64_t position = (frame * std::max<std::int64_t>(1, travel / 50)) % (2 * travel);
  const auto x = static_cast<std::int32_t>(position < travel ? position : 2 * travel - position);
  const std::int32_t y = height - side - height / 12;
  return {x, y, x + side, y + side};
}

Rect PlateOf(std::int32_t width, std::int32_t height, std::int64_t frame) {
  const auto count = static_cast<std::int32_t>(std::to_string(frame).size());
  const std::int32_t dot = std::max(1, height / 40);
  const std::int32_t textWidth = count * 6 * dot - dot;  // glyphs 5 dots wide, 1 dot apart
  const std::int32_t textHeight = 7 * dot;
  const std::int32_t left = (width - textWidth) / 2 - 2 * dot;
  const std::int32_t top = (height - textHeight) / 3 - 2 * dot;
  return {left, top, left + textWidth + 4 * dot, top + textHeight + 4 * dot};
}

struct SizeCase {
  std::int32_t width, height;
};

class GeneratedClip : public ::testing::TestWithParam<SizeCase> {};

TEST_P(GeneratedClip, BarsBoxAndCounterStandWhereTheyBelong) {
  const auto [width, height] = GetParam();
  Image image(width, height);
  for (const std::int64_t frame : {0, 1, 57, 99, 1000, 123457}) {
    orvik::host::DrawGeneratedFrame(image, frame);
    const Rect box = BoxOf(width, height, frame);
    const Rect plate = PlateOf(width, height, frame);
    std::size_t white = 0;
    for (std::int32_t y = 0; y < height; ++y) {
      const auto row = image.Row(y);
      for (std::int32_t x = 0; x < width; ++x) {
        const std::uint8_t* pixel = row.data() + static_cast<std::size_t>(x) * 4;
        ASSERT_EQ(pixel[3], 255) << x << "," << y << " frame " << frame;
        if (plate.Holds(x, y)) {
          const bool black = pixel[0] == 0 && pixel[1] == 0 && pixel[2] == 0;
          const bool whiteDot = pixel[0] == 255 && pixel[1] == 255 && pixel[2] == 255;
          ASSERT_TRUE(black || whiteDot) << x << "," << y << " frame " << frame;
          white += whiteDot ? 1 : 0;
        } else if (box.Holds(x, y)) {
          ASSERT_TRUE(pixel[0] == 255 && pixel[1] == 255 && pixel[2] == 255) << x << "," << y;
        } else {
          const auto bar = BarAt(width, x, frame);
          ASSERT_TRUE(pixel[0] == bar[0] && pixel[1] == bar[1] && pixel[2] == bar[2])
              << x << "," << y << " frame " << frame;
        }
      }
    }
    if (plate.left >= 0 && plate.right <= width) {
      EXPECT_GT(white, 0u) << "the digits of frame " << frame;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, GeneratedClip,
                         ::testing::Values(SizeCase{1920, 1080}, SizeCase{721, 486},
                                           SizeCase{64, 40}, SizeCase{5, 4}),
                         [](const auto& test) {
                           return std::to_string(test.param.width) + "x" +
                                  std::to_string(test.param.height);
                         });

}  // namespace
