// The frame counter's digits: a 5 × 7 dot font, one row a byte, the leftmost dot in bit 4. Drawn
// large, it needs no font file and reads the same on every machine.
#pragma once

#include <array>
#include <cstdint>

namespace orvik::host {

inline constexpr int kGlyphColumns = 5;
inline constexpr int kGlyphRows = 7;

using Glyph = std::array<std::uint8_t, kGlyphRows>;

inline constexpr std::array<Glyph, 10> kDigitGlyphs{{
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E},  // 0
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},  // 1
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F},  // 2
    {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},  // 3
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02},  // 4
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},  // 5
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E},  // 6
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},  // 7
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E},  // 8
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},  // 9
}};

// True when the dot at (column, row) of `digit` is lit; false outside the glyph or for a non-digit.
constexpr bool DigitDot(int digit, int column, int row) {
  if (digit < 0 || digit > 9 || column < 0 || column >= kGlyphColumns || row < 0 ||
      row >= kGlyphRows) {
    return false;
  }
  return ((kDigitGlyphs[static_cast<std::size_t>(digit)][static_cast<std::size_t>(row)] >>
           (kGlyphColumns - 1 - column)) &
          1U) != 0;
}

}  // namespace orvik::host
