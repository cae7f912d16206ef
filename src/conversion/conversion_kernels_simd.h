// Small pieces shared by the vector row kernels.
#pragma once

#include "conversion_kernels.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace orvik::conversion {

// Two signed 16-bit coefficients in one 32-bit lane, `low` first, for multiply-add of word pairs.
constexpr std::int32_t WordPair(std::int32_t low, std::int32_t high) {
  return static_cast<std::int32_t>(
      (static_cast<std::uint32_t>(static_cast<std::uint16_t>(high)) << 16) |
      static_cast<std::uint16_t>(low));
}

// Bilinear taps are summed on bytes biased by -128 (so that an unsigned weight can multiply them):
// sum(w * (p - 128)) + 128 * 128 + 64 equals sum(w * p) + 64 because the weights add up to 128.
inline constexpr std::int16_t kBiasedRounding = 128 * 128 + 64;

// The last bytes of a source row, zero-padded, for the horizontal pass's loads that would run past
// the row: a window of a row shorter than 16 bytes, or the 8-byte load of a tap near the end.
class RowEnd {
 public:
  explicit RowEnd(std::span<const std::uint8_t> row) : row_(row) {
    const std::size_t kept = std::min<std::size_t>(row.size(), kRowEndBytes);
    start_ = row.size() - kept;
    std::memcpy(bytes_, row.data() + start_, kept);
  }
  // Where to load `length` bytes from `byte` of the row on: the row itself when they lie in it.
  const std::uint8_t* At(std::uint32_t byte, std::uint32_t length) const {
    return byte + std::size_t{length} <= row_.size() ? row_.data() + byte
                                                     : bytes_ + (byte - start_);
  }

 private:
  std::span<const std::uint8_t> row_;
  std::size_t start_ = 0;
  alignas(16) std::uint8_t bytes_[kRowEndCopyBytes] = {};
};

// The horizontal scaling pass gathers with 16-byte shuffles; the AVX2 set uses it too.
void ScaleRowHorizontalSsse3(std::span<const std::uint8_t> source,
                             std::span<std::uint8_t> destination, const HorizontalFilter& filter);

}  // namespace orvik::conversion
