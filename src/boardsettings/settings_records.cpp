/*
 * Writes texts into the packed records' fixed text fields and reads them back as views.
 */
#include "boardsettings/settings_records.h"

#include <algorithm>
#include <cstring>

void CopyText(std::span<char> field, std::string_view text) {
  if (field.empty()) return;
  // One byte stays for the NUL: 40 characters into a 32-byte field keep 31.
  const std::size_t length = std::min(text.size(), field.size() - 1);
  std::copy_n(text.data(), length, field.data());
  std::fill(field.begin() + static_cast<std::ptrdiff_t>(length), field.end(), '\0');
}

std::string_view TextOf(std::span<const char> field) {
  const auto end = std::find(field.begin(), field.end(), '\0');
  return {field.data(), static_cast<std::size_t>(end - field.begin())};
}
