/*
 * Converts text between UTF-16, strings of one wide character per code point, and UTF-8 by
 * decoding each unit to a code point and re-encoding it. The three converters that return an
 * optional stop at the first invalid unit and return nothing, never a partial string, while WideOf
 * passes stray surrogates through. All of them share the surrogate tests and the UTF-8 encoder
 * below.
 */
#include "win/text_encoding.h"

#include <cstddef>

namespace orvik::win {

namespace {

constexpr char32_t kLastCodePoint = 0x10FFFF;

constexpr bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
constexpr bool IsCodePoint(char32_t code) {
  return code <= kLastCodePoint && !IsHighSurrogate(code) && !IsLowSurrogate(code);
}

void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    // Two bytes below 0x800: for example 0xE9 gives 0xC0|(0xE9>>6) = 0xC3, then 0x80|(0xE9&0x3F) =
    // 0xA9.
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

}  // namespace

std::optional<std::string> Utf8Of(std::u16string_view utf16) {
  std::string out;
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t code = utf16[i];
    if (IsHighSurrogate(code)) {
      if (i + 1 >= utf16.size() || !IsLowSurrogate(utf16[i + 1])) return std::nullopt;
      // For example 0xD83D, 0xDE00 gives 0x10000 + (0x3D<<10) + 0x200 = 0x1F600. The ++i skips the
      // low half that is already used.
      code = 0x10000 + ((code - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    } else if (IsLowSurrogate(code)) {
      return std::nullopt;
    }
    AppendUtf8(out, code);
  }
  return out;
}

std::optional<std::string> Utf8Of(std::wstring_view codePoints) {
  std::string out;
  for (const wchar_t unit : codePoints) {
    const auto code = static_cast<char32_t>(unit);
    if (!IsCodePoint(code)) return std::nullopt;
    AppendUtf8(out, code);
  }
  return out;
}

std::optional<std::u16string> Utf16Of(std::wstring_view codePoints) {
  std::u16string out;
  for (const wchar_t unit : codePoints) {
    const auto code = static_cast<char32_t>(unit);
    if (!IsCodePoint(code)) return std::nullopt;
    if (code < 0x10000) {
      out.push_back(static_cast<char16_t>(code));
    } else {
      // For example 0x1F600 leaves 0xF600 after 0x10000 is subtracted, which gives the pair
      // 0xD83D, 0xDE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    }
  }
  return out;
}

std::wstring WideOf(std::u16string_view utf16) {
  std::wstring wide;
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    const char32_t unit = utf16[i];
    // Only a high unit directly followed by a low one is joined. Any other surrogate is copied as
    // its own value.
    if (IsHighSurrogate(unit) && i + 1 < utf16.size() && IsLowSurrogate(utf16[i + 1])) {
      const char32_t low = utf16[++i];
      wide.push_back(static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)));
    } else {
      wide.push_back(static_cast<wchar_t>(unit));
    }
  }
  return wide;
}

}  // namespace orvik::win
