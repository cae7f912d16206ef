// The shape of a frame in card memory: how many lines, pixels and 32-bit words a line has, and
// where the active picture starts, for a video standard and a frame-buffer format.
#pragma once

#include <cstdint>

// Video standard of a video-format number: 0 and 4 (1080 lines), 1 (720), 2 (525), 3 (625),
// 5 (2K, 1556 lines); 6 for a number without a standard.
std::uint32_t StandardOfFormat(std::uint32_t videoFormat);

struct RasterShape {
  std::uint32_t lines = 0;
  std::uint32_t pixelsPerLine = 0;
  std::uint32_t wordsPerLine = 0;
  std::uint32_t firstActiveLine = 0;
  friend bool operator==(const RasterShape&, const RasterShape&) = default;
};

// All four values are 0 for a combination the card cannot hold. `wideGeometry` is frame geometry
// 10 (2048 pixels a line); `tallVanc` takes the longer VANC area of the SD standards.
RasterShape RasterGeometry(std::uint32_t standard, std::uint32_t frameBufferFormat,
                           bool vancEnabled, bool wideGeometry, bool tallVanc);
