// The LUT file name in a card output's record: UTF-16 in a fixed field that need not hold its
// terminator, shown as 8-bit text and opened as a wide path.
#include "lut_file_name.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

// The record's LUT file name up to its terminator, or the whole field when it has none.
std::u16string StoredLutName(const TarsaPreviewSettings& record) {
  std::array<char16_t, kLutFileNameChars> units{};
  std::memcpy(
      units.data(),
      reinterpret_cast<const std::byte*>(&record) + offsetof(TarsaPreviewSettings, lutFileName),
      sizeof units);
  const auto end = std::find(units.begin(), units.end(), u'\0');
  return {units.begin(), end};
}

// False (nothing stored) when the name and its terminator do not fit the field.
bool StoreLutName(TarsaPreviewSettings& record, std::u16string_view name) {
  if (name.size() >= kLutFileNameChars) return false;
  std::array<char16_t, kLutFileNameChars> units{};
  std::copy(name.begin(), name.end(), units.begin());
  std::memcpy(reinterpret_cast<std::byte*>(&record) + offsetof(TarsaPreviewSettings, lutFileName),
              units.data(), sizeof units);
  return true;
}
