// Packing a component line into one line of a frame-buffer format the test patterns are drawn in:
// 10-bit YCbCr (0), 8-bit YCbCr (1), 8-bit BGRA (2) and 10-bit RGB (4).
#pragma once

#include <cstdint>
#include <span>

#include "testpattern/component_line.h"

// Formats 0, 1, 2 and 4.
bool IsPatternFrameBufferFormat(std::uint32_t format) noexcept;

// 32-bit words the packed `pixels` take in `format` (whole groups of six pixels in format 0); 0 for
// a format the patterns are not drawn in.
std::uint32_t PackedLineWords(std::uint32_t format, std::uint32_t pixels) noexcept;

// Packs the first `pixels` pixels of `line` into `packed`. The RGB formats use the SD matrix when
// `standardDefinition`, else the HD one. False, with `packed` untouched, for another format or
// when `packed` is shorter than PackedLineWords; pixels past the line pack as black.
bool PackComponentLine(const ComponentLine& line, std::uint32_t pixels, std::uint32_t format,
                       bool standardDefinition, std::span<std::uint32_t> packed);

// The reverse of format 0: the first `pixels` pixels of `packed` into `line`, as far as both reach.
void UnpackFormat0Line(std::span<const std::uint32_t> packed, std::uint32_t pixels,
                       ComponentLine& line);
