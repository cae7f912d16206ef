/*
 * Reads a number in C-style automatic base and turns the last word of a chassis location text into
 * a slot number offset by 10.
 */
#include "driver/location_text.h"

namespace {

constexpr std::uint32_t kChassisSlotBase = 10;

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  // 99 is above every base, so any character that is neither a letter nor a digit ends the number.
  return 99;
}

}  // namespace

std::uint32_t ParseNumberAutoBase(std::string_view text) {
  std::uint32_t base = 10;
  // "0x" needs a hex digit after it: "0x1A" gives 26, but "0xg" falls to octal and stops at 'x',
  // giving 0; "012" gives 10.
  if (text.size() >= 3 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') &&
      DigitValue(text[2]) < 16) {
    base = 16;
    text.remove_prefix(2);
  } else if (!text.empty() && text[0] == '0') {
    base = 8;
  }
  std::uint32_t value = 0;
  for (char c : text) {
    const int digit = DigitValue(c);
    if (digit >= static_cast<int>(base)) break;
    // An overlong number wraps; a slot number never comes near that.
    value = value * base + static_cast<std::uint32_t>(digit);
  }
  return value;
}

std::optional<std::uint32_t> ChassisSlotNumber(std::string_view locationText) {
  if (locationText.find("Magma") == std::string_view::npos) return std::nullopt;
  const std::size_t lastBlank = locationText.rfind(' ');
  const std::string_view lastWord =
      lastBlank == std::string_view::npos ? locationText : locationText.substr(lastBlank + 1);
  return ParseNumberAutoBase(lastWord) + kChassisSlotBase;
}
