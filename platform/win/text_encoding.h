// Conversions between the text encodings the Windows side uses: UTF-16 (the registry and records),
// wide strings of one code point per character (paths as the file dialog gives them), and UTF-8
// (what the files are opened and shown with on this system).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvik::win {

// UTF-16 to UTF-8; nothing for an unpaired surrogate.
std::optional<std::string> Utf8Of(std::u16string_view utf16);
// Code points to UTF-8; nothing for a value that is no code point (a surrogate, above 0x10FFFF).
std::optional<std::string> Utf8Of(std::wstring_view codePoints);
// Code points to UTF-16; nothing for a value that is no code point.
std::optional<std::u16string> Utf16Of(std::wstring_view codePoints);
// UTF-16 to one wide character per code point; a surrogate without its partner is kept as it is.
std::wstring WideOf(std::u16string_view utf16);

}  // namespace orvik::win
