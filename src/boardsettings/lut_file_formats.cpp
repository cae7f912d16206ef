#include "boardsettings/lut_file_formats.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

#include "boardsettings/lut_file_survey.h"

namespace {

constexpr std::wstring_view kSystemLutExtension = L".lut";
constexpr std::size_t kMaxLutPathBytes = 249;  // the reader's path field, less its terminator
constexpr std::size_t kHeaderSearchLines = 100;

// The system's reader took any file whose first 100 lines hold its header, whatever the name: such
// a file, stored under another extension before other formats were read, still loads as it did.
// Only a regular file is looked into (a pipe would block the look).
bool HoldsSystemLutHeader(const std::filesystem::path& path) {
  constexpr std::string_view kHeader = "LUT: 3 1024";
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return false;
  std::ifstream in(path);
  std::array<char, 4096> line{};
  for (std::size_t n = 0; n < kHeaderSearchLines; ++n) {
    if (!in.getline(line.data(), static_cast<std::streamsize>(line.size()))) return false;
    if (std::string_view(line.data()).find(kHeader) != std::string_view::npos) return true;
  }
  return false;
}

// Why the system's reader refused a ".lut" file, in words.
std::string SystemLutRefusal(const std::string& file, std::int32_t result) {
  if (result == kLutFileCannotOpen) {
    std::error_code error;
    if (!std::filesystem::exists(file, error)) return file + ": no such file";
    std::ifstream probe(file);
    return file + ": cannot be opened for reading: " + std::strerror(errno);
  }
  if (file.size() > kMaxLutPathBytes) {
    return file + ": the path is " + std::to_string(file.size()) +
           " bytes; the .lut reader takes paths of at most " + std::to_string(kMaxLutPathBytes);
  }
  std::ifstream in(file);
  const LutFileSurvey survey = SurveyLUTStream(in);
  if (survey.overlongLine && !survey.headerLine) {
    return file + ", line " + std::to_string(*survey.overlongLine) +
           ": longer than 4095 characters; the reader stops there, before any \"LUT: 3 1024\" line";
  }
  if (survey.headerLine && survey.headerWithinSearch && survey.unrepresentable) {
    return file + ", line " + std::to_string(survey.unrepresentable->line) + " \"" +
           survey.unrepresentable->text + "\": " + survey.unrepresentable->what;
  }
  if (survey.headerLine && !survey.headerWithinSearch) {
    return file + ", line " + std::to_string(*survey.headerLine) +
           ": the \"LUT: 3 1024\" line is here, but it must be within the first " +
           std::to_string(kHeaderSearchLines) + " lines";
  }
  return file + ": no line holds \"LUT: 3 1024\" within the first " +
         std::to_string(kHeaderSearchLines) +
         " lines (a .lut file is that line and 3 x 1024 values)";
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

std::string LutFileRefusal(const std::string& file, const LutFileLoad& load) {
  return load.colour ? load.error : SystemLutRefusal(file, load.result);
}

std::string LutFileRefusal(const std::string& file) {
  auto first = std::make_unique<LutChannel>();
  auto second = std::make_unique<LutChannel>();
  auto third = std::make_unique<LutChannel>();
  const LutFileLoad load =
      LoadLutFileOfAnyFormat(std::filesystem::path(file).wstring(), *first, *third, *second);
  if (load.result == kLutFileOk) return {};
  return LutFileRefusal(file, load);
}
