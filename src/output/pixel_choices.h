// The "Output 8-bit As" choices: each fixes the frame-buffer format written, its pixel code and
// the name the preferences page shows. Boards without RGB frame buffers offer the first two only.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "cardmodel/frame_buffer_formats.h"

struct PixelChoice {
  std::string_view name;
  std::uint32_t frameBufferFormat;
  std::uint32_t pixelCode;
};

// A pixel code is four characters stored in reading order in a little-endian 32-bit value.
constexpr std::uint32_t PixelCodeOf(std::string_view code) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[3])) << 24;
}

// A choice of a written format, its pixel code as the frame-buffer-format table records it.
constexpr PixelChoice ChoiceOf(std::string_view name, std::uint32_t frameBufferFormat) {
  return {name, frameBufferFormat,
          PixelCodeOf(FrameBufferFormatFactsOf(frameBufferFormat).pixelCode)};
}

inline constexpr std::array<PixelChoice, 4> kPixelChoices{{
    ChoiceOf("8-bit YUV 4:2:2", kFbf8BitYCbCrUYVY),
    ChoiceOf("10-bit YUV 4:2:2", kFbf10BitYCbCr),
    ChoiceOf("8-bit RGBA 4:4:4:4", kFbf8BitARGB),
    ChoiceOf("10-bit RGB 4:4:4", kFbf10BitRGB),
}};
static_assert(
    [] {
      for (const PixelChoice& choice : kPixelChoices) {
        if (!IsWrittenFrameBufferFormat(choice.frameBufferFormat)) return false;
      }
      return true;
    }(),
    "every pixel choice is a format the engine writes");
inline constexpr std::string_view kUnknownChoiceName = "Unknown";
inline constexpr int kDefaultPixelChoice = 2;

inline constexpr std::array<std::string_view, 4> kMatrixNames{"601 SMPTE", "601 CGR", "709 SMPTE",
                                                              "709 CGR"};

// Boards without RGB frame buffers offer the two YUV choices only.
constexpr int PixelChoicesOffered(bool rgbFrameBuffers) {
  return rgbFrameBuffers ? static_cast<int>(kPixelChoices.size()) : 2;
}
