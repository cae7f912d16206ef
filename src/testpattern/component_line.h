// One picture line of 10-bit Y, Cb, Cr at 4:2:2, the form every test pattern is built in before it
// is packed into the channel's frame-buffer format. The values lie in the order the card's 10-bit
// format carries them: Cb0, Y0, Cr0, Y1, Cb2, Y2, Cr2, Y3, ...; each even pixel owns the chroma
// of its pair.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

struct ComponentLevel {
  std::uint16_t y = 0;
  std::uint16_t cb = 0;
  std::uint16_t cr = 0;
  friend bool operator==(const ComponentLevel&, const ComponentLevel&) = default;
};

inline constexpr ComponentLevel kBlackLevel{64, 512, 512};

class ComponentLine {
 public:
  // The widest raster the card has (the 2K standard).
  static constexpr std::uint32_t kMaxPixels = 2048;

  // `pixels` is rounded up to a whole pair and limited to kMaxPixels; every pixel starts black.
  explicit ComponentLine(std::uint32_t pixels = kMaxPixels);

  std::uint32_t Pixels() const noexcept { return pixels_; }
  std::span<const std::uint16_t> Values() const noexcept { return values_; }

  // Writes to a pixel past the line are dropped; reads past it answer black.
  std::uint16_t Y(std::uint32_t pixel) const noexcept;
  // The chroma of the pair the pixel belongs to.
  std::uint16_t Cb(std::uint32_t pixel) const noexcept;
  std::uint16_t Cr(std::uint32_t pixel) const noexcept;
  void SetY(std::uint32_t pixel, std::uint16_t y) noexcept;
  void SetChroma(std::uint32_t pixel, std::uint16_t cb, std::uint16_t cr) noexcept;
  // Y of the pixel and, on an even pixel, the pair's chroma.
  void SetPixel(std::uint32_t pixel, ComponentLevel level) noexcept;
  void Fill(std::uint32_t firstPixel, std::uint32_t count, ComponentLevel level) noexcept;

 private:
  std::uint32_t pixels_;
  std::vector<std::uint16_t> values_;
};

// The wave of the computed sweeps: a sine around mid grey that stays inside the legal range.
enum class SineComponent { kLuma, kChroma };
std::uint16_t SineLevel(double x, SineComponent component);
