/*
 * Stores an image as one contiguous BGRA byte buffer, rows top to bottom with no padding between
 * them. Row slices that buffer, and SetPixel and BGRAtoBGR reach pixels only through Row, which
 * does the vertical bounds check. BGRAtoBGR walks the rows from the bottom up and drops each
 * pixel's fourth byte.
 */
#include "hostsdk/image.h"

namespace orvik::hostsdk {

namespace {
constexpr std::size_t kBgraBytes = 4;
constexpr std::size_t kBgrBytes = 3;
}  // namespace

Image::Image(std::int32_t width, std::int32_t height) {
  // A rejected size leaves both sides 0 and no pixels, so every Row call answers empty.
  if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide) return;
  width_ = width;
  height_ = height;
  pixels_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * kBgraBytes);
}

std::span<std::uint8_t> Image::Row(std::int32_t y) {
  if (y < 0 || y >= height_) return {};
  const std::size_t rowBytes = static_cast<std::size_t>(width_) * kBgraBytes;
  // Row y starts at y × width × 4: in a 10-pixel-wide image row 2 starts at byte 80 and spans 40
  // bytes.
  return std::span(pixels_).subspan(static_cast<std::size_t>(y) * rowBytes, rowBytes);
}

std::span<const std::uint8_t> Image::Row(std::int32_t y) const {
  // The const overload reuses the non-const one; the span it gives back is read-only.
  return const_cast<Image*>(this)->Row(y);
}

bool Image::SetPixel(std::int32_t x, std::int32_t y, std::uint8_t blue, std::uint8_t green,
                     std::uint8_t red, std::uint8_t alpha) {
  if (x < 0 || x >= width_) return false;
  const std::span<std::uint8_t> row = Row(y);
  if (row.empty()) return false;
  const std::size_t at = static_cast<std::size_t>(x) * kBgraBytes;
  row[at + 0] = blue;
  row[at + 1] = green;
  row[at + 2] = red;
  row[at + 3] = alpha;
  return true;
}

std::size_t Image::PackedBgrSize() const {
  return static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * kBgrBytes;
}

bool Image::BGRAtoBGR(std::span<std::uint8_t> out) const {
  if (out.size() < PackedBgrSize()) return false;
  std::uint8_t* to = out.data();
  // Bottom row first: for a height of 3 the rows go 2, 1, 0, each packed straight after the
  // previous one.
  for (std::int32_t y = height_ - 1; y >= 0; --y) {
    const std::span<const std::uint8_t> row = Row(y);
    const std::uint8_t* from = row.data();
    const std::uint8_t* const end = from + row.size();
    for (; from != end; from += kBgraBytes, to += kBgrBytes) {
      to[0] = from[0];
      to[1] = from[1];
      // The fourth byte, alpha, is not copied.
      to[2] = from[2];
    }
  }
  return true;
}

}  // namespace orvik::hostsdk
