// The packer the output engine fills each written frame-buffer format with, and the bytes a line of
// its pixels takes. Which formats are written is a column of the frame-buffer-format table.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "cardmodel/frame_buffer_formats.h"
#include "frame_conversion.h"

using FramePacker = std::int32_t (*)(std::span<std::uint8_t> staging, std::uint32_t offset,
                                     std::int32_t rowBytes, std::span<const std::uint8_t> image,
                                     std::int32_t pitch, std::int32_t width, std::int32_t height);

struct WrittenFormat {
  std::uint32_t frameBufferFormat;
  FramePacker pack;
  // A line takes lineBytesPerGroup bytes for every groupPixels pixels (a partial group rounds up).
  std::uint32_t lineBytesPerGroup;
  std::uint32_t groupPixels;
};

struct PackingShape {
  WrittenPacking packing;
  FramePacker pack;
  std::uint32_t lineBytesPerGroup;
  std::uint32_t groupPixels;
};

inline constexpr PackingShape kPackingShapes[] = {
    {WrittenPacking::Yuv10, PackYuv10, 16, 6},  // "v219": 10-bit CbYCr 4:2:2, 6 pixels in 4 words
    {WrittenPacking::Uyvy8, PackUyvy8, 4, 2},   // "2vuy": Cb, Y, Cr, Y bytes, 2 pixels in 4 bytes
    {WrittenPacking::Bgra8, PackBgra8, 4, 1},   // "bgrA": B, G, R, A bytes
    {WrittenPacking::Rgb10, PackRgb10, 4, 1},   // "10RG": 10-bit R, G, B in one word
};

// Null for a format the engine does not write.
inline const WrittenFormat* FindWrittenFormat(std::uint32_t frameBufferFormat) {
  static const std::array<WrittenFormat, kFrameBufferFormatFieldValues> kByFormat = [] {
    std::array<WrittenFormat, kFrameBufferFormatFieldValues> byFormat{};
    for (std::uint32_t format = 0; format < byFormat.size(); ++format) {
      const WrittenPacking packing = FrameBufferFormatFactsOf(format).written;
      for (const PackingShape& shape : kPackingShapes) {
        if (shape.packing == packing) {
          byFormat[format] = {format, shape.pack, shape.lineBytesPerGroup, shape.groupPixels};
        }
      }
    }
    return byFormat;
  }();
  if (frameBufferFormat >= kByFormat.size() || kByFormat[frameBufferFormat].pack == nullptr) {
    return nullptr;
  }
  return &kByFormat[frameBufferFormat];
}

// Bytes a line of `pixels` pixels takes in `format`.
constexpr std::uint64_t ActiveLineBytes(const WrittenFormat& format, std::uint32_t pixels) {
  return (std::uint64_t{pixels} * format.lineBytesPerGroup + format.groupPixels - 1) /
         format.groupPixels;
}
