// A count with its noun in the right number, for the texts people read: "1 frame", "2 frames".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvik::win {

// The noun as it reads after `count`; `plural` is the singular with an "s" unless given.
inline std::string NounFor(std::uint64_t count, std::string_view singular,
                           std::string_view plural = {}) {
  if (count == 1) return std::string(singular);
  return plural.empty() ? std::string(singular) + "s" : std::string(plural);
}

// "1 frame", "0 frames", "3 boxes" (with the plural given).
inline std::string Counted(std::uint64_t count, std::string_view singular,
                           std::string_view plural = {}) {
  return std::to_string(count) + " " + NounFor(count, singular, plural);
}

}  // namespace orvik::win
