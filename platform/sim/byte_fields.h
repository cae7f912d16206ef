// Little- and big-endian fields at byte offsets of a request or image buffer. Callers check the
// buffer's size against the record first; the accessors assume the field fits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace orvik::sim {

inline std::uint32_t LoadLE32(std::span<const std::byte> bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    value |= std::uint32_t{std::to_integer<std::uint8_t>(bytes[offset + i])} << (8 * i);
  }
  return value;
}

inline std::uint64_t LoadLE64(std::span<const std::byte> bytes, std::size_t offset) {
  return std::uint64_t{LoadLE32(bytes, offset)} |
         (std::uint64_t{LoadLE32(bytes, offset + 4)} << 32);
}

inline void StoreLE32(std::span<std::byte> bytes, std::size_t offset, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) {
    bytes[offset + i] = static_cast<std::byte>((value >> (8 * i)) & 0xFF);
  }
}

inline void StoreLE64(std::span<std::byte> bytes, std::size_t offset, std::uint64_t value) {
  StoreLE32(bytes, offset, static_cast<std::uint32_t>(value));
  StoreLE32(bytes, offset + 4, static_cast<std::uint32_t>(value >> 32));
}

inline void StoreBE16(std::span<std::byte> bytes, std::size_t offset, std::uint16_t value) {
  bytes[offset] = static_cast<std::byte>(value >> 8);
  bytes[offset + 1] = static_cast<std::byte>(value & 0xFF);
}

inline void StoreBE32(std::span<std::byte> bytes, std::size_t offset, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) {
    bytes[offset + i] = static_cast<std::byte>((value >> (8 * (3 - i))) & 0xFF);
  }
}

}  // namespace orvik::sim
