// Messages quote what a user or a file gave (a key, a value, a path), but never a whole value of
// any length: a quoted text is cut to a short excerpt that says how long it really was.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvik::host {

inline constexpr std::size_t kExcerptBytes = 60;

// `text` itself when it is short; otherwise its first bytes and how many there were. The cut
// never splits a UTF-8 sequence, and control characters are shown as '?' so that a file cannot
// move the terminal's cursor.
inline std::string Excerpt(std::string_view text) {
  const bool cut = text.size() > kExcerptBytes;
  std::string_view shown = text;
  if (cut) {
    std::size_t end = kExcerptBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    shown = text.substr(0, end);
  }
  std::string out;
  out.reserve(shown.size() + 40);
  for (const char c : shown) {
    const auto byte = static_cast<unsigned char>(c);
    out += byte < 0x20 || byte == 0x7F ? '?' : c;
  }
  if (cut) out += "... (" + std::to_string(text.size()) + " bytes)";
  return out;
}

}  // namespace orvik::host
