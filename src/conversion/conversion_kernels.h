// Row kernels behind the frame conversion API.
//
// Every operation has one plain reference row kernel, written straight from its formula, and may
// have faster variants for particular processors. A variant must produce exactly the bytes of the
// reference for every input; the tests hold each variant to that. The frame API validates the
// geometry and hands the kernels rows whose spans are exactly as long as the row needs, so a kernel
// never looks past them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "cardmodel/colour_matrix.h"
#include "row_unpack_kernels.h"

namespace orvik::conversion {

// Bytes one source pixel takes: packed 8-bit R, G, B (or B, G, R before the swap).
inline constexpr std::uint32_t kSourcePixelBytes = 3;

// Byte order of a source pixel. The host hands B, G, R; every packer has a kernel for each order,
// so the host's rows are packed as they come, without a swapped copy.
enum class SourceOrder { Rgb, Bgr };

// Byte of channel `channel` (0 red, 1 green, 2 blue) within a source pixel.
constexpr int ChannelOffset(SourceOrder order, int channel) {
  return order == SourceOrder::Rgb ? channel : 2 - channel;
}

// Bytes a packed destination row needs for `width` pixels, by frame-buffer layout.
inline constexpr std::uint64_t Yuv10RowBytes(std::uint64_t width) { return (width / 6) * 16; }
inline constexpr std::uint64_t Uyvy8RowBytes(std::uint64_t width) { return width * 2; }
inline constexpr std::uint64_t Bgra8RowBytes(std::uint64_t width) { return width * 4; }
inline constexpr std::uint64_t Rgb10RowBytes(std::uint64_t width) { return width * 4; }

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
inline constexpr std::uint32_t kMaxScaleDimension = 65535;

struct BilinearTap {
  std::uint32_t first = 0;    // index of the left (or upper) source pixel
  std::uint32_t second = 0;   // index of the right (or lower) one, clamped to the last pixel
  std::uint8_t fraction = 0;  // weight of `second`, 0..127 out of 128
};

// The fraction of a tap halfway between two pixels (a 2:1 reduction has nothing else). There
// (64 a + 64 b + 64) >> 7 equals (a + b + 1) >> 1, which one byte-average instruction gives.
inline constexpr std::uint8_t kHalfwayFraction = 64;

// Source position of destination pixel `index` in 16.16 fixed point, clamped to [0, (S - 1) << 16].
std::uint64_t BilinearSourcePosition(std::uint32_t index, std::uint32_t destinationSize,
                                     std::uint32_t sourceSize);
BilinearTap BilinearTapFor(std::uint32_t index, std::uint32_t destinationSize,
                           std::uint32_t sourceSize);

// Four destination pixels (12 bytes) of a horizontal pass, for processors that can shuffle bytes.
// When the source bytes of the four fit in one 16-byte window of the row, one load and two shuffles
// gather them (enlargements and mild reductions). Otherwise (strong reductions, at any ratio) each
// pixel's two taps, which are adjacent source pixels, come from an 8-byte load at its left tap, so
// the work stays linear in the pixels written however far apart they lie.
enum class GroupGather : std::uint8_t { Window, PerPixel };

struct HorizontalGroup {
  GroupGather gather = GroupGather::Window;
  // Some load of the group runs past the row's end: the kernel reads those bytes from a copy of the
  // row's last bytes padded with zeros (they only meet weights of 0, or filler).
  bool nearRowEnd = false;
  std::uint32_t windowByte = 0;     // Window: first source byte of the 16-byte window
  std::uint32_t pixelByte[4] = {};  // PerPixel: first source byte of each pixel's left tap
  alignas(16)
      std::uint8_t shuffle[32] = {};  // Window: source byte (within the window) of each (a, b) pair
  alignas(16) std::uint8_t weights[32] = {};  // (128 - f, f) for each pair
};

// Sixteen destination pixels (48 bytes) for processors that permute bytes across two 64-byte
// registers: when the taps of the sixteen lie within 128 source bytes (up to about 2.6:1
// reductions), two loads and two permutes gather every pair; otherwise its four HorizontalGroups do
// the work.
inline constexpr std::uint32_t kWideGroupPixels = 16;
inline constexpr std::uint32_t kWideWindowBytes = 128;

// The pairs and weights of a wide group, relative to its window. At a fixed ratio they repeat from
// group to group (at 2:1 every group has the same), so they are kept once each and stay in the
// nearest cache while whole rows stream past.
struct WideGroupPattern {
  alignas(64) std::uint8_t permute[128] =
      {};  // window byte of each (a, b) pair of output bytes 0..47, then filler
  alignas(64) std::uint8_t weights[128] = {};  // (128 - f, f) for each pair
  // Every one of the 48 pairs is at kHalfwayFraction: the kernel averages window bytes a and b of
  // each output byte, taken from `firstOfPair` and `secondOfPair`, without multiplying.
  bool halfway = false;
  alignas(64) std::uint8_t firstOfPair[64] = {};
  alignas(64) std::uint8_t secondOfPair[64] = {};
};

struct WideHorizontalGroup {
  bool fits = false;
  std::uint32_t windowByte = 0;  // first source byte of the 128-byte window
  std::uint32_t pattern = 0;     // index into HorizontalFilter::widePatterns
};

struct HorizontalFilter {
  std::uint32_t sourceWidth = 0;
  std::uint32_t destinationWidth = 0;
  std::vector<BilinearTap> taps;  // one per destination pixel
  // One per 4 destination pixels, the last one padded with copies of the last pixel: its extra
  // bytes land in the output row's slack.
  std::vector<HorizontalGroup> groups;
  // One per 16 destination pixels, the last one padded likewise (its extra bytes are not stored).
  std::vector<WideHorizontalGroup> wideGroups;
  std::vector<WideGroupPattern> widePatterns;
};

// Bytes of the end of a source row a kernel keeps, zero-padded, for groups that read near the end.
inline constexpr std::uint32_t kRowEndBytes = 16;
// Bytes of the padded copy: the kept end and room for a 16-byte load starting anywhere in it.
inline constexpr std::uint32_t kRowEndCopyBytes = 2 * kRowEndBytes;

// Builds the taps and groups for scaling a row of `sourceWidth` pixels to `destinationWidth`.
// May throw std::bad_alloc; the frame API catches it.
HorizontalFilter MakeHorizontalFilter(std::uint32_t destinationWidth, std::uint32_t sourceWidth);

// Spare bytes a horizontal-pass output row must have after its 3 * width bytes: a shuffling kernel
// stores whole 16-byte vectors and lets the last one run over.
inline constexpr std::uint32_t kScaledRowSlack = 16;

// ---------------------------------------------------------------------------------------------
// One set of row kernels. Widths are in pixels and at least 1; spans are exactly as long as the
// row needs (source: 3 * width bytes; destination: the layout's row bytes) unless stated.
using RowPacker = void (*)(std::span<const std::uint8_t> source,
                           std::span<std::uint8_t> destination, std::uint32_t width);

struct ConversionKernels {
  const char* name;
  // B, G, R <-> R, G, B in place.
  void (*swapRedBlueRow)(std::span<std::uint8_t> row, std::uint32_t width);
  // R, G, B -> B, G, R, 255.
  RowPacker packBgra8Row;
  // R, G, B -> 0xC0000000 | B << 22 | G << 12 | R << 2, little-endian words.
  RowPacker packRgb10Row;
  // R, G, B -> Cb, Y0, Cr, Y1 (8-bit 4:2:2, BT.601 studio range, fixed point, filtered chroma).
  RowPacker packUyvy8Row;
  // R, G, B -> 10-bit 4:2:2, whole groups of 6 pixels in 4 words; the rest of the row untouched.
  RowPacker packYuv10Row;
  // The same four packings from B, G, R sources, byte for byte what swapping first would give.
  RowPacker packBgra8RowFromBgr;
  RowPacker packRgb10RowFromBgr;
  RowPacker packUyvy8RowFromBgr;
  RowPacker packYuv10RowFromBgr;
  // Horizontal bilinear pass; `destination` holds 3 * filter.destinationWidth + kScaledRowSlack
  // bytes.
  void (*scaleRowHorizontal)(std::span<const std::uint8_t> source,
                             std::span<std::uint8_t> destination, const HorizontalFilter& filter);
  // Vertical bilinear blend of two rows of equal length: (a * (128 - f) + b * f + 64) >> 7.
  void (*blendRows)(std::span<const std::uint8_t> upper, std::span<const std::uint8_t> lower,
                    std::span<std::uint8_t> destination, std::uint8_t fraction);
  // Exchanges the contents of two rows of equal length that do not overlap.
  void (*exchangeRows)(std::span<std::uint8_t> first, std::span<std::uint8_t> second);
  // A row of each written format back to its component codes (row_unpack_kernels.h).
  RowUnpacker unpackYuv10Row;
  RowUnpacker unpackUyvy8Row;
  RowUnpacker unpackBgra8Row;
  RowUnpacker unpackRgb10Row;
  // The monitor's 4:2:2 decoders: whole blocks of a line to R, G, B bytes, or to the scopes' codes.
  YCbCrRowDecoder decodeYCbCrRow;
  YCbCrCodesUnpacker unpackYCbCrCodes;
};

// The unpacker of a written packing within a set; null for WrittenPacking::None.
constexpr RowUnpacker ConversionKernels::*UnpackerOf(WrittenPacking packing) {
  switch (packing) {
    case WrittenPacking::Yuv10:
      return &ConversionKernels::unpackYuv10Row;
    case WrittenPacking::Uyvy8:
      return &ConversionKernels::unpackUyvy8Row;
    case WrittenPacking::Bgra8:
      return &ConversionKernels::unpackBgra8Row;
    case WrittenPacking::Rgb10:
      return &ConversionKernels::unpackRgb10Row;
    case WrittenPacking::None:
      break;
  }
  return nullptr;
}

// The packer of a set for a source order.
struct PackerPair {
  RowPacker ConversionKernels::*fromRgb;
  RowPacker ConversionKernels::*fromBgr;

  RowPacker ConversionKernels::*For(SourceOrder order) const {
    return order == SourceOrder::Rgb ? fromRgb : fromBgr;
  }
};
inline constexpr PackerPair kYuv10Packers = {&ConversionKernels::packYuv10Row,
                                             &ConversionKernels::packYuv10RowFromBgr};
inline constexpr PackerPair kUyvy8Packers = {&ConversionKernels::packUyvy8Row,
                                             &ConversionKernels::packUyvy8RowFromBgr};
inline constexpr PackerPair kBgra8Packers = {&ConversionKernels::packBgra8Row,
                                             &ConversionKernels::packBgra8RowFromBgr};
inline constexpr PackerPair kRgb10Packers = {&ConversionKernels::packRgb10Row,
                                             &ConversionKernels::packRgb10RowFromBgr};

// The host packers' BT.601 studio-range matrix (8-bit R, G, B to 8-bit Y, Cb, Cr) in 16-bit
// fixed point, as the colour-matrix table derives it.
inline constexpr colour::IntegerMatrix kStudioFixed =
    colour::StudioFixed16Of8BitRgb(colour::YCbCrMatrix::Bt601);
inline constexpr std::int32_t kLumaRed = kStudioFixed[0][0];
inline constexpr std::int32_t kLumaGreen = kStudioFixed[0][1];
inline constexpr std::int32_t kLumaBlue = kStudioFixed[0][2];
inline constexpr std::int32_t kCbRed = kStudioFixed[1][0];
inline constexpr std::int32_t kCbGreen = kStudioFixed[1][1];
inline constexpr std::int32_t kCbBlue = kStudioFixed[1][2];
inline constexpr std::int32_t kCrRed = kStudioFixed[2][0];
inline constexpr std::int32_t kCrGreen = kStudioFixed[2][1];
inline constexpr std::int32_t kCrBlue = kStudioFixed[2][2];
// Green's luma weight does not fit a signed 16-bit multiply-add coefficient: the vector kernels
// take it as two halves.
static_assert(kLumaGreen % 2 == 0 && kLumaGreen / 2 <= 32767);
inline constexpr std::int32_t kLumaGreenHalf = kLumaGreen / 2;

// The variants built into this library (whether or not the running processor has them).
extern const ConversionKernels kReferenceKernels;
extern const ConversionKernels kAvx2Kernels;
extern const ConversionKernels kSsse3Kernels;
extern const ConversionKernels kAvx512Kernels;

// Reference pieces the faster variants reuse for the ends of rows they cannot fill with vectors.
template <SourceOrder order>
void PackUyvy8PairsReference(std::span<const std::uint8_t> source,
                             std::span<std::uint8_t> destination, std::uint32_t width,
                             std::uint32_t firstPixel, std::int32_t previousCbQuarter,
                             std::int32_t previousCrQuarter);
template <SourceOrder order>
void PackYuv10GroupReference(const std::uint8_t* source, std::uint8_t* destination);
template <SourceOrder order>
void PackBgra8PixelsReference(std::span<const std::uint8_t> source,
                              std::span<std::uint8_t> destination, std::uint32_t width);
template <SourceOrder order>
void PackRgb10PixelsReference(std::span<const std::uint8_t> source,
                              std::span<std::uint8_t> destination, std::uint32_t width);
// B, G, R, A -> B, G, R: the alpha byte of each pixel left out. `source` holds 4 * width bytes,
// `destination` 3 * width.
void DropAlphaRowReference(std::span<const std::uint8_t> source,
                           std::span<std::uint8_t> destination, std::uint32_t width);
void ExchangeRowsReferenceFrom(std::span<std::uint8_t> first, std::span<std::uint8_t> second,
                               std::size_t firstByte);
// The 4-pixel groups [firstGroup, endGroup) of a horizontal pass, 16 bytes stored per group.
void ScaleGroupsSsse3(std::span<const std::uint8_t> source, std::span<std::uint8_t> destination,
                      const HorizontalFilter& filter, std::uint32_t firstGroup,
                      std::uint32_t endGroup);
void ScaleRowPixelsReference(std::span<const std::uint8_t> source,
                             std::span<std::uint8_t> destination, const HorizontalFilter& filter,
                             std::uint32_t firstPixel, std::uint32_t endPixel);
void BlendRowsReferenceFrom(std::span<const std::uint8_t> upper,
                            std::span<const std::uint8_t> lower,
                            std::span<std::uint8_t> destination, std::uint8_t fraction,
                            std::size_t firstByte);

}  // namespace orvik::conversion
