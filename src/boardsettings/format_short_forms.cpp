/*
 * Turns a format text such as "1920x1080 @ 29.97 i" into short names like "1080i59.94" and matches
 * typed short names back to entries of a list. FormatShortForms parses one text and emits all its
 * forms; FormatsWithShortForm folds a query (spaces dropped, lower case) and returns the indices
 * of texts producing it; UniqueShortForm returns the first form of one text that no other text in
 * the list produces.
 */
#include "boardsettings/format_short_forms.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace orvik {
namespace {

std::string Trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return std::string(text);
}

// A rate as people write it: "25", "29.97", "23.976"; trailing zeros dropped.
std::string RateText(double rate) {
  char text[32];
  // Three decimals, then trailing zeros and a bare point are dropped: 25 gives "25.000" and then
  // "25", 29.97 gives "29.970" and then "29.97".
  std::snprintf(text, sizeof text, "%.3f", rate);
  std::string result = text;
  while (result.back() == '0') result.pop_back();
  if (result.back() == '.') result.pop_back();
  return result;
}

std::optional<std::uint32_t> NumberAt(std::string_view text, std::size_t& at) {
  std::uint32_t value = 0;
  // Accepts no sign or leading space; a value beyond 32 bits fails, and `at` moves past the digits
  // only on success.
  const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
  if (error != std::errc{} || end == text.data() + at) return std::nullopt;
  at = static_cast<std::size_t>(end - text.data());
  return value;
}

}  // namespace

std::string FoldedFormatName(std::string_view text) {
  std::string folded;
  for (char c : text) {
    if (!std::isspace(static_cast<unsigned char>(c))) {
      folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  return folded;
}

std::vector<std::string> FormatShortForms(std::string_view formatText) {
  // "WIDTHxLINES @ RATE" followed by the scan: p, i or sF.
  const std::string text = Trimmed(formatText);
  std::size_t at = 0;
  const auto width = NumberAt(text, at);
  // The 'x' must follow the width directly, with no space between.
  if (!width || at >= text.size() || text[at] != 'x') return {};
  ++at;
  const auto lines = NumberAt(text, at);
  // The rate must follow "@" and exactly one space; without it the text yields no forms.
  const std::size_t rateStart = text.find("@ ", at);
  if (!lines || rateStart == std::string::npos) return {};
  const char* rateBegin = text.c_str() + rateStart + 2;
  char* rateEnd = nullptr;
  const double rate = std::strtod(rateBegin, &rateEnd);
  if (rateEnd == rateBegin || rate <= 0) return {};
  // Everything after the rate, spaces dropped and lowered, must be the scan alone, so "i", " I"
  // and "sF" all pass.
  const std::string scan = FoldedFormatName(std::string_view(rateEnd));
  if (scan != "p" && scan != "i" && scan != "sf") return {};

  const std::string height = std::to_string(*lines);
  const std::string size = std::to_string(*width) + "x" + height;
  std::vector<std::string> forms;
  const auto add = [&](const std::string& scanText, double shownRate) {
    const std::string r = RateText(shownRate);
    forms.push_back(height + scanText + r);
    forms.push_back(size + scanText + r);
    // 23.976 is also written 23.98, 59.94 as such.
    const std::string rounded = RateText(std::round(shownRate * 100.0) / 100.0);
    if (rounded != r) {
      forms.push_back(height + scanText + rounded);
      forms.push_back(size + scanText + rounded);
    }
  };
  if (scan == "sf") {
    add("psf", rate);
    add("sf", rate);
  } else {
    // Interlaced formats are named by their field rate first (1080i59.94, 576i50), as broadcast
    // people name them, and also by their frame rate.
    if (scan == "i") add("i", rate * 2.0);
    add(scan, rate);
  }
  // A bare lines-and-scan form comes last, so UniqueShortForm tries the forms with a rate first.
  forms.push_back(height + (scan == "sf" ? "psf" : scan));
  return forms;
}

std::vector<std::size_t> FormatsWithShortForm(std::span<const std::string> texts,
                                              std::string_view shortForm) {
  // Forms are built lower case with no spaces, so only the query needs folding before the exact
  // comparison.
  const std::string folded = FoldedFormatName(shortForm);
  std::vector<std::size_t> fits;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::vector<std::string> forms = FormatShortForms(texts[i]);
    if (std::find(forms.begin(), forms.end(), folded) != forms.end()) fits.push_back(i);
  }
  return fits;
}

std::string UniqueShortForm(std::span<const std::string> texts, std::size_t index) {
  for (const std::string& form : FormatShortForms(texts[index])) {
    // Rebuilds the forms of every text for each candidate; returns empty when each form is shared,
    // as with two identical texts.
    if (FormatsWithShortForm(texts, form).size() == 1) return form;
  }
  return {};
}

}  // namespace orvik
