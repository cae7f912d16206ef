// A test-pattern frame being built in host memory: lines × words-per-line 32-bit words in the
// channel's frame-buffer format, as the card will hold it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "card/raster_geometry.h"

class PatternFrame {
 public:
  PatternFrame(std::uint32_t standard, const RasterShape& shape)
      : standard_(standard),
        shape_(shape),
        words_(std::size_t{shape.lines} * shape.wordsPerLine, 0) {}

  std::uint32_t Standard() const noexcept { return standard_; }
  const RasterShape& Shape() const noexcept { return shape_; }
  bool StandardDefinition() const noexcept { return standard_ == 2 || standard_ == 3; }

  std::span<std::uint32_t> Line(std::uint32_t line) {
    return std::span(words_).subspan(std::size_t{line} * shape_.wordsPerLine, shape_.wordsPerLine);
  }
  // Copies `source` (one packed line) to lines first to last, as far as the frame reaches.
  void RepeatLine(std::span<const std::uint32_t> source, std::uint32_t first, std::uint32_t last) {
    for (std::uint32_t line = first; line <= last && line < shape_.lines; ++line) {
      const std::span<std::uint32_t> target = Line(line);
      std::copy_n(source.begin(), std::min(source.size(), target.size()), target.begin());
    }
  }
  std::span<std::byte> Bytes() noexcept { return std::as_writable_bytes(std::span(words_)); }

 private:
  std::uint32_t standard_;
  RasterShape shape_;
  std::vector<std::uint32_t> words_;
};
