#include "boardsettings/lut_file.h"

#include <climits>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "win/regular_file.h"
#include "win/text_encoding.h"

namespace {

constexpr std::string_view kLutHeader = "LUT: 3 1024";
constexpr int kHeaderSearchLines = 100;
// The reader takes lines of at most this many characters; a longer one fails the stream.
constexpr std::streamsize kMaxLineChars = 4095;
// The converted path and its terminator must fit the reader's path field.
constexpr std::size_t kMaxPathBytes = 250;

// One line of at most kMaxLineChars characters; none at end of file or once the stream has failed.
class LineReader {
 public:
  explicit LineReader(std::istream& in) : in_(in) {}
  std::optional<std::string_view> Next() {
    if (!in_.getline(line_.data(), static_cast<std::streamsize>(line_.size()))) return std::nullopt;
    return std::string_view(line_.data());
  }

 private:
  std::istream& in_;
  std::array<char, kMaxLineChars + 1> line_{};
};

// The C library's atoi: white space, an optional sign, decimal digits. A value beyond the int
// range, which atoi leaves undefined, is none: no table entry can hold it.
std::optional<std::int32_t> AsciiToInt(std::string_view text) {
  std::size_t i = 0;
  auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (i < text.size() && isSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + (text[i] - '0');
    if (magnitude > std::int64_t{INT_MAX} + 1) return std::nullopt;
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value > INT_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

// False when a value line holds a number beyond the int range (the values before it are stored).
bool ReadBlock(LineReader& lines, LutChannel& block) {
  for (auto& value : block) {
    const auto line = lines.Next();
    if (!line) {
      value = 0;
      continue;
    }
    const std::optional<std::int32_t> number = AsciiToInt(*line);
    if (!number) return false;
    value = *number;
  }
  return true;
}

// The card's LUT window reads each word most significant byte first.
std::uint32_t PackedWord(std::uint32_t even, std::uint32_t odd) {
  const std::uint32_t value = (odd << 22) + (even << 6);
  const std::array<std::uint8_t, 4> bytes{
      static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
      static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
  std::uint32_t word;
  std::memcpy(&word, bytes.data(), sizeof word);
  return word;
}

}  // namespace

// The path as UTF-8, the multibyte form file names take here; none when it does not fit.
std::optional<std::string> PathToMultibyte(std::wstring_view path) {
  // A path holds no NUL, and the file system takes no longer name.
  if (path.find(L'\0') != std::wstring_view::npos) return std::nullopt;
  std::optional<std::string> name = orvik::win::Utf8Of(path);
  if (!name || name->size() + 1 > kMaxPathBytes) return std::nullopt;
  return name;
}

std::int32_t LoadLUTStream(std::istream& in, LutChannel& first, LutChannel& third,
                           LutChannel& second, int entries) {
  LineReader lines(in);
  bool headerFound = false;
  for (int n = 0; n < kHeaderSearchLines && !headerFound; ++n) {
    const auto line = lines.Next();
    if (!line) break;
    headerFound = line->find(kLutHeader) != std::string_view::npos;
  }
  if (!headerFound || entries != kLutEntries) return kLutFileBad;
  if (!ReadBlock(lines, first) || !ReadBlock(lines, second) || !ReadBlock(lines, third)) {
    return kLutFileBad;
  }
  return kLutFileOk;
}

std::int32_t LoadLUTFile(std::wstring_view path, LutChannel& first, LutChannel& third,
                         LutChannel& second, int entries) {
  const auto name = PathToMultibyte(path);
  if (!name) return kLutFileBad;
  // A FIFO or a device named as the LUT would hold the reader forever.
  if (!orvik::win::RegularFileProblem(*name).empty()) return kLutFileCannotOpen;
  std::ifstream in(*name);
  if (!in.is_open()) return kLutFileCannotOpen;
  return LoadLUTStream(in, first, third, second, entries);
}

bool PackLUT(const LutChannel* a, const LutChannel* b, const LutChannel* c, LutImage& image) {
  const bool identity = a == nullptr || b == nullptr || c == nullptr;
  const std::array<const LutChannel*, 3> channels{a, b, c};
  for (std::size_t ch = 0; ch < channels.size(); ++ch) {
    auto entry = [&](std::size_t i) -> std::uint32_t {
      if (identity) return static_cast<std::uint32_t>(i);
      return static_cast<std::uint16_t>((*channels[ch])[i]);
    };
    for (std::size_t m = 0; m < 512; ++m) {
      image[ch * 512 + m] = PackedWord(entry(2 * m), entry(2 * m + 1));
    }
  }
  return true;
}
