#include "exr_header.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <optional>

namespace orvik::host {
namespace {

constexpr std::array<unsigned char, 4> kMagic = {0x76, 0x2f, 0x31, 0x01};
// The version field's flag of a file with several parts, each with its own header.
constexpr std::uint32_t kMultipartFlag = 0x1000;
// Attribute names and type names: at most 255 bytes and their terminating zero.
constexpr std::size_t kLongestName = 255;

std::optional<std::uint32_t> ReadLittleEndian32(std::istream& in) {
  std::array<unsigned char, 4> bytes{};
  if (!in.read(reinterpret_cast<char*>(bytes.data()), bytes.size())) return std::nullopt;
  return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
         std::uint32_t{bytes[3]} << 24;
}

// A zero-terminated name; nullopt when the file ends first or it runs too long.
std::optional<std::string> ReadName(std::istream& in) {
  std::string name;
  for (char c; in.get(c);) {
    if (c == '\0') return name;
    if (name.size() == kLongestName) return std::nullopt;
    name.push_back(c);
  }
  return std::nullopt;
}

}  // namespace

std::string ExrHeaderProblem(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::array<unsigned char, 4> magic{};
  if (!in.read(reinterpret_cast<char*>(magic.data()), magic.size()) || magic != kMagic) return {};
  in.seekg(0, std::ios::end);
  const std::streamoff fileBytes = in.tellg();
  in.seekg(4);
  const std::optional<std::uint32_t> version = ReadLittleEndian32(in);
  if (!version) return {};  // OpenImageIO says what is wrong with a file cut this short
  const bool multipart = (*version & kMultipartFlag) != 0;
  for (;;) {
    // One header: attributes up to an empty name. Several parts: headers up to an empty one.
    bool headerEmpty = true;
    for (;;) {
      const std::optional<std::string> name = ReadName(in);
      if (!name) return {};
      if (name->empty()) break;
      headerEmpty = false;
      const std::optional<std::string> type = ReadName(in);
      const std::optional<std::uint32_t> size = ReadLittleEndian32(in);
      if (!type || !size) return {};
      const std::streamoff left = fileBytes - in.tellg();
      const auto declared = static_cast<std::int32_t>(*size);
      if (declared < 0 || declared > left) {
        return "its OpenEXR header declares a " + std::to_string(declared) + "-byte \"" + *name +
               "\" attribute, more than the " + std::to_string(fileBytes) +
               " bytes of the file can hold";
      }
      in.seekg(declared, std::ios::cur);
    }
    if (!multipart || headerEmpty) return {};
  }
}

}  // namespace orvik::host
