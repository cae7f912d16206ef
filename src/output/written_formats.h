// The frame-buffer formats the output engine fills, as the frame-buffer-format table states them,
// and the bytes a line of their pixels takes.
#pragma once

#include <cstdint>

#include "cardmodel/frame_buffer_formats.h"

struct WrittenFormat {
  std::uint32_t frameBufferFormat;
  RowLayout layout;
};

// Null for a format the engine does not write.
inline const WrittenFormat* FindWrittenFormat(std::uint32_t frameBufferFormat) {
  static const auto kByFormat = [] {
    std::array<WrittenFormat, kFrameBufferFormatFieldValues> byFormat{};
    for (std::uint32_t format = 0; format < byFormat.size(); ++format) {
      byFormat[format] = {format, FrameBufferFormatFactsOf(format).layout};
    }
    return byFormat;
  }();
  if (!IsWrittenFrameBufferFormat(frameBufferFormat)) return nullptr;
  return &kByFormat[frameBufferFormat];
}

// Bytes a line of `pixels` pixels takes in `format` (a partial group rounds up).
constexpr std::uint64_t ActiveLineBytes(const WrittenFormat& format, std::uint32_t pixels) {
  return LayoutRowBytes(format.layout, pixels);
}
