// Checking and encoding of key, value and semaphore names.
#include "object_names.h"

namespace orvik::win {

namespace {

bool IsControlCharacter(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

bool IsKeptAsIs(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
         (byte >= '0' && byte <= '9') || byte == ' ' || byte == '_' || byte == '.' || byte == '-';
}

unsigned char FoldCase(unsigned char byte, NameCase nameCase) {
  if (nameCase == NameCase::Insensitive && byte >= 'A' && byte <= 'Z') {
    return static_cast<unsigned char>(byte - 'A' + 'a');
  }
  return byte;
}

// Percent-encoding; answers nullopt once the result would pass kMaxEncodedNameBytes.
std::optional<std::string> Encode(std::string_view name, NameCase nameCase) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(name.size());
  for (const char character : name) {
    const unsigned char byte = FoldCase(static_cast<unsigned char>(character), nameCase);
    if (IsKeptAsIs(byte)) {
      encoded.push_back(static_cast<char>(byte));
    } else {
      encoded.push_back('%');
      encoded.push_back(kHexDigits[byte >> 4]);
      encoded.push_back(kHexDigits[byte & 0x0F]);
    }
    if (encoded.size() > kMaxEncodedNameBytes) return std::nullopt;
  }
  return encoded;
}

}  // namespace

bool IsValidNameComponent(std::string_view component) {
  if (component.empty() || component == "." || component == "..") return false;
  for (const char character : component) {
    const auto byte = static_cast<unsigned char>(character);
    if (byte == '/' || byte == '\\' || IsControlCharacter(byte)) return false;
  }
  return true;
}

std::optional<std::string> EncodeNameComponent(std::string_view component, NameCase nameCase) {
  if (!IsValidNameComponent(component)) return std::nullopt;
  // "." and ".." are refused above and every other name keeps at least one byte that is not a
  // full stop, so the result is never a name the file system treats specially.
  return Encode(component, nameCase);
}

std::optional<std::string> EncodeValueName(std::string_view valueName) {
  if (valueName.find('\0') != std::string_view::npos) return std::nullopt;
  // Value files carry a prefix (see the registry store), so "", "." and ".." are safe here too.
  return Encode(valueName, NameCase::Insensitive);
}

}  // namespace orvik::win
