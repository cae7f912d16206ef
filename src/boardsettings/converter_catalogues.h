// The second format a converter board can carry besides the primary one: the converter format
// (whose entries say on which side of the card the converter sits: " (I)" turns an input of that
// format into the primary, " (O)" turns the primary output into that format), the secondary output
// format, and the convert mode that fits the picture when the aspect changes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "boardsettings/catalogue.h"

// What a converter or secondary entry reads when the board offers nothing there. Its value is the
// format code the converter is left at.
inline constexpr TextValueEntry kSecondFormatNotAvailable{"Not Available", 2};
inline constexpr TextThreeValuesEntry kConvertModeNotAvailable{"Not Available", 0, 0, 0};
// A keyer board whose second format needs no fitting offers this for every convert-mode index.
inline constexpr TextThreeValuesEntry kConvertModeNone{"None", 0, 0, 0};

// The board's converter entries at a primary format code, before the converter flags are looked at
// (a board without a converter describes every index as kSecondFormatNotAvailable instead).
std::span<const TextValueEntry> ConverterFormatList(std::uint32_t catalogueBoardID,
                                                    std::uint32_t primaryCode) noexcept;
std::span<const TextValueEntry> SecondaryFormatList(std::uint32_t catalogueBoardID,
                                                    std::uint32_t primaryCode) noexcept;
// The default choices (always index 0) of the default-settings fill.
TextValueEntry DefaultConverterFormat(std::uint32_t catalogueBoardID,
                                      std::uint32_t primaryCode) noexcept;
TextValueEntry DefaultSecondaryFormat(std::uint32_t catalogueBoardID,
                                      std::uint32_t primaryCode) noexcept;

// An entry whose converter turns an input of its format into the primary format.
bool IsInputSideConverterEntry(std::string_view text) noexcept;

enum class ConvertModeList {
  kNone,  // nothing to fit: count 0
  kUpConversion,
  kDownConversion,
  kSDAspect,
  kUndescribed,  // boards without keyer or converter: three indices, none describable
};

// The current choices that decide which convert-mode list applies.
struct SecondFormatChoice {
  std::uint32_t catalogueBoardID = 0;
  std::uint32_t primaryCode = 0;
  std::uint32_t converterFormatIndex = 0;
  std::uint32_t secondaryFormatIndex = 0;
  bool hasConverter = false;
};

ConvertModeList ConvertModeListFor(const SecondFormatChoice& choice) noexcept;
std::span<const TextThreeValuesEntry> ConvertModeEntries(ConvertModeList list) noexcept;
// How many indices GetNumConvertModes offers for the list.
std::uint32_t ConvertModeCount(ConvertModeList list) noexcept;
