/*
 * Holds the table of the 30 converter modes, each giving the register-131 selections and flags and
 * the bit-file each board kind needs. ConverterMode and BitfileOf10224000 serve writing a mode,
 * and ConverterModeFromSelections maps selections read back to a mode without looking at the
 * flags.
 */
#include "card/converter_modes.h"

#include <array>

namespace {

// selection A, selection B, flag A, flag B, bit-file on SELKA X1, bit-file on TARSA B1
constexpr std::array<ConverterModeRow, kConverterModeCount> kConverterModes = {{
    {0, 2, 0, 0, 3, 9},   // 0
    {0, 3, 0, 0, 3, 9},   // 1
    {1, 2, 0, 0, 3, 9},   // 2
    {1, 3, 0, 0, 3, 9},   // 3
    {2, 0, 0, 0, 4, 10},  // 4
    {2, 1, 0, 0, 4, 10},  // 5
    {3, 0, 0, 0, 4, 10},  // 6
    {3, 1, 0, 0, 4, 10},  // 7
    {1, 0, 0, 0, 0, 12},  // 8
    {1, 0, 0, 0, 0, 12},  // 9
    {1, 0, 0, 0, 0, 12},  // 10
    {0, 2, 0, 0, 0, 9},   // 11
    {0, 2, 1, 0, 0, 9},   // 12
    {0, 2, 0, 0, 0, 9},   // 13
    {0, 2, 0, 0, 0, 9},   // 14
    {0, 2, 1, 0, 0, 9},   // 15
    {0, 2, 0, 0, 0, 9},   // 16
    {0, 1, 0, 0, 0, 11},  // 17
    {0, 1, 0, 0, 0, 11},  // 18
    {0, 1, 0, 0, 0, 11},  // 19
    {0, 1, 0, 0, 0, 11},  // 20
    {1, 0, 0, 0, 0, 12},  // 21
    {2, 0, 0, 0, 4, 10},  // 22
    {2, 2, 0, 0, 3, 9},   // 23
    {3, 3, 0, 0, 3, 9},   // 24
    {2, 2, 0, 1, 3, 9},   // 25
    {3, 3, 0, 1, 3, 9},   // 26
    {0, 0, 0, 1, 0, 0},   // 27
    {0, 0, 0, 1, 0, 0},   // 28
    {0, 0, 0, 1, 0, 0},   // 29
}};

}  // namespace

// Modes 30 and up have no row, kNoConverterMode among them.
std::optional<ConverterModeRow> ConverterMode(std::uint32_t mode) {
  if (mode >= kConverterModes.size()) return std::nullopt;
  return kConverterModes[mode];
}

// Only bit-files 9 to 12 move, by 8: 9 gives 17 and 12 gives 20, while 0, 3 and 4 pass unchanged.
std::uint32_t BitfileOf10224000(std::uint32_t bitfileOf10196500) {
  return bitfileOf10196500 >= 9 && bitfileOf10196500 <= 12 ? bitfileOf10196500 + 8
                                                           : bitfileOf10196500;
}

std::optional<std::uint32_t> ConverterModeFromSelections(std::uint32_t selectionA,
                                                         std::uint32_t selectionB) {
  struct Pair {
    std::uint32_t a, b, mode;
  };
  // Each pair appears once, so modes sharing a pair read back as the one listed: modes 11 to 16
  // all set selections 0 and 2 and read back as mode 0.
  constexpr std::array kReadBack = {
      Pair{0, 2, 0}, Pair{0, 3, 1},  Pair{1, 2, 2}, Pair{1, 3, 3}, Pair{2, 0, 4},
      Pair{2, 1, 5}, Pair{2, 2, 23}, Pair{3, 0, 6}, Pair{3, 1, 7}, Pair{3, 3, 24},
  };
  if (selectionA >= 4) return std::nullopt;
  for (const Pair& p : kReadBack)
    if (p.a == selectionA && p.b == selectionB) return p.mode;
  // A pair in range but not listed, such as 0 and 0 of modes 27 to 29, gives kNoConverterMode
  // rather than empty.
  return kNoConverterMode;
}
