// Which family of output catalogues a board uses. The SDI, converter and input catalogues all split
// the boards the same way: the keyer boards, the converter board, the HDMI board without keyer, the
// dual-link boards, the SD-only board and everything else.
#pragma once

#include <cstdint>

enum class OutputBoardGroup {
  kKeyer,          // 0x10174700, 0x10196500, 0x10266400
  kConverter,      // 0x10184500
  kBoard10280300,  // HDMI output, converter on the input side only
  kDualLink,       // 0x10128600, 0x10148300, 0x10152100, 0x10156100, 0x10160100, 0x10160200
  kBoard10183400,  // SD only, analog inputs
  kOther,
};

// Group of a board ID as ResolveBoardID gives it for the catalogues.
OutputBoardGroup OutputBoardGroupOf(std::uint32_t catalogueBoardID) noexcept;

// The boards whose second connector is HDMI; keyed on the board's own ID, not a resolved one.
bool BoardHasHDMIOutput(std::uint32_t boardID) noexcept;

// Format codes of the two SD standards; every other catalogued code is HD.
inline constexpr std::uint32_t kFormat525 = 32;
inline constexpr std::uint32_t kFormat625 = 33;
constexpr bool IsSDFormat(std::uint32_t formatCode) noexcept {
  return formatCode == kFormat525 || formatCode == kFormat625;
}
// 1080-line progressive at 50, 59.94 and 60: these leave the keyer boards only dual-link out.
constexpr bool IsDualLinkOnlyFormat(std::uint32_t formatCode) noexcept {
  return formatCode >= 18 && formatCode <= 20;
}
