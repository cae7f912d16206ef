#include "boardsettings/lut_file_formats.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

constexpr std::wstring_view kSystemLutExtension = L".lut";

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
  // A path with a NUL in it names no file (OpenColorIO would read only up to the NUL), and one
  // that is no valid text names none either.
  const std::optional<std::string> name = PathToMultibyte(path);
  if (!name) {
    load.result = kLutFileBad;
    load.error = "the path holds a NUL character or is not valid text";
    return load;
  }
  const std::filesystem::path file(*name);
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
