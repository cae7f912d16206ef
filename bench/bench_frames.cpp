/*
 * Builds the benchmark host images as packed 3-byte pixels; each accessor makes its frame on first
 * call and keeps it in a function-local static, so every later call returns the same pixels.
 */
#include "bench_frames.h"

#include <random>

namespace orvik::bench {

namespace {

RgbFrame MakeFrame(std::int32_t width, std::int32_t height) {
  RgbFrame frame{width, height,
                 std::vector<std::uint8_t>(static_cast<std::size_t>(3 * width * height))};
  // Seeding with the width gives the same pixels for a given size in every run.
  std::mt19937 generator(static_cast<std::uint32_t>(width));
  std::uniform_int_distribution<int> noise(-8, 8);
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      std::uint8_t* p = &frame.pixels[static_cast<std::size_t>(3 * (y * width + x))];
      const int values[3] = {255 * x / width, 255 * y / height, 255 * (x + y) / (width + height)};
      for (int c = 0; c < 3; ++c) {
        const int v = values[c] + noise(generator);
        // Noise of up to 8 either way can push a ramp past 0 or 255, so the sum is clamped first.
        p[c] = static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      }
    }
  }
  return frame;
}

}  // namespace

const RgbFrame& HdFrame() {
  static const RgbFrame frame = MakeFrame(1920, 1080);
  return frame;
}

const RgbFrame& HdReadyFrame() {
  static const RgbFrame frame = MakeFrame(1280, 720);
  return frame;
}

const RgbFrame& UhdFrame() {
  static const RgbFrame frame = MakeFrame(3840, 2160);
  return frame;
}

}  // namespace orvik::bench
