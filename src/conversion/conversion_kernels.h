// Row kernels behind the frame conversion API.
//
// Every operation has one plain reference row kernel, written straight from its formula, and may have
// faster variants for particular processors. A variant must produce exactly the bytes of the reference
// for every input; the tests hold each variant to that. The frame API validates the geometry and hands
// the kernels rows whose spans are exactly as long as the row needs, so a kernel never looks past them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace orvik::conversion {

// Bytes one source pixel takes: packed 8-bit R, G, B (or B, G, R before the swap).
inline constexpr uint32_t kSourcePixelBytes = 3;

// Bytes a packed destination row needs for `width` pixels, by frame-buffer layout.
inline constexpr uint64_t Yuv10RowBytes(uint64_t width) { return (width / 6) * 16; }
inline constexpr uint64_t Uyvy8RowBytes(uint64_t width) { return width * 2; }
inline constexpr uint64_t Bgra8RowBytes(uint64_t width) { return width * 4; }
inline constexpr uint64_t Rgb10RowBytes(uint64_t width) { return width * 4; }

// ---------------------------------------------------------------------------------------------
// Bilinear scaling: separable, horizontal pass first, then a vertical blend of two scaled rows.
//
// Border rule: pixel-centre sampling. Destination pixel i of D covers the source position
// (i + 0.5) * S / D - 0.5, held in 16.16 fixed point and clamped to [0, S - 1], so the outermost
// destination pixels repeat the outermost source pixels instead of reading past the edge. The
// fraction is kept to 7 bits; each pass rounds to the nearest 8-bit value:
//     out = (a * (128 - f) + b * f + 64) >> 7
// With equal sizes every fraction is 0 and the pass is an exact copy.

// Largest width or height ScaleImage accepts; keeps the fixed-point positions inside 64 bits.
inline constexpr uint32_t kMaxScaleDimension = 65535;

struct BilinearTap {
    uint32_t first = 0;     // index of the left (or upper) source pixel
    uint32_t second = 0;    // index of the right (or lower) one, clamped to the last pixel
    uint8_t fraction = 0;   // weight of `second`, 0..127 out of 128
};

// Source position of destination pixel `index` in 16.16 fixed point, clamped to [0, (S - 1) << 16].
uint64_t BilinearSourcePosition(uint32_t index, uint32_t destinationSize, uint32_t sourceSize);
BilinearTap BilinearTapFor(uint32_t index, uint32_t destinationSize, uint32_t sourceSize);

// Four destination pixels (12 bytes) of a horizontal pass gathered from one 16-byte window of the
// source row; built for processors that can shuffle bytes. Groups whose source span does not fit in
// 16 bytes (strong reductions) are marked unusable and filtered pixel by pixel.
struct HorizontalGroup {
    uint32_t windowByte = 0;               // first source byte of the 16-byte window
    bool usable = false;
    alignas(16) uint8_t shuffle[32] = {};  // source byte (within the window) of each (a, b) pair
    alignas(16) uint8_t weights[32] = {};  // (128 - f, f) for each pair
};

struct HorizontalFilter {
    uint32_t sourceWidth = 0;
    uint32_t destinationWidth = 0;
    std::vector<BilinearTap> taps;         // one per destination pixel
    std::vector<HorizontalGroup> groups;   // destinationWidth / 4 whole groups
};

// Builds the taps and groups for scaling a row of `sourceWidth` pixels to `destinationWidth`.
// May throw std::bad_alloc; the frame API catches it.
HorizontalFilter MakeHorizontalFilter(uint32_t destinationWidth, uint32_t sourceWidth);

// Spare bytes a horizontal-pass output row must have after its 3 * width bytes: a shuffling kernel
// stores whole 16-byte vectors and lets the last one run over.
inline constexpr uint32_t kScaledRowSlack = 16;

// ---------------------------------------------------------------------------------------------
// One set of row kernels. Widths are in pixels and at least 1; spans are exactly as long as the
// row needs (source: 3 * width bytes; destination: the layout's row bytes) unless stated.
struct ConversionKernels {
    const char* name;
    // B, G, R <-> R, G, B in place.
    void (*swapRedBlueRow)(std::span<uint8_t> row, uint32_t width);
    // R, G, B -> B, G, R, 255.
    void (*packBgra8Row)(std::span<const uint8_t> source, std::span<uint8_t> destination, uint32_t width);
    // R, G, B -> 0xC0000000 | B << 22 | G << 12 | R << 2, little-endian words.
    void (*packRgb10Row)(std::span<const uint8_t> source, std::span<uint8_t> destination, uint32_t width);
    // R, G, B -> Cb, Y0, Cr, Y1 (8-bit 4:2:2, BT.601 studio range, fixed point, filtered chroma).
    void (*packUyvy8Row)(std::span<const uint8_t> source, std::span<uint8_t> destination, uint32_t width);
    // R, G, B -> 10-bit 4:2:2, whole groups of 6 pixels in 4 words; the rest of the row untouched.
    void (*packYuv10Row)(std::span<const uint8_t> source, std::span<uint8_t> destination, uint32_t width);
    // Horizontal bilinear pass; `destination` holds 3 * filter.destinationWidth + kScaledRowSlack bytes.
    void (*scaleRowHorizontal)(std::span<const uint8_t> source, std::span<uint8_t> destination,
                               const HorizontalFilter& filter);
    // Vertical bilinear blend of two rows of equal length: (a * (128 - f) + b * f + 64) >> 7.
    void (*blendRows)(std::span<const uint8_t> upper, std::span<const uint8_t> lower,
                      std::span<uint8_t> destination, uint8_t fraction);
};

// The variants built into this library (whether or not the running processor has them).
extern const ConversionKernels kReferenceKernels;
extern const ConversionKernels kAvx2Kernels;
extern const ConversionKernels kSsse3Kernels;

// Reference pieces the faster variants reuse for the ends of rows they cannot fill with vectors.
void PackUyvy8PairsReference(std::span<const uint8_t> source, std::span<uint8_t> destination,
                             uint32_t width, uint32_t firstPixel, int32_t previousCbQuarter,
                             int32_t previousCrQuarter);
void PackYuv10GroupReference(const uint8_t* source, uint8_t* destination);
void ScaleRowPixelsReference(std::span<const uint8_t> source, std::span<uint8_t> destination,
                             const HorizontalFilter& filter, uint32_t firstPixel, uint32_t endPixel);
void BlendRowsReferenceFrom(std::span<const uint8_t> upper, std::span<const uint8_t> lower,
                            std::span<uint8_t> destination, uint8_t fraction, std::size_t firstByte);

}  // namespace orvik::conversion
