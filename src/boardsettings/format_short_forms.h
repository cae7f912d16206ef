// The short names people type for a video format of the catalogue ("1080p25" for
// "1920x1080 @ 25.00p"), shared by the tools that let a user pick a format by name.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvik {

// The short forms of a format text "1920x1080 @ 29.97i": 1080i29.97, 1080i59.94, 1080i,
// 1920x1080i29.97 (lower case); empty for a text that names no format.
std::vector<std::string> FormatShortForms(std::string_view formatText);

// The text without white space, in lower case: how a typed short form is compared.
std::string FoldedFormatName(std::string_view text);

// The positions of the texts that `shortForm` (as typed) names; several when it names no one alone.
std::vector<std::size_t> FormatsWithShortForm(std::span<const std::string> texts,
                                              std::string_view shortForm);

// The first short form of texts[index] that names it alone in the list; empty when none does.
std::string UniqueShortForm(std::span<const std::string> texts, std::size_t index);

}  // namespace orvik
