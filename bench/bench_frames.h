// The frames every benchmark works on, built once.
#pragma once

#include <cstdint>
#include <vector>

namespace orvik::bench {

struct RgbFrame {
  std::int32_t width;
  std::int32_t height;
  std::vector<std::uint8_t> pixels;  // packed 3-byte pixels, rows without padding

  std::int32_t Pitch() const { return 3 * width; }
};

// A host image of the size given: smooth ramps with a little noise, like a rendered picture.
const RgbFrame& HdFrame();       // 1920 x 1080
const RgbFrame& HdReadyFrame();  // 1280 x 720
const RgbFrame& UhdFrame();      // 3840 x 2160

inline constexpr std::int32_t kHdWidth = 1920;
inline constexpr std::int32_t kHdHeight = 1080;

}  // namespace orvik::bench
