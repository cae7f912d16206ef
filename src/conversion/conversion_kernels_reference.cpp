// Reference row kernels: each one follows its formula step by step, one pixel (or one group of six
// pixels) at a time. The faster variants are measured against these byte for byte.
#include "conversion_kernels.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace orvik::conversion {

namespace {

// Writes the word's four bytes lowest first, so the stored layout is little-endian whatever the
// host byte order.
void StoreWordLittleEndian(std::uint8_t* destination, std::uint32_t word) {
  destination[0] = static_cast<std::uint8_t>(word);
  destination[1] = static_cast<std::uint8_t>(word >> 8);
  destination[2] = static_cast<std::uint8_t>(word >> 16);
  destination[3] = static_cast<std::uint8_t>(word >> 24);
}

// Swaps bytes 0 and 2 of each 3-byte pixel in place, turning RGB into BGR or back; only the first
// 3 * width bytes are touched.
void SwapRedBlueRowReference(std::span<std::uint8_t> row, std::uint32_t width) {
  std::uint8_t* pixel = row.data();
  for (std::uint32_t x = 0; x < width; ++x, pixel += 3) {
    std::swap(pixel[0], pixel[2]);
  }
}

// The whole row is the pixel routine started at pixel 0; the SSSE3 kernel calls that same routine
// for its row tail.
template <SourceOrder order>
void PackBgra8RowReference(std::span<const std::uint8_t> source,
                           std::span<std::uint8_t> destination, std::uint32_t width) {
  PackBgra8PixelsReference<order>(source, destination, width);
}

// Same shape as the BGRA row entry: the pixel routine over the whole row.
template <SourceOrder order>
void PackRgb10RowReference(std::span<const std::uint8_t> source,
                           std::span<std::uint8_t> destination, std::uint32_t width) {
  PackRgb10PixelsReference<order>(source, destination, width);
}

// BT.601 studio-range luma and chroma differences in 16-bit fixed point.
std::int32_t LumaFixed(std::int32_t red, std::int32_t green, std::int32_t blue) {
  // 0x108000 is 16.5 in 16.16 fixed point: the luma offset 16 plus one half, so the shift rounds
  // to nearest instead of truncating.
  return (kLumaRed * red + kLumaGreen * green + kLumaBlue * blue + 0x108000) >> 16;
}
// Left in 16.16 units with no offset or rounding: the caller weights it, adds the 128 offset and
// rounds once, so the chroma filter works on unrounded values.
std::int32_t BlueDifferenceFixed(std::int32_t red, std::int32_t green, std::int32_t blue) {
  return kCbBlue * blue + kCbRed * red + kCbGreen * green;
}
// Same form as BlueDifferenceFixed, for Cr.
std::int32_t RedDifferenceFixed(std::int32_t red, std::int32_t green, std::int32_t blue) {
  return kCrRed * red + kCrGreen * green + kCrBlue * blue;
}

template <SourceOrder order>
void PackUyvy8RowReference(std::span<const std::uint8_t> source,
                           std::span<std::uint8_t> destination, std::uint32_t width) {
  // At the start of a row there is no previous pair: its term is 0.
  PackUyvy8PairsReference<order>(source, destination, width, 0, 0, 0);
}

template <SourceOrder order>
void PackYuv10RowReference(std::span<const std::uint8_t> source,
                           std::span<std::uint8_t> destination, std::uint32_t width) {
  // Only whole groups of six pixels are converted and pixels past the last group are not written:
  // width 20 gives 3 groups covering 18 pixels and leaves 2. Each group reads 18 source bytes and
  // writes 16.
  const std::uint32_t groups = width / 6;
  for (std::uint32_t g = 0; g < groups; ++g) {
    PackYuv10GroupReference<order>(source.data() + 18 * size_t{g},
                                   destination.data() + 16 * size_t{g});
  }
}

// Covers every destination pixel from 0 to filter.destinationWidth; each taps entry describes one
// destination pixel.
void ScaleRowHorizontalReference(std::span<const std::uint8_t> source,
                                 std::span<std::uint8_t> destination,
                                 const HorizontalFilter& filter) {
  ScaleRowPixelsReference(source, destination, filter, 0, filter.destinationWidth);
}

// Blends the whole destination span, from byte 0.
void BlendRowsReference(std::span<const std::uint8_t> upper, std::span<const std::uint8_t> lower,
                        std::span<std::uint8_t> destination, std::uint8_t fraction) {
  BlendRowsReferenceFrom(upper, lower, destination, fraction, 0);
}

// Swaps the rows from byte 0; the length is taken from first.
void ExchangeRowsReference(std::span<std::uint8_t> first, std::span<std::uint8_t> second) {
  ExchangeRowsReferenceFrom(first, second, 0);
}

// The fraction is in 128ths: weights 128 - fraction and fraction add to 128, +64 rounds half up
// and >> 7 divides by 128. E.g. 10, 20, fraction 32: 960 + 640 + 64 = 1664, >> 7 = 13 (exact
// 12.5). The weights add up this way only for fraction 0 to 128.
std::uint8_t Interpolate(std::uint32_t first, std::uint32_t second, std::uint32_t fraction) {
  return static_cast<std::uint8_t>((first * (128 - fraction) + second * fraction + 64) >> 7);
}

// Byte index of red (channel 0) and blue (channel 2) within a 3-byte pixel for the given order;
// every caller here reads green at index 1.
constexpr int RedOffset(SourceOrder order) { return ChannelOffset(order, 0); }
constexpr int BlueOffset(SourceOrder order) { return ChannelOffset(order, 2); }

}  // namespace

// Copies the first three bytes of each 4-byte pixel and drops the fourth, keeping channel order;
// source stride 4, destination stride 3.
void DropAlphaRowReference(std::span<const std::uint8_t> source,
                           std::span<std::uint8_t> destination, std::uint32_t width) {
  const std::uint8_t* in = source.data();
  std::uint8_t* out = destination.data();
  for (std::uint32_t x = 0; x < width; ++x, in += 4, out += 3) {
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
  }
}

// One 3-byte pixel becomes the four bytes B, G, R, 255; the order template picks which source byte
// is red and which is blue.
template <SourceOrder order>
void PackBgra8PixelsReference(std::span<const std::uint8_t> source,
                              std::span<std::uint8_t> destination, std::uint32_t width) {
  const std::uint8_t* in = source.data();
  std::uint8_t* out = destination.data();
  for (std::uint32_t x = 0; x < width; ++x, in += 3, out += 4) {
    out[0] = in[BlueOffset(order)];
    out[1] = in[1];
    out[2] = in[RedOffset(order)];
    out[3] = 255;
  }
}

template <SourceOrder order>
void PackRgb10PixelsReference(std::span<const std::uint8_t> source,
                              std::span<std::uint8_t> destination, std::uint32_t width) {
  const std::uint8_t* in = source.data();
  std::uint8_t* out = destination.data();
  for (std::uint32_t x = 0; x < width; ++x, in += 3, out += 4) {
    const std::uint32_t red = in[RedOffset(order)];
    const std::uint32_t green = in[1];
    const std::uint32_t blue = in[BlueOffset(order)];
    // Bits 0-9 red, 10-19 green, 20-29 blue, each 8-bit value times 4 (255 becomes 1020, the low
    // two bits stay 0), and bits 30-31 set.
    StoreWordLittleEndian(out, 0xC0000000u | (blue * 4) << 20 | (green * 4) << 10 | (red * 4));
  }
}

// Converts pixels from firstPixel on, two at a time, to 2 bytes per pixel (Cb Y0 Cr Y1 per pair).
// The two quarter arguments are the Cb and Cr terms of the pixel before firstPixel, so a caller
// that stopped after an even count of pixels can hand the running chroma filter over; a row start
// passes 0 for both.
template <SourceOrder order>
void PackUyvy8PairsReference(std::span<const std::uint8_t> source,
                             std::span<std::uint8_t> destination, std::uint32_t width,
                             std::uint32_t firstPixel, std::int32_t previousCbQuarter,
                             std::int32_t previousCrQuarter) {
  std::uint32_t x = firstPixel;
  for (; x + 1 < width; x += 2) {
    const std::uint8_t* p0 = source.data() + 3 * size_t{x};
    const std::uint8_t* p1 = p0 + 3;
    const std::int32_t r0 = p0[RedOffset(order)], g0 = p0[1], b0 = p0[BlueOffset(order)];
    const std::int32_t r1 = p1[RedOffset(order)], g1 = p1[1], b1 = p1[BlueOffset(order)];
    const std::int32_t y0 = LumaFixed(r0, g0, b0);
    const std::int32_t y1 = LumaFixed(r1, g1, b1);
    const std::int32_t cb0 = BlueDifferenceFixed(r0, g0, b0);
    const std::int32_t cb1 = BlueDifferenceFixed(r1, g1, b1);
    const std::int32_t cr0 = RedDifferenceFixed(r0, g0, b0);
    const std::int32_t cr1 = RedDifferenceFixed(r1, g1, b1);
    // Weights 1/2, 1/4, 1/4 over this pair's first and second pixel and the previous pair's second.
    const std::int32_t cb = ((cb0 >> 1) + (cb1 >> 2) + previousCbQuarter + 0x807FFF) >> 16;
    const std::int32_t cr = ((cr0 >> 1) + (cr1 >> 2) + previousCrQuarter + 0x807FFF) >> 16;
    // Kept for the next pair, whose third weight falls on this pair's second pixel.
    previousCbQuarter = cb1 >> 2;
    previousCrQuarter = cr1 >> 2;
    std::uint8_t* out = destination.data() + 2 * size_t{x};
    out[0] = static_cast<std::uint8_t>(cb);
    out[1] = static_cast<std::uint8_t>(y0);
    out[2] = static_cast<std::uint8_t>(cr);
    out[3] = static_cast<std::uint8_t>(y1);
  }
  // Reached when width - firstPixel is odd; the previous pair's term is not used for this pixel.
  if (x < width) {
    // A lone last pixel: its own Cb at full weight (+128.5) and its Y; no Cr.
    const std::uint8_t* p = source.data() + 3 * size_t{x};
    std::uint8_t* out = destination.data() + 2 * size_t{x};
    const std::int32_t r = p[RedOffset(order)], g = p[1], b = p[BlueOffset(order)];
    out[0] = static_cast<std::uint8_t>((BlueDifferenceFixed(r, g, b) + 0x808000) >> 16);
    out[1] = static_cast<std::uint8_t>(LumaFixed(r, g, b));
  }
}

// Six pixels (18 source bytes) become four little-endian words (16 bytes), each with three 10-bit
// fields at bits 0, 10 and 20 and bits 30-31 left 0. The samples run Cb0 Y0 Cr0, Y1 Cb2 Y2, Cr2 Y3
// Cb4, Y4 Cr4 Y5 across the words.
template <SourceOrder order>
void PackYuv10GroupReference(const std::uint8_t* source, std::uint8_t* destination) {
  std::uint32_t y10[6];
  std::uint32_t cb10[6];
  std::uint32_t cr10[6];
  for (int j = 0; j < 6; ++j) {
    // Channels are scaled by 1/256, not 1/255, so 255 maps to about 0.996.
    const float r = static_cast<float>(source[3 * j + RedOffset(order)]) / 256.0f;
    const float g = static_cast<float>(source[3 * j + 1]) / 256.0f;
    const float b = static_cast<float>(source[3 * j + BlueOffset(order)]) / 256.0f;
    // Luma gets no +16 offset here, unlike LumaFixed; chroma gets +0.5 before scaling. Black gives
    // Y 0 and Cb = Cr = trunc(0.5 * 1023) = 511; white gives Y = trunc(0.859 * 0.996 * 1023) =
    // 875.
    const float y = 0.257f * r + 0.504f * g + 0.098f * b;
    const float cb = -0.148f * r - 0.291f * g + 0.439f * b;
    const float cr = 0.439f * r - 0.368f * g - 0.071f * b;
    // The float-to-integer casts truncate toward zero rather than round.
    y10[j] = static_cast<std::uint32_t>(static_cast<std::int32_t>(y * 1023.0f));
    cb10[j] = static_cast<std::uint32_t>(static_cast<std::int32_t>((cb + 0.5f) * 1023.0f));
    cr10[j] = static_cast<std::uint32_t>(static_cast<std::int32_t>((cr + 0.5f) * 1023.0f));
  }
  // Each pixel pair takes the chroma of its first pixel.
  StoreWordLittleEndian(destination + 0, cb10[0] | y10[0] << 10 | cr10[0] << 20);
  StoreWordLittleEndian(destination + 4, y10[1] | cb10[2] << 10 | y10[2] << 20);
  StoreWordLittleEndian(destination + 8, cr10[2] | y10[3] << 10 | cb10[4] << 20);
  StoreWordLittleEndian(destination + 12, y10[4] | cr10[4] << 10 | y10[5] << 20);
}

// Writes destination pixels from firstPixel up to but not including endPixel; each taps entry
// names two source pixels and a 128ths fraction, applied to all three channels through
// Interpolate. The source must reach the largest tap index used.
void ScaleRowPixelsReference(std::span<const std::uint8_t> source,
                             std::span<std::uint8_t> destination, const HorizontalFilter& filter,
                             std::uint32_t firstPixel, std::uint32_t endPixel) {
  for (std::uint32_t x = firstPixel; x < endPixel; ++x) {
    const BilinearTap& tap = filter.taps[x];
    const std::uint8_t* first = source.data() + 3 * size_t{tap.first};
    const std::uint8_t* second = source.data() + 3 * size_t{tap.second};
    std::uint8_t* out = destination.data() + 3 * size_t{x};
    for (int channel = 0; channel < 3; ++channel) {
      out[channel] = Interpolate(first[channel], second[channel], tap.fraction);
    }
  }
}

// Per-byte Interpolate from firstByte to the end of destination; upper and lower must be at least
// as long as destination. Nothing is written when firstByte is at or past the end.
void BlendRowsReferenceFrom(std::span<const std::uint8_t> upper,
                            std::span<const std::uint8_t> lower,
                            std::span<std::uint8_t> destination, std::uint8_t fraction,
                            std::size_t firstByte) {
  for (std::size_t i = firstByte; i < destination.size(); ++i) {
    destination[i] = Interpolate(upper[i], lower[i], fraction);
  }
}

// The length comes from first; second must be at least that long.
void ExchangeRowsReferenceFrom(std::span<std::uint8_t> first, std::span<std::uint8_t> second,
                               std::size_t firstByte) {
  // Through a small piece on the stack: nothing to allocate, nothing to fail.
  std::array<std::uint8_t, 4096> piece;
  for (std::size_t done = firstByte; done < first.size(); done += piece.size()) {
    // The last piece may be shorter than 4096 bytes.
    const std::size_t count = std::min(piece.size(), first.size() - done);
    std::memcpy(piece.data(), first.data() + done, count);
    std::memcpy(first.data() + done, second.data() + done, count);
    std::memcpy(second.data() + done, piece.data(), count);
  }
}

// Explicit instantiations for both source orders, so other translation units can call these
// templates; the SSSE3 kernels call three of them for their row tails.
template void PackUyvy8PairsReference<SourceOrder::Rgb>(std::span<const std::uint8_t>,
                                                        std::span<std::uint8_t>, std::uint32_t,
                                                        std::uint32_t, std::int32_t, std::int32_t);
template void PackUyvy8PairsReference<SourceOrder::Bgr>(std::span<const std::uint8_t>,
                                                        std::span<std::uint8_t>, std::uint32_t,
                                                        std::uint32_t, std::int32_t, std::int32_t);
template void PackYuv10GroupReference<SourceOrder::Rgb>(const std::uint8_t*, std::uint8_t*);
template void PackYuv10GroupReference<SourceOrder::Bgr>(const std::uint8_t*, std::uint8_t*);
template void PackBgra8PixelsReference<SourceOrder::Rgb>(std::span<const std::uint8_t>,
                                                         std::span<std::uint8_t>, std::uint32_t);
template void PackBgra8PixelsReference<SourceOrder::Bgr>(std::span<const std::uint8_t>,
                                                         std::span<std::uint8_t>, std::uint32_t);
template void PackRgb10PixelsReference<SourceOrder::Rgb>(std::span<const std::uint8_t>,
                                                         std::span<std::uint8_t>, std::uint32_t);
template void PackRgb10PixelsReference<SourceOrder::Bgr>(std::span<const std::uint8_t>,
                                                         std::span<std::uint8_t>, std::uint32_t);

// Aggregate initialization is positional: the entries must follow the member order of
// ConversionKernels, with the four Rgb packers before the four Bgr ones.
const ConversionKernels kReferenceKernels = {
    "reference",
    SwapRedBlueRowReference,
    PackBgra8RowReference<SourceOrder::Rgb>,
    PackRgb10RowReference<SourceOrder::Rgb>,
    PackUyvy8RowReference<SourceOrder::Rgb>,
    PackYuv10RowReference<SourceOrder::Rgb>,
    PackBgra8RowReference<SourceOrder::Bgr>,
    PackRgb10RowReference<SourceOrder::Bgr>,
    PackUyvy8RowReference<SourceOrder::Bgr>,
    PackYuv10RowReference<SourceOrder::Bgr>,
    ScaleRowHorizontalReference,
    BlendRowsReference,
    ExchangeRowsReference,
    UnpackRowFromLayout<kFbf10BitYCbCr>,
    UnpackRowFromLayout<kFbf8BitYCbCrUYVY>,
    UnpackRowFromLayout<kFbf8BitARGB>,
    UnpackRowFromLayout<kFbf10BitRGB>,
    DecodeYCbCrRowReference,
    UnpackYCbCrCodesReference,
};

}  // namespace orvik::conversion
