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
  std::memcpy(units.data(), reinterpret_cast<const std::byte*>(&record) +
                                offsetof(TarsaPreviewSettings, lutFileName),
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

// UTF-16 to UTF-8; nothing for an unpaired surrogate.
std::optional<std::string> Utf8Of(std::u16string_view utf16) {
  std::string out;
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t code = utf16[i];
    if (code >= 0xD800 && code <= 0xDBFF) {
      if (i + 1 >= utf16.size() || utf16[i + 1] < 0xDC00 || utf16[i + 1] > 0xDFFF) return {};
      code = 0x10000 + ((code - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    } else if (code >= 0xDC00 && code <= 0xDFFF) {
      return {};
    }
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (code >> 18)));
      out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return out;
}

// A path as the dialog gives it (one wide character per code point) in UTF-16; nothing for a
// value that is no code point.
std::optional<std::u16string> Utf16Of(std::wstring_view wide) {
  std::u16string out;
  for (const wchar_t unit : wide) {
    const auto code = static_cast<char32_t>(unit);
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
    if (code < 0x10000) {
      out.push_back(static_cast<char16_t>(code));
    } else {
      out.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    }
  }
  return out;
}

std::wstring WidePathOf(std::u16string_view units) {
  std::wstring path;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t unit = units[i];
    const bool highSurrogate = unit >= 0xD800 && unit <= 0xDBFF;
    if (highSurrogate && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      const char32_t low = units[++i];
      path.push_back(static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)));
    } else {
      path.push_back(static_cast<wchar_t>(unit));
    }
  }
  return path;
}

