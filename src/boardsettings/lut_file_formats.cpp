#include "boardsettings/lut_file_formats.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

constexpr std::wstring_view kSystemLutExtension = L".lut";

// The wide path (one character per code point) as the UTF-8 file name OpenColorIO opens.
std::string Utf8PathOf(std::wstring_view path) {
  std::string out;
  for (const wchar_t wc : path) {
    const auto cp = static_cast<std::uint32_t>(wc);
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | ((cp >> 18) & 0x07)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

// The system's reader took any file whose first 100 lines hold its header, whatever the name: such
// a file, stored under another extension before other formats were read, still loads as it did.
// Only a regular file is looked into (a pipe would block the look).
bool HoldsSystemLutHeader(const std::filesystem::path& path) {
  constexpr std::string_view kHeader = "LUT: 3 1024";
  constexpr int kHeaderSearchLines = 100;
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return false;
  std::ifstream in(path);
  std::array<char, 4096> line{};
  for (int n = 0; n < kHeaderSearchLines; ++n) {
    if (!in.getline(line.data(), static_cast<std::streamsize>(line.size()))) return false;
    if (std::string_view(line.data()).find(kHeader) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

bool IsSystemLutFile(std::wstring_view path) {
  if (path.size() < kSystemLutExtension.size()) return false;
  const std::wstring_view extension = path.substr(path.size() - kSystemLutExtension.size());
  auto lowerAscii = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c; };
  return std::equal(extension.begin(), extension.end(), kSystemLutExtension.begin(),
                    [&](wchar_t a, wchar_t b) { return lowerAscii(a) == b; });
}

LutFileLoad LoadLutFileOfAnyFormat(std::wstring_view path, LutChannel& first, LutChannel& third,
                                   LutChannel& second, ChannelMixing mixing) {
  LutFileLoad load;
  if (IsSystemLutFile(path)) {
    load.result = LoadLUTFile(path, first, third, second, kLutEntries);
    return load;
  }
  // A path with a NUL in it names no file; OpenColorIO would read only up to the NUL.
  if (path.find(L'\0') != std::wstring_view::npos) {
    load.result = kLutFileBad;
    load.error = "the path holds a NUL character";
    return load;
  }
  const std::filesystem::path file(Utf8PathOf(path));
  if (HoldsSystemLutHeader(file)) {
    load.result = LoadLUTFile(path, first, third, second, kLutEntries);
    return load;
  }
  const ColourLutReading reading = ReadColourLutFile(file, mixing);
  load.result = reading.result;
  load.colour = reading.description;
  load.error = reading.error;
  if (reading.result == kLutFileOk) {
    first = reading.blocks[0];
    second = reading.blocks[1];
    third = reading.blocks[2];
  }
  return load;
}
