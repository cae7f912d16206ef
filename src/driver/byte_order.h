// Explicit little- and big-endian accessors for the driver's byte records. Offsets are checked
// against the buffer: a record that is too short is a programming fault, caught at the call.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>

namespace driver_bytes {

template <typename T>
constexpr T LoadLittleEndian(std::span<const std::byte> bytes, std::size_t offset) {
  assert(offset + sizeof(T) <= bytes.size());
  T value = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    value = static_cast<T>(
        value | (static_cast<T>(std::to_integer<std::uint8_t>(bytes[offset + i])) << (8 * i)));
  }
  return value;
}

template <typename T>
constexpr void StoreLittleEndian(std::span<std::byte> bytes, std::size_t offset, T value) {
  assert(offset + sizeof(T) <= bytes.size());
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    bytes[offset + i] = static_cast<std::byte>((value >> (8 * i)) & 0xFF);
  }
}

template <typename T>
constexpr T LoadBigEndian(std::span<const std::byte> bytes, std::size_t offset) {
  assert(offset + sizeof(T) <= bytes.size());
  T value = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    value = static_cast<T>((value << 8) | std::to_integer<std::uint8_t>(bytes[offset + i]));
  }
  return value;
}

}  // namespace driver_bytes
