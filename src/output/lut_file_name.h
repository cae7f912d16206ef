// The LUT file name in a card output's record and its conversions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "preview_settings.h"

// The record's LUT file name up to its terminator, or the whole field when it has none.
std::u16string StoredLutName(const TarsaPreviewSettings& record);
// False (nothing stored) when the name and its terminator do not fit the field.
bool StoreLutName(TarsaPreviewSettings& record, std::u16string_view name);
// UTF-16 to UTF-8; nothing for an unpaired surrogate.
std::optional<std::string> Utf8Of(std::u16string_view utf16);
// A path as the dialog gives it (one wide character per code point) in UTF-16; nothing for a
// value that is no code point.
std::optional<std::u16string> Utf16Of(std::wstring_view wide);
// UTF-16 as a wide path, one wide character per code point; a surrogate without its partner is
// kept as it is.
std::wstring WidePathOf(std::u16string_view utf16);

// The name stored when no LUT file is in use.
inline constexpr std::u16string_view kNoLutName = u"None";
