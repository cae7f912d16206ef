// A list of up to 15 masked register writes, applied in order as one step: the one way the
// crosspoint routing is written. The record is a fixed 244-byte layout (count, then 15 entries of
// register, mask, shift, value), the same bytes whoever builds it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// A register field: the bits `mask` of a register, holding a value shifted left by `shift`.
struct RegisterField {
  std::uint32_t registerNumber = 0;
  std::uint32_t mask = 0;
  std::uint32_t shift = 0;
};

struct RegisterWrite {
  std::uint32_t registerNumber;
  std::uint32_t mask;
  std::uint32_t shift;
  std::uint32_t value;
};
static_assert(sizeof(RegisterWrite) == 16);
static_assert(offsetof(RegisterWrite, registerNumber) == 0);
static_assert(offsetof(RegisterWrite, mask) == 4);
static_assert(offsetof(RegisterWrite, shift) == 8);
static_assert(offsetof(RegisterWrite, value) == 12);

struct RegisterWriteList {
  static constexpr std::uint32_t kCapacity = 15;

  std::uint32_t count;
  std::array<RegisterWrite, kCapacity> entries;

  // Refuses (false) once the list holds its 15 entries.
  bool Add(const RegisterField& field, std::uint32_t value);
  // Zeroes all 244 bytes.
  void Clear();
  // The entries in application order; empty when the count is out of range, since such a list
  // (read from elsewhere) must never be applied.
  std::span<const RegisterWrite> Writes() const;
};
static_assert(sizeof(RegisterWriteList) == 244);
static_assert(offsetof(RegisterWriteList, count) == 0);
static_assert(offsetof(RegisterWriteList, entries) == 4);
