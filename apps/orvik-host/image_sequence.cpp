#include "image_sequence.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <iterator>
#include <limits>
#include <string_view>
#include <system_error>
#include <utility>

namespace orvik::host {
namespace {

namespace fs = std::filesystem;

// Frame numbers go to the host as 32-bit frame tags, and so does one past the last.
constexpr std::int64_t kLargestFrame = std::numeric_limits<std::int32_t>::max() - 1;
// Frame numbers longer than this are not frame numbers (a date, a hash).
constexpr std::size_t kMostDigits = 10;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Where the frame number goes in a file name pattern.
struct NamePattern {
  std::string prefix;
  std::string suffix;
  int digits = 1;
};

// The single frame-number pattern in `name`; nullopt when there is none, with `error` set when
// the name holds a malformed or second one.
std::optional<NamePattern> ParseNamePattern(std::string_view name, std::string& error) {
  std::optional<NamePattern> found;
  std::size_t at = 0;
  while (at < name.size()) {
    std::size_t length = 0;
    int digits = 0;
    const char c = name[at];
    if (c == '#' || c == '@') {
      while (at + length < name.size() && name[at + length] == c) ++length;
      digits = static_cast<int>(length);
    } else if (c == '%') {
      // %d or %0Nd (N from 1 to 10); "%%" is a plain percent sign.
      if (at + 1 < name.size() && name[at + 1] == '%') {
        at += 2;
        continue;
      }
      std::size_t end = at + 1;
      while (end < name.size() && IsDigit(name[end])) ++end;
      if (end >= name.size() || name[end] != 'd') {
        error = "the pattern " + std::string(name) +
                " has a % that is not %d or %0Nd (the frame number, N digits)";
        return std::nullopt;
      }
      const std::string_view width = name.substr(at + 1, end - at - 1);
      digits = 1;
      if (!width.empty()) {
        int value = 0;
        std::from_chars(width.data(), width.data() + width.size(), value);
        if (width.front() != '0' || width.size() < 2 || value < 1 ||
            value > static_cast<int>(kMostDigits)) {
          error = "the pattern " + std::string(name) + " needs %d or %0Nd with N from 1 to " +
                  std::to_string(kMostDigits);
          return std::nullopt;
        }
        digits = value;
      }
      length = end - at + 1;
    } else {
      ++at;
      continue;
    }
    if (digits > static_cast<int>(kMostDigits)) {
      error = "the pattern " + std::string(name) + " asks for more than " +
              std::to_string(kMostDigits) + " digits";
      return std::nullopt;
    }
    if (found) {
      error = "the pattern " + std::string(name) + " holds more than one frame number";
      return std::nullopt;
    }
    found =
        NamePattern{std::string(name.substr(0, at)), std::string(name.substr(at + length)), digits};
    at += length;
  }
  return found;
}

// The frame number `name` holds between `prefix` and `suffix`, written with at least `digits`
// digits (more only without a leading zero, as printf writes a larger number); nullopt when the
// name is not of the pattern.
std::optional<std::int64_t> FrameNumberIn(std::string_view name, const NamePattern& pattern) {
  if (name.size() <= pattern.prefix.size() + pattern.suffix.size() ||
      !name.starts_with(pattern.prefix) || !name.ends_with(pattern.suffix)) {
    return std::nullopt;
  }
  const std::string_view number = name.substr(
      pattern.prefix.size(), name.size() - pattern.prefix.size() - pattern.suffix.size());
  if (number.size() > kMostDigits || !std::all_of(number.begin(), number.end(), IsDigit)) {
    return std::nullopt;
  }
  const auto length = static_cast<int>(number.size());
  if (length < pattern.digits || (length > pattern.digits && number.front() == '0')) {
    return std::nullopt;
  }
  std::int64_t value = 0;
  std::from_chars(number.data(), number.data() + number.size(), value);
  if (value > kLargestFrame) return std::nullopt;
  return value;
}

// The names of a folder (hidden ones left out unless `withHidden`); nullopt with the reason when
// it cannot be read.
std::optional<std::vector<std::string>> NamesIn(const std::string& folder, std::string& error,
                                                bool withHidden) {
  std::error_code failure;
  fs::directory_iterator entries(folder, failure);
  if (failure) {
    error = "the folder " + folder + " cannot be read (" + failure.message() + ")";
    return std::nullopt;
  }
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : entries) {
    std::string name = entry.path().filename().string();
    if (withHidden || !name.starts_with('.')) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  return folder == "." ? name : (fs::path(folder) / name).string();
}

std::optional<ImageSequence> SequenceOfPattern(const std::string& folder,
                                               const NamePattern& pattern, std::string& error) {
  // A pattern names its files itself, hidden or not.
  const auto names = NamesIn(folder, error, true);
  if (!names) return std::nullopt;
  ImageSequence sequence{folder, pattern.prefix, pattern.suffix, pattern.digits, {}};
  for (const std::string& name : *names) {
    if (const auto frame = FrameNumberIn(name, pattern)) {
      sequence.files.emplace(*frame, JoinPath(folder, name));
    }
  }
  if (sequence.files.empty()) {
    error = "no frame of " + sequence.Pattern() + " is in the folder " + folder;
    return std::nullopt;
  }
  return sequence;
}

// A name as a sequence frame: the digits just before its extension (or at its end).
std::optional<NamePattern> FrameNameParts(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  const std::size_t end = dot == std::string_view::npos || dot == 0 ? name.size() : dot;
  std::size_t begin = end;
  while (begin > 0 && IsDigit(name[begin - 1])) --begin;
  if (begin == end || end - begin > kMostDigits) return std::nullopt;
  return NamePattern{std::string(name.substr(0, begin)), std::string(name.substr(end)),
                     static_cast<int>(end - begin)};
}

std::optional<ImageSequence> SequenceOfFolder(const std::string& folder, std::string& error) {
  // What a folder's listing hides (a viewer's cache, an editor's lock file) is no sequence.
  const auto names = NamesIn(folder, error, false);
  if (!names) return std::nullopt;
  // The sequences of the folder by prefix and suffix, each with its shortest number's digits.
  std::map<std::pair<std::string, std::string>, int> sequences;
  for (const std::string& name : *names) {
    const auto parts = FrameNameParts(name);
    if (!parts) continue;
    const auto [place, added] = sequences.emplace(std::pair{parts->prefix, parts->suffix}, 0);
    place->second = added ? parts->digits : std::min(place->second, parts->digits);
  }
  if (sequences.empty()) {
    error = "the folder " + folder + " holds no image sequence (no file named NAME.NUMBER.EXT)";
    return std::nullopt;
  }
  if (sequences.size() > 1) {
    std::string listed;
    std::size_t shown = 0;
    for (const auto& [key, digits] : sequences) {
      if (shown == 3) break;
      listed += (shown++ == 0 ? "" : ", ") + key.first + std::string(digits, '#') + key.second;
    }
    error = "the folder " + folder + " holds " + std::to_string(sequences.size()) + " sequences (" +
            listed + (sequences.size() > 3 ? ", ..." : "") + "): name one as FOLDER/NAME.####.EXT";
    return std::nullopt;
  }
  const auto& [key, digits] = *sequences.begin();
  return SequenceOfPattern(folder, NamePattern{key.first, key.second, digits}, error);
}

}  // namespace

std::string ImageSequence::PathOf(std::int64_t frame) const {
  if (const auto found = files.find(frame); found != files.end()) return found->second;
  std::string number = std::to_string(frame);
  if (static_cast<int>(number.size()) < digits) {
    number.insert(0, static_cast<std::size_t>(digits) - number.size(), '0');
  }
  return JoinPath(folder, prefix + number + suffix);
}

std::string ImageSequence::Pattern() const {
  return JoinPath(folder, prefix + std::string(static_cast<std::size_t>(digits), '#') + suffix);
}

std::vector<std::int64_t> ImageSequence::MissingBetween(std::int64_t start,
                                                        std::int64_t end) const {
  std::vector<std::int64_t> missing;
  for (std::int64_t frame = start; frame < end; ++frame) {
    if (!Has(frame)) missing.push_back(frame);
  }
  return missing;
}

std::optional<std::int64_t> ImageSequence::HeldFrameFor(std::int64_t frame) const {
  auto after = files.upper_bound(frame);
  if (after == files.begin()) return std::nullopt;
  return std::prev(after)->first;
}

bool NamesImageSequence(const std::string& argument) {
  std::error_code failure;
  const fs::file_status status = fs::status(argument, failure);
  if (!failure && fs::is_directory(status)) return true;
  if (!failure && fs::exists(status)) return false;  // a file of that very name
  std::string ignored;
  return ParseNamePattern(fs::path(argument).filename().string(), ignored).has_value() ||
         !ignored.empty();
}

std::optional<ImageSequence> FindImageSequence(const std::string& argument, std::string& error,
                                               bool& badPattern) {
  badPattern = false;
  std::error_code failure;
  if (fs::is_directory(argument, failure)) return SequenceOfFolder(argument, error);
  const fs::path path(argument);
  const auto pattern = ParseNamePattern(path.filename().string(), error);
  if (!pattern) {
    badPattern = true;
    if (error.empty()) error = argument + " has no frame number pattern (####, %04d or @)";
    return std::nullopt;
  }
  const std::string folder = path.has_parent_path() ? path.parent_path().string() : ".";
  return SequenceOfPattern(folder, *pattern, error);
}

std::optional<MissingFrames> ParseMissingFrames(std::string_view text) {
  if (text == "hold") return MissingFrames::Hold;
  if (text == "black") return MissingFrames::Black;
  if (text == "error") return MissingFrames::Error;
  return std::nullopt;
}

const char* MissingFramesName(MissingFrames missing) {
  switch (missing) {
    case MissingFrames::Hold:
      return "hold";
    case MissingFrames::Black:
      return "black";
    case MissingFrames::Error:
      return "error";
  }
  return "hold";
}

}  // namespace orvik::host
