// Source positions and filter tables of the bilinear scaler.
#include "conversion_kernels.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace orvik::conversion {

std::uint64_t BilinearSourcePosition(std::uint32_t index, std::uint32_t destinationSize,
                                     std::uint32_t sourceSize) {
  // (index + 0.5) * S / D - 0.5 in 16.16, floored; sizes are at most 65535, so the product stays
  // below 2^49.
  const std::uint64_t centre =
      ((2 * std::uint64_t{index} + 1) * sourceSize * 65536) / (2 * std::uint64_t{destinationSize});
  const std::uint64_t lastPosition = (std::uint64_t{sourceSize} - 1) << 16;
  if (centre < 32768) {
    return 0;
  }
  return std::min(centre - 32768, lastPosition);
}

BilinearTap BilinearTapFor(std::uint32_t index, std::uint32_t destinationSize,
                           std::uint32_t sourceSize) {
  const std::uint64_t position = BilinearSourcePosition(index, destinationSize, sourceSize);
  BilinearTap tap;
  tap.first = static_cast<std::uint32_t>(position >> 16);
  tap.second = std::min(tap.first + 1, sourceSize - 1);
  tap.fraction = static_cast<std::uint8_t>((position >> 9) & 0x7F);
  return tap;
}

namespace {

// Chooses how the SIMD kernels gather one group of four destination pixels and fills its shuffle
// and weight bytes. Rows shorter than one 16-byte window are read from the kernel's padded copy of
// the row's end, as are 8-byte tap loads that would run past the row.
HorizontalGroup MakeGroup(std::span<const BilinearTap> taps, std::uint32_t sourceWidth) {
  HorizontalGroup group;
  const std::uint32_t rowBytes = sourceWidth * kSourcePixelBytes;
  const std::uint32_t paddedRowBytes = std::max(rowBytes, 16u);
  const std::uint32_t lowestByte = taps.front().first * kSourcePixelBytes;
  const std::uint32_t highestByte = taps.back().second * kSourcePixelBytes + 2;
  // The window starts at the group's first byte, moved back when it would run past the row's end.
  const std::uint32_t windowByte = std::min(lowestByte, paddedRowBytes - 16);
  if (highestByte - windowByte < 16) {
    group.gather = GroupGather::Window;
    group.windowByte = windowByte;
    group.nearRowEnd = windowByte + 16 > rowBytes;
  } else {
    group.gather = GroupGather::PerPixel;
    for (std::uint32_t k = 0; k < 4; ++k) {
      group.pixelByte[k] = taps[k].first * kSourcePixelBytes;
      // A tap this close to the end is the last pixel (weight 0 on its right byte) or its
      // neighbour.
      group.nearRowEnd = group.nearRowEnd || group.pixelByte[k] + 8 > rowBytes;
    }
  }
  for (std::uint32_t outputByte = 0; outputByte < 16; ++outputByte) {
    std::uint8_t first = 0;
    std::uint8_t second = 0;
    std::uint8_t fraction = 0;
    if (outputByte < 12) {
      const BilinearTap& tap = taps[outputByte / 3];
      const std::uint32_t channel = outputByte % 3;
      first = static_cast<std::uint8_t>(tap.first * kSourcePixelBytes + channel - windowByte);
      second = static_cast<std::uint8_t>(tap.second * kSourcePixelBytes + channel - windowByte);
      fraction = tap.fraction;
    }
    // Bytes 12..15 are filler: weight (128, 0) on window byte 0.
    if (group.gather == GroupGather::Window) {
      group.shuffle[2 * outputByte] = first;
      group.shuffle[2 * outputByte + 1] = second;
    }
    group.weights[2 * outputByte] = static_cast<std::uint8_t>(128 - fraction);
    group.weights[2 * outputByte + 1] = fraction;
  }
  return group;
}

// Sixteen pixels' window, and their pattern when it fits: `pattern` is filled then.
WideHorizontalGroup MakeWideGroup(std::span<const BilinearTap> taps, WideGroupPattern& pattern) {
  WideHorizontalGroup group;
  const std::uint32_t lowestByte = taps.front().first * kSourcePixelBytes;
  const std::uint32_t highestByte = taps.back().second * kSourcePixelBytes + 2;
  group.windowByte = lowestByte;
  group.fits = highestByte - lowestByte < kWideWindowBytes;
  if (!group.fits) {
    return group;
  }
  pattern = WideGroupPattern{};
  pattern.halfway = true;
  for (std::uint32_t outputByte = 0; outputByte < 64; ++outputByte) {
    std::uint8_t first = 0;
    std::uint8_t second = 0;
    std::uint8_t fraction = 0;
    if (outputByte < 3 * kWideGroupPixels) {
      const BilinearTap& tap = taps[outputByte / 3];
      const std::uint32_t channel = outputByte % 3;
      first = static_cast<std::uint8_t>(tap.first * kSourcePixelBytes + channel - lowestByte);
      second = static_cast<std::uint8_t>(tap.second * kSourcePixelBytes + channel - lowestByte);
      fraction = tap.fraction;
      pattern.halfway = pattern.halfway && fraction == kHalfwayFraction;
    }
    // Past the 48 output bytes: filler, weight (128, 0) on window byte 0.
    pattern.firstOfPair[outputByte] = first;
    pattern.secondOfPair[outputByte] = second;
    pattern.permute[2 * outputByte] = first;
    pattern.permute[2 * outputByte + 1] = second;
    pattern.weights[2 * outputByte] = static_cast<std::uint8_t>(128 - fraction);
    pattern.weights[2 * outputByte + 1] = fraction;
  }
  return group;
}

bool SamePattern(const WideGroupPattern& a, const WideGroupPattern& b) {
  // The halfway form follows from the pairs and weights.
  return std::memcmp(a.permute, b.permute, sizeof a.permute) == 0 &&
         std::memcmp(a.weights, b.weights, sizeof a.weights) == 0;
}

}  // namespace

HorizontalFilter MakeHorizontalFilter(std::uint32_t destinationWidth, std::uint32_t sourceWidth) {
  HorizontalFilter filter;
  filter.sourceWidth = sourceWidth;
  filter.destinationWidth = destinationWidth;
  filter.taps.resize(destinationWidth);
  for (std::uint32_t x = 0; x < destinationWidth; ++x) {
    filter.taps[x] = BilinearTapFor(x, destinationWidth, sourceWidth);
  }
  const std::uint32_t groupCount = (destinationWidth + 3) / 4;
  filter.groups.resize(groupCount);
  for (std::uint32_t g = 0; g < groupCount; ++g) {
    std::array<BilinearTap, 4> taps;
    for (std::uint32_t k = 0; k < 4; ++k) {
      taps[k] = filter.taps[std::min(4 * g + k, destinationWidth - 1)];
    }
    filter.groups[g] = MakeGroup(taps, sourceWidth);
  }
  const std::uint32_t wideCount = (destinationWidth + kWideGroupPixels - 1) / kWideGroupPixels;
  filter.wideGroups.resize(wideCount);
  for (std::uint32_t g = 0; g < wideCount; ++g) {
    std::array<BilinearTap, kWideGroupPixels> taps;
    for (std::uint32_t k = 0; k < kWideGroupPixels; ++k) {
      taps[k] = filter.taps[std::min(kWideGroupPixels * g + k, destinationWidth - 1)];
    }
    WideGroupPattern pattern;
    filter.wideGroups[g] = MakeWideGroup(taps, pattern);
    if (!filter.wideGroups[g].fits) {
      continue;
    }
    // A pattern seen in the last few groups is shared: a ratio's patterns recur with its period.
    constexpr std::size_t kPatternsCompared = 32;
    const std::size_t count = filter.widePatterns.size();
    std::size_t found = count;
    for (std::size_t i = count; i > 0 && count - i < kPatternsCompared; --i) {
      if (SamePattern(filter.widePatterns[i - 1], pattern)) {
        found = i - 1;
        break;
      }
    }
    if (found == count) {
      filter.widePatterns.push_back(pattern);
    }
    filter.wideGroups[g].pattern = static_cast<std::uint32_t>(found);
  }
  return filter;
}

}  // namespace orvik::conversion
