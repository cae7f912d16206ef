// The LUT file name in a card output's record and its conversions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "preview_settings.h"
#include "win/text_encoding.h"

// The record's LUT file name up to its terminator, or the whole field when it has none.
std::u16string StoredLutName(const TarsaPreviewSettings& record);
// False (nothing stored) when the name and its terminator do not fit the field.
bool StoreLutName(TarsaPreviewSettings& record, std::u16string_view name);
// The stored name as 8-bit text, and the dialog's path as the stored UTF-16.
using orvik::win::Utf16Of;
using orvik::win::Utf8Of;
// The stored name as a wide path, one wide character per code point.
inline std::wstring WidePathOf(std::u16string_view utf16) { return orvik::win::WideOf(utf16); }

// The name stored when no LUT file is in use.
inline constexpr std::u16string_view kNoLutName = u"None";
