// Colour look-up tables: the ".lut" text file a user imports, and the 6144-byte image that the
// card's LUT register window takes.
#pragma once

#include <array>
#include <cstdint>
#include <istream>
#include <optional>
#include <span>
#include <string>
#include <string_view>

using LutChannel = std::array<std::int32_t, 1024>;
using LutImage = std::array<std::uint32_t, 1536>;

inline constexpr int kLutEntries = 1024;
inline constexpr std::int32_t kLutFileOk = 0;
inline constexpr std::int32_t kLutFileBad = -2;
inline constexpr std::int32_t kLutFileCannotOpen = 100005;

// The path as UTF-8, the multibyte form file names take here; none when it holds a NUL, a lone
// surrogate or a value past U+10FFFF.
std::optional<std::string> PathToMultibyte(std::wstring_view path);

// Reads the three 1024-value blocks behind the "LUT: 3 1024" header line. Note the order of the
// channel parameters: block 0 goes to `first`, block 1 to `second` (the last parameter) and
// block 2 to `third` (the middle one). Answers 0, -2 (path too long, no header within the first
// 100 lines, entries other than 1024, a value line whose number is beyond the int range) or
// 100005 (the file cannot be opened).
std::int32_t LoadLUTFile(std::wstring_view path, LutChannel& first, LutChannel& third,
                         LutChannel& second, int entries);
// The same reading from an open stream (the file behind LoadLUTFile once it is open).
std::int32_t LoadLUTStream(std::istream& in, LutChannel& first, LutChannel& third,
                           LutChannel& second, int entries);

// Packs three channels into the hardware image: word m of a channel holds entries 2m and 2m+1 as
// (e[2m+1] << 22) + (e[2m] << 6), stored most significant byte first. Any null channel makes all
// three the identity ramp. Always true.
bool PackLUT(const LutChannel* a, const LutChannel* b, const LutChannel* c, LutImage& image);
