// Small pieces shared by the vector row kernels.
#pragma once

#include "conversion_kernels.h"

#include <cstdint>

namespace orvik::conversion {

// Two signed 16-bit coefficients in one 32-bit lane, `low` first, for multiply-add of word pairs.
constexpr int32_t WordPair(int32_t low, int32_t high)
{
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16) |
                                static_cast<uint16_t>(low));
}

// Bilinear taps are summed on bytes biased by -128 (so that an unsigned weight can multiply them):
// sum(w * (p - 128)) + 128 * 128 + 64 equals sum(w * p) + 64 because the weights add up to 128.
inline constexpr int16_t kBiasedRounding = 128 * 128 + 64;

// The horizontal scaling pass gathers with 16-byte shuffles; the AVX2 set uses it too.
void ScaleRowHorizontalSsse3(std::span<const uint8_t> source, std::span<uint8_t> destination,
                             const HorizontalFilter& filter);

}  // namespace orvik::conversion
