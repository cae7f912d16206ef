// A picture as a stage of the board's output path passes it on: three components per pixel at the
// 10-bit scale (0-1023), every pixel sampled (4:4:4), and, where the source had one, an alpha.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvik::outputpath {

// What the three planes hold: Y, Cb, Cr or R, G, B.
enum class ColourModel { YCbCr, Rgb };

struct ComponentPicture {
  ColourModel model = ColourModel::YCbCr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::array<std::vector<std::uint16_t>, 3> planes;
  // Empty when the picture is opaque; otherwise one 10-bit alpha a pixel, 1023 opaque.
  std::vector<std::uint16_t> alpha;

  std::size_t PixelCount() const noexcept { return std::size_t{width} * height; }
  void Resize(ColourModel newModel, std::uint32_t newWidth, std::uint32_t newHeight) {
    model = newModel;
    width = newWidth;
    height = newHeight;
    for (std::vector<std::uint16_t>& plane : planes) plane.resize(PixelCount());
  }
};

}  // namespace orvik::outputpath
