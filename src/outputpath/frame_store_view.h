// The frame store as the output path's first stage sees it: the active picture of the frame on
// output, in the colour model of the channel's frame-buffer format, at the 10-bit scale.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "card/raster_geometry.h"
#include "colour_space.h"
#include "component_picture.h"

namespace orvik::outputpath {

// One 32-bit word of frame memory, which the card stores little-endian.
inline std::uint32_t LittleEndianWordAt(const std::byte* bytes) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint32_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
  } else {
    return std::to_integer<std::uint32_t>(bytes[0]) |
           std::to_integer<std::uint32_t>(bytes[1]) << 8 |
           std::to_integer<std::uint32_t>(bytes[2]) << 16 |
           std::to_integer<std::uint32_t>(bytes[3]) << 24;
  }
}

// The frame-buffer formats the output path reads: 0 (10-bit YCbCr 4:2:2), 1 (8-bit Cb, Y, Cr, Y),
// 2 (8-bit B, G, R, A) and 4 (10-bit R, G, B words), the four the output engine writes.
bool IsReadableFrameBufferFormat(std::uint32_t format);
bool IsRgbFrameBufferFormat(std::uint32_t format);

struct FrameStoreLayout {
  std::uint32_t frameBufferFormat = 0;
  RasterShape shape;
  // The card reads the frame bottom-up: the first line stored is the last line shown.
  bool bottomUp = false;
};

// The active lines (from the raster's first active line to its last) of `frame`, which holds the
// whole raster as stored. 4:2:2 chroma is brought to every pixel: a pixel without its own sample
// takes the mean of its neighbours' (rounded up at a half), the last one its left neighbour's, so
// taking every second sample again gives back the stored ones. 8-bit values go to 10 bits as the
// standards place them: 8-bit YCbCr and SMPTE-range RGB at the same level (n becomes 4n, so 235
// stays white at 940), CGR RGB and alpha over the whole range (n becomes 4n + n / 64, 255 white at
// 1023). False, with the reason, for a format it does not read or a frame too short for the raster.
bool ReadFrameStore(std::span<const std::byte> frame, const FrameStoreLayout& layout,
                    RgbRange rgbRange, ComponentPicture& picture, std::string& failure);

}  // namespace orvik::outputpath
