// The frame-buffer formats the output engine writes, with the packer that fills each and the bytes
// a line of its pixels takes: one row per format, looked up by number.
#pragma once

#include <cstdint>
#include <span>

#include "frame_conversion.h"

using FramePacker = int32_t (*)(std::span<uint8_t> staging, uint32_t offset, int32_t rowBytes,
                                std::span<const uint8_t> image, int32_t pitch, int32_t width,
                                int32_t height);

struct WrittenFormat {
  std::uint32_t frameBufferFormat;
  FramePacker pack;
  // A line takes lineBytesPerGroup bytes for every groupPixels pixels (a partial group rounds up).
  std::uint32_t lineBytesPerGroup;
  std::uint32_t groupPixels;
};

inline constexpr WrittenFormat kWrittenFormats[] = {
    {0, PackYuv10, 16, 6},  // "v219": 10-bit CbYCr 4:2:2, 6 pixels in 4 words
    {1, PackUyvy8, 4, 2},   // "2vuy": Cb, Y, Cr, Y bytes, 2 pixels in 4 bytes
    {2, PackBgra8, 4, 1},   // "bgrA": B, G, R, A bytes
    {4, PackRgb10, 4, 1},   // "10RG": 10-bit R, G, B in one word
};

// Null for a format the engine does not write.
constexpr const WrittenFormat* FindWrittenFormat(std::uint32_t frameBufferFormat) {
  for (const WrittenFormat& format : kWrittenFormats) {
    if (format.frameBufferFormat == frameBufferFormat) return &format;
  }
  return nullptr;
}

// Bytes a line of `pixels` pixels takes in `format`.
constexpr std::uint64_t ActiveLineBytes(const WrittenFormat& format, std::uint32_t pixels) {
  return (std::uint64_t{pixels} * format.lineBytesPerGroup + format.groupPixels - 1) /
         format.groupPixels;
}
