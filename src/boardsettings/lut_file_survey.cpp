/*
 * Reads a ".lut" stream once, in two loops that share one line buffer. The first looks for the
 * header line up to 100000 lines and records whether it fell within the first 100. The second
 * reads up to 3072 value lines behind the header and checks each with Oddity. Either loop stops at
 * the stream's end or at the first line longer than 4095 characters, and records that line's
 * number. Every oddity is counted, only the first five are kept, and the first value beyond the
 * int range is also kept on its own.
 */
#include "boardsettings/lut_file_survey.h"

#include <array>
#include <string_view>

namespace {

constexpr std::string_view kLutHeader = "LUT: 3 1024";
constexpr std::size_t kHeaderSearchLines = 100;
// Beyond the reader's search the header is still looked for, to say where it is; not for ever.
constexpr std::size_t kHeaderReportLines = 100000;
constexpr std::size_t kLineChars = 4095;
constexpr std::size_t kOdditiesKept = 5;
constexpr std::size_t kShownChars = 40;
constexpr std::int64_t kTopCode = 1023;
constexpr std::int64_t kLargestMagnitude = 2147483647;  // of an int; one more below zero
constexpr std::string_view kBeyondInt =
    "beyond the range of an int (-2147483648 to 2147483647), which no table entry can hold";

enum class LineRead { Line, End, Overlong };

// One line as the reader takes it: at most 4095 characters.
LineRead NextLine(std::istream& in, std::array<char, kLineChars + 1>& buffer) {
  if (in.getline(buffer.data(), static_cast<std::streamsize>(buffer.size()))) return LineRead::Line;
  // A line longer than 4095 characters fails once 4095 have been taken, so a gcount of 4095 marks
  // it; a failed read that took fewer is the end.
  return in.gcount() == static_cast<std::streamsize>(kLineChars) ? LineRead::Overlong
                                                                 : LineRead::End;
}

std::string Shown(std::string_view line) {
  std::string out;
  for (const char c : line.substr(0, kShownChars)) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes outside printable ASCII show as '?', so a binary file's bytes cannot break the
    // message.
    out.push_back(byte >= 0x20 && byte < 0x7F ? c : '?');
  }
  if (line.size() > kShownChars) out += "...";
  return out;
}

// What is odd about a value line, read like atoi; nothing for a plain code 0-1023.
std::optional<std::string> Oddity(std::string_view line) {
  auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  std::size_t i = 0;
  while (i < line.size() && isSpace(line[i])) ++i;
  bool negative = false;
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
  const std::size_t digitsStart = i;
  std::int64_t magnitude = 0;
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
    // Digits stop adding once past the int limit, so the int64 cannot overflow: "99999999999"
    // stops at 9999999999, which is still past the limit.
    if (magnitude <= kLargestMagnitude) magnitude = magnitude * 10 + (line[i] - '0');
  }
  if (i == digitsStart) return "not a number; read as 0";
  // A minus sign allows one more, so -2147483648 passes and 2147483648 does not.
  if (magnitude > kLargestMagnitude + (negative ? 1 : 0)) return std::string(kBeyondInt);
  while (i < line.size() && isSpace(line[i])) ++i;
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value < 0 || value > kTopCode) {
    return "outside the 10-bit codes 0-1023; the board takes the value's low 16 bits";
  }
  // Text after the number is reported only for an in-range value: "5x" is read as 5.
  if (i < line.size()) return "text after the number; read as " + std::to_string(value);
  return std::nullopt;
}

}  // namespace

LutFileSurvey SurveyLUTStream(std::istream& in) {
  LutFileSurvey survey;
  std::array<char, kLineChars + 1> buffer{};
  std::size_t line = 0;
  while (!survey.headerLine && line < kHeaderReportLines) {
    const LineRead read = NextLine(in, buffer);
    ++line;
    if (read == LineRead::Overlong) {
      survey.overlongLine = line;
      return survey;
    }
    if (read == LineRead::End) return survey;
    // The header may sit anywhere within its line.
    if (std::string_view(buffer.data()).find(kLutHeader) != std::string_view::npos) {
      survey.headerLine = line;
      survey.headerWithinSearch = line <= kHeaderSearchLines;
    }
  }
  // Without a header no value line is looked at.
  if (!survey.headerLine) return survey;
  while (survey.valueLines < kLutFileValues) {
    const LineRead read = NextLine(in, buffer);
    ++line;
    if (read == LineRead::Overlong) {
      survey.overlongLine = line;
      break;
    }
    if (read == LineRead::End) break;
    ++survey.valueLines;
    const std::string_view text(buffer.data());
    if (const auto what = Oddity(text)) {
      // Matched by the message text, because Oddity answers only words.
      if (*what == kBeyondInt && !survey.unrepresentable) {
        survey.unrepresentable = LutValueOddity{line, Shown(text), *what};
      }
      ++survey.oddityCount;
      if (survey.oddities.size() < kOdditiesKept) {
        survey.oddities.push_back({line, Shown(text), *what});
      }
    }
  }
  return survey;
}
