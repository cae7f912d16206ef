// The analog output: composite/S-Video or one of several component signals of the primary format,
// and on the converter boards also of the second format. The list is the primary format family's
// entries, extended by the second format's family for the pairs a board can put out together.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "boardsettings/catalogue.h"

// Signal kinds, value 2 of an analog entry.
enum AnalogSignalKind : std::uint32_t {
  kAnalogComposite = 0,  // composite and S-Video
  kAnalogSMPTE = 1,
  kAnalogBetacam = 2,
  kAnalogRGB = 3,
  kAnalogXVGA = 4,
};

enum class AnalogFamily { k2K, k1080p, k1080i, k720p, k625, k525, kNone };

AnalogFamily AnalogFamilyOf(std::uint32_t formatCode) noexcept;

// An entry of a built list: text, analog output code, signal kind, NTSC-J flag.
struct AnalogOutputEntry {
  std::string text;
  std::uint32_t code = 0;
  std::uint32_t kind = 0;
  std::uint32_t ntscJ = 0;
  TextThreeValuesEntry View() const noexcept { return {text, code, kind, ntscJ}; }
};

// The list at a primary format code, with the second format code the board carries alongside
// (none: the base list). `catalogueBoardID` decides which pairs extend the list.
std::vector<AnalogOutputEntry> AnalogOutputList(std::uint32_t catalogueBoardID,
                                                std::uint32_t primaryCode,
                                                std::optional<std::uint32_t> secondCode);
// Index of the primary family's "Component SMPTE" entry (composite for 625); none without a family.
std::optional<std::uint32_t> DefaultAnalogOutputIndex(std::uint32_t primaryCode) noexcept;
// Index, in the primary family's block, of the entry of a signal kind (and NTSC-J variant).
std::optional<std::uint32_t> AnalogOutputIndexOfKind(std::uint32_t primaryCode, std::uint32_t kind,
                                                     bool ntscJ) noexcept;

inline constexpr TextThreeValuesEntry kNoAnalogOutput{"No Analog Output", 4, 0, 0};
inline constexpr TextThreeValuesEntry kAnalogNotAvailable{"Not Available", 4, 0, 0};
