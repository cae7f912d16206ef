#include "boardsettings/lut_file_values.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kShownChars = 24;
constexpr std::size_t kChannels = 3;
constexpr std::array<const char*, kChannels> kChannelNames{"red", "green", "blue"};

// A word of the file as a user wrote it, short enough to quote.
std::string Excerpt(std::string_view word) {
  std::string out;
  for (const char c : word.substr(0, kShownChars)) {
    const auto byte = static_cast<unsigned char>(c);
    out.push_back(byte >= 0x20 && byte < 0x7F ? c : '?');
  }
  if (word.size() > kShownChars) out += "...";
  return out;
}

// The word as a number, read the way the LUT parsers read theirs (a float, whatever the locale);
// none when the word is not wholly a number.
std::optional<double> Number(std::string_view word) {
  if (word.starts_with('+')) word.remove_prefix(1);
  double value = 0.0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (end != word.data() + word.size() || word.empty()) return std::nullopt;
  // Beyond a double's range from_chars answers an error; beyond a float's the parsers hold
  // infinity. Both are numbers no curve can use.
  if (error == std::errc::result_out_of_range) return std::numeric_limits<double>::infinity();
  if (error != std::errc()) return std::nullopt;
  if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max()) {
    return std::numeric_limits<double>::infinity();
  }
  return value;
}

std::string NotFinite(std::string_view word, double value) {
  const std::string quoted = "\"" + Excerpt(word) + "\"";
  if (std::isnan(value)) return quoted + " is no number (NaN); a LUT holds finite values only";
  return quoted + " is infinite or beyond the range of a float; a LUT holds finite values only";
}

std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  auto isSpace = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
  };
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isSpace(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !isSpace(line[i])) ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// One end of a domain as the file declares it, with the line that says so.
struct DomainEnd {
  std::array<double, kChannels> value{};
  std::size_t line = 0;
  std::string keyword;
};

struct Domain {
  std::optional<DomainEnd> min;
  std::optional<DomainEnd> max;
};

// Keywords that declare a domain, and how: one value per channel for each end, or both ends at
// once for every channel.
enum class DomainForm { MinPerChannel, MaxPerChannel, BothEnds };
struct DomainKeyword {
  std::string_view word;
  DomainForm form;
};
constexpr std::array<DomainKeyword, 5> kDomainKeywords{{
    {"DOMAIN_MIN", DomainForm::MinPerChannel},  // .cube
    {"DOMAIN_MAX", DomainForm::MaxPerChannel},
    {"LUT_1D_INPUT_RANGE", DomainForm::BothEnds},  // .cube as Resolve writes it
    {"LUT_3D_INPUT_RANGE", DomainForm::BothEnds},
    {"From", DomainForm::BothEnds},  // .spi1d
}};

std::string AtLine(const std::filesystem::path& path, std::size_t line) {
  return path.string() + ", line " + std::to_string(line) + ": ";
}

std::string Shown(double value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

}  // namespace

std::optional<std::string> LutTextValueProblem(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  Domain domain;
  std::string text;
  for (std::size_t line = 1; std::getline(in, text); ++line) {
    const std::vector<std::string_view> words = Words(text);
    if (words.empty() || words.front().starts_with('#')) continue;
    const DomainKeyword* keyword = nullptr;
    for (const DomainKeyword& candidate : kDomainKeywords) {
      if (words.front() == candidate.word) keyword = &candidate;
    }
    if (keyword != nullptr) {
      const std::size_t wanted = keyword->form == DomainForm::BothEnds ? 2 : kChannels;
      std::vector<double> values;
      for (std::size_t i = 1; i < words.size() && values.size() < wanted; ++i) {
        const std::optional<double> value = Number(words[i]);
        if (!value) break;  // the parser says what is wrong with a word that is no number
        if (!std::isfinite(*value)) {
          return AtLine(path, line) + std::string(keyword->word) + " " +
                 NotFinite(words[i], *value);
        }
        values.push_back(*value);
      }
      if (values.size() != wanted) continue;
      const std::string name(keyword->word);
      if (keyword->form == DomainForm::MinPerChannel) {
        domain.min = DomainEnd{{values[0], values[1], values[2]}, line, name};
      } else if (keyword->form == DomainForm::MaxPerChannel) {
        domain.max = DomainEnd{{values[0], values[1], values[2]}, line, name};
      } else {
        domain.min = DomainEnd{{values[0], values[0], values[0]}, line, name};
        domain.max = DomainEnd{{values[1], values[1], values[1]}, line, name};
      }
      continue;
    }
    // A line of numbers only is table data (or a size, a shaper's inputs): each must be finite.
    std::vector<double> numbers;
    for (const std::string_view word : words) {
      const std::optional<double> value = Number(word);
      if (!value) break;
      numbers.push_back(*value);
    }
    if (numbers.size() != words.size()) continue;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      if (!std::isfinite(numbers[i])) return AtLine(path, line) + NotFinite(words[i], numbers[i]);
    }
  }
  const DomainEnd min = domain.min.value_or(DomainEnd{{0.0, 0.0, 0.0}, 0, "the default 0"});
  const DomainEnd max = domain.max.value_or(DomainEnd{{1.0, 1.0, 1.0}, 0, "the default 1"});
  for (std::size_t c = 0; c < kChannels; ++c) {
    if (min.value[c] < max.value[c]) continue;
    const std::size_t line = std::max(min.line, max.line);
    return AtLine(path, line) + "the domain of " + kChannelNames[c] + " runs from " +
           Shown(min.value[c]) + " (" + min.keyword + ") to " + Shown(max.value[c]) + " (" +
           max.keyword + "), " + (min.value[c] == max.value[c] ? "an empty range" : "reversed") +
           "; its minimum must be below its maximum";
  }
  return std::nullopt;
}
