// Source positions and filter tables of the bilinear scaler.
#include "conversion_kernels.h"

#include <algorithm>

namespace orvik::conversion {

uint64_t BilinearSourcePosition(uint32_t index, uint32_t destinationSize, uint32_t sourceSize)
{
    // (index + 0.5) * S / D - 0.5 in 16.16, floored; sizes are at most 65535, so the product stays
    // below 2^49.
    const uint64_t centre = ((2 * uint64_t{index} + 1) * sourceSize * 65536) / (2 * uint64_t{destinationSize});
    const uint64_t lastPosition = (uint64_t{sourceSize} - 1) << 16;
    if (centre < 32768) {
        return 0;
    }
    return std::min(centre - 32768, lastPosition);
}

BilinearTap BilinearTapFor(uint32_t index, uint32_t destinationSize, uint32_t sourceSize)
{
    const uint64_t position = BilinearSourcePosition(index, destinationSize, sourceSize);
    BilinearTap tap;
    tap.first = static_cast<uint32_t>(position >> 16);
    tap.second = std::min(tap.first + 1, sourceSize - 1);
    tap.fraction = static_cast<uint8_t>((position >> 9) & 0x7F);
    return tap;
}

namespace {

// Fills the shuffle and weight bytes of one group of four destination pixels, or leaves it unusable
// when its source bytes do not fit in one 16-byte window inside the row.
HorizontalGroup MakeGroup(std::span<const BilinearTap> taps, uint32_t sourceWidth)
{
    HorizontalGroup group;
    const uint32_t rowBytes = sourceWidth * kSourcePixelBytes;
    if (rowBytes < 16) {
        return group;
    }
    const uint32_t lowestByte = taps.front().first * kSourcePixelBytes;
    const uint32_t highestByte = taps.back().second * kSourcePixelBytes + 2;
    // The window starts at the group's first byte, moved back when it would run past the row's end.
    const uint32_t windowByte = std::min(lowestByte, rowBytes - 16);
    if (highestByte - windowByte >= 16) {
        return group;
    }
    group.windowByte = windowByte;
    group.usable = true;
    for (uint32_t outputByte = 0; outputByte < 16; ++outputByte) {
        uint8_t first = 0;
        uint8_t second = 0;
        uint8_t fraction = 0;
        if (outputByte < 12) {
            const BilinearTap& tap = taps[outputByte / 3];
            const uint32_t channel = outputByte % 3;
            first = static_cast<uint8_t>(tap.first * kSourcePixelBytes + channel - windowByte);
            second = static_cast<uint8_t>(tap.second * kSourcePixelBytes + channel - windowByte);
            fraction = tap.fraction;
        }
        // Bytes 12..15 are filler: weight (128, 0) on window byte 0.
        group.shuffle[2 * outputByte] = first;
        group.shuffle[2 * outputByte + 1] = second;
        group.weights[2 * outputByte] = static_cast<uint8_t>(128 - fraction);
        group.weights[2 * outputByte + 1] = fraction;
    }
    return group;
}

}  // namespace

HorizontalFilter MakeHorizontalFilter(uint32_t destinationWidth, uint32_t sourceWidth)
{
    HorizontalFilter filter;
    filter.sourceWidth = sourceWidth;
    filter.destinationWidth = destinationWidth;
    filter.taps.resize(destinationWidth);
    for (uint32_t x = 0; x < destinationWidth; ++x) {
        filter.taps[x] = BilinearTapFor(x, destinationWidth, sourceWidth);
    }
    const uint32_t groupCount = destinationWidth / 4;
    filter.groups.resize(groupCount);
    for (uint32_t g = 0; g < groupCount; ++g) {
        filter.groups[g] = MakeGroup(std::span(filter.taps).subspan(4 * g, 4), sourceWidth);
    }
    return filter;
}

}  // namespace orvik::conversion
