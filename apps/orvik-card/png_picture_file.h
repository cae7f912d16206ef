// Writing a monitor picture as a PNG file. The writer is OpenImageIO, which pulls a few hundred
// shared libraries in with it; it lives in a module next to the orvik-card binary that is loaded
// only when a picture is written, so that every other command starts as fast as before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "monitor_picture.h"

// The module's one entry point: writes `height` rows of `width` R, G, B bytes as an 8-bit RGB PNG.
// Answers 0 on success, otherwise non-zero with a NUL-terminated reason in `error`.
using OrvikWriteRgbPngFunction = int (*)(const char* path, std::uint32_t width,
                                         std::uint32_t height, const std::uint8_t* rgb, char* error,
                                         std::size_t errorBytes);
inline constexpr const char* kWriteRgbPngSymbol = "orvik_write_rgb8_png";

namespace orvik::cli {

// Empty on success, otherwise why the file could not be written.
std::string WritePngPicture(const std::string& path, const MonitorPicture& picture);

}  // namespace orvik::cli
