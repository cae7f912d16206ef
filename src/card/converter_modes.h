// Converter modes: register 131 carries the converter's two selections and two flags, and the
// boards with more than one FPGA configuration need a particular bit-file for each mode.
#pragma once

#include <cstdint>
#include <optional>

#include "card/register_write_list.h"

// Fields of converter register 131.
inline constexpr std::uint32_t kConverterRegister = 131;
inline constexpr RegisterField kConverterSelectionA{kConverterRegister, 0x7, 0};
inline constexpr RegisterField kConverterBits4to5{kConverterRegister, 0x30, 4};
inline constexpr RegisterField kConverterFlagA{kConverterRegister, 0x40, 6};
inline constexpr RegisterField kConverterBits8to10{kConverterRegister, 0x700, 8};
inline constexpr RegisterField kConverterSelectionB{kConverterRegister, 0x7000, 12};
inline constexpr RegisterField kConverterFlagB{kConverterRegister, 0x8000, 15};
inline constexpr RegisterField kConverterBits20to22{kConverterRegister, 0x700000, 20};

inline constexpr std::uint32_t kConverterModeCount = 30;
// What GetConverterMode answers for selections that form no mode.
inline constexpr std::uint32_t kNoConverterMode = 30;

struct ConverterModeRow {
  std::uint32_t selectionA;
  std::uint32_t selectionB;
  std::uint32_t flagA;
  std::uint32_t flagB;
  std::uint32_t bitfileOf10174700;  // 0: that board cannot run the mode
  std::uint32_t bitfileOf10196500;  // also TARSA C2's, renumbered by BitfileOf10224000
};

std::optional<ConverterModeRow> ConverterMode(std::uint32_t mode);

// TARSA C2 carries the TARSA B1 bit-files under other numbers (9-12 become 17-20).
std::uint32_t BitfileOf10224000(std::uint32_t bitfileOf10196500);

// The mode the two selections read back as (flags are not read back); kNoConverterMode when the
// pair forms no mode; empty when selection A is out of the converter's range (4 and up).
std::optional<std::uint32_t> ConverterModeFromSelections(std::uint32_t selectionA,
                                                         std::uint32_t selectionB);
