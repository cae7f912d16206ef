// The host's image: 8-bit B, G, R, A pixels, rows top to bottom as the viewer shows them.
// BGRAtoBGR hands the pixels out as packed B, G, R triplets in the host's row order, bottom row
// first, rows without padding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace orvik::hostsdk {

class Image {
 public:
  // The largest width or height an image can have.
  static constexpr std::int32_t kMaxSide = 32767;

  // An all-zero image; a side outside 0..kMaxSide makes an empty (0 × 0) image.
  Image(std::int32_t width, std::int32_t height);

  std::int32_t Width() const { return width_; }
  std::int32_t Height() const { return height_; }

  // Row `y` (0 is the top row), 4 bytes a pixel; empty when `y` is outside the image.
  std::span<std::uint8_t> Row(std::int32_t y);
  std::span<const std::uint8_t> Row(std::int32_t y) const;
  // False (nothing written) outside the image.
  bool SetPixel(std::int32_t x, std::int32_t y, std::uint8_t blue, std::uint8_t green,
                std::uint8_t red, std::uint8_t alpha);

  // Bytes BGRAtoBGR writes: width × height × 3.
  std::size_t PackedBgrSize() const;
  // Writes the packed rows into `out`, bottom row first; false (nothing written) when `out` is
  // shorter than PackedBgrSize().
  bool BGRAtoBGR(std::span<std::uint8_t> out) const;

 private:
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::vector<std::uint8_t> pixels_;
};

}  // namespace orvik::hostsdk
