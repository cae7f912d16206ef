/*
 * Keeps one line of 4:2:2 component values interleaved a pair at a time, with bounds-checked reads
 * and writes by pixel, plus the sine level the computed sweeps draw with.
 */
#include "testpattern/component_line.h"

#include <algorithm>
#include <cmath>

// 721 pixels become 722 and 3000 become 2048; each pixel holds two values, its Y and half of its
// pair's Cb and Cr.
ComponentLine::ComponentLine(std::uint32_t pixels)
    : pixels_(std::min((pixels + 1) / 2 * 2, kMaxPixels)), values_(2 * std::size_t{pixels_}) {
  Fill(0, pixels_, kBlackLevel);
}

std::uint16_t ComponentLine::Y(std::uint32_t pixel) const noexcept {
  return pixel < pixels_ ? values_[2 * std::size_t{pixel} + 1] : kBlackLevel.y;
}

std::uint16_t ComponentLine::Cb(std::uint32_t pixel) const noexcept {
  // Clearing the low bit maps both pixels of a pair onto the even one: pixel 5 reads Cb at value
  // 8, Cr at 10 and Y at 11.
  return pixel < pixels_ ? values_[2 * std::size_t{pixel & ~1u}] : kBlackLevel.cb;
}

std::uint16_t ComponentLine::Cr(std::uint32_t pixel) const noexcept {
  return pixel < pixels_ ? values_[2 * std::size_t{pixel & ~1u} + 2] : kBlackLevel.cr;
}

void ComponentLine::SetY(std::uint32_t pixel, std::uint16_t y) noexcept {
  if (pixel < pixels_) values_[2 * std::size_t{pixel} + 1] = y;
}

void ComponentLine::SetChroma(std::uint32_t pixel, std::uint16_t cb, std::uint16_t cr) noexcept {
  if (pixel >= pixels_) return;
  const std::size_t pair = 2 * std::size_t{pixel & ~1u};
  values_[pair] = cb;
  values_[pair + 2] = cr;
}

void ComponentLine::SetPixel(std::uint32_t pixel, ComponentLevel level) noexcept {
  SetY(pixel, level.y);
  if (pixel % 2 == 0) SetChroma(pixel, level.cb, level.cr);
}

void ComponentLine::Fill(std::uint32_t firstPixel, std::uint32_t count,
                         ComponentLevel level) noexcept {
  // A count larger than the line ends at the line's end without forming firstPixel + count; a
  // start at or past the end writes nothing.
  const std::uint32_t end = count > pixels_ ? pixels_ : std::min(pixels_, firstPixel + count);
  for (std::uint32_t pixel = firstPixel; pixel < end; ++pixel) SetPixel(pixel, level);
}

std::uint16_t SineLevel(double x, SineComponent component) {
  // Luma swings 284.7 around 502.5 and chroma 291.2 around 512.5: both stay inside 64 to 940/960
  // after truncation.
  const double level =
      component == SineComponent::kLuma ? std::sin(x) * 284.7 + 502.5 : std::sin(x) * 291.2 + 512.5;
  // Truncation gives luma 217 to 787 and chroma 221 to 803.
  return static_cast<std::uint16_t>(std::trunc(level));
}
