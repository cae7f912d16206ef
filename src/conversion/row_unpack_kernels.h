// Row unpackers: a row of a written frame-buffer format back to its component codes, and the
// monitor's 4:2:2 decoders, which go on from the codes to R, G, B bytes. They belong to the same
// kernel sets as the packers (conversion_kernels.h) and are chosen with them.
//
// Each reference unpacker is written from the row layout the frame-buffer-format table gives; the
// faster variants must give exactly its codes, and the tests hold them to that.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "cardmodel/frame_buffer_formats.h"

namespace orvik::conversion {

// A row's components at the 10-bit scale (an 8-bit sample n is n << 2), one plane each, in the
// order of the layout's letters: Y, Cb, Cr for 4:2:2 (Y of every pixel; Cb and Cr of every pair,
// (width + 1) / 2 of them), R, G, B and A for RGB (every pixel). A plane left empty is not
// written; a plane is written up to its size or the row's pixels, whichever ends first.
struct UnpackedPlanes {
  std::array<std::span<std::uint16_t>, 4> planes;
};

// `width` pixels of a row that holds at least LayoutRowBytes(layout, width) bytes.
using RowUnpacker = void (*)(std::span<const std::byte> row, std::uint32_t width,
                             const UnpackedPlanes& out);

// Plane of each layout letter: 4:2:2 Y, U, V are 0, 1, 2; R, G, B, A are 0, 1, 2, 3.
constexpr std::size_t PlaneOfSample(char sample) {
  switch (sample) {
    case 'Y':
    case 'R':
      return 0;
    case 'U':
    case 'G':
      return 1;
    case 'V':
    case 'B':
      return 2;
    default:
      return 3;
  }
}

// Samples of each plane a group of a layout holds.
constexpr std::array<std::size_t, 4> SamplesPerGroup(const RowLayout& layout) {
  std::array<std::size_t, 4> count{};
  for (const char sample : layout.samples) ++count[PlaneOfSample(sample)];
  return count;
}

// The reference unpacker of a written format, read off its layout: each group's words from the
// low bits up, each sample to the next free place of its plane.
template <std::uint32_t kFormat>
void UnpackRowFromLayout(std::span<const std::byte> row, std::uint32_t width,
                         const UnpackedPlanes& out) {
  constexpr RowLayout kLayout = FrameBufferFormatFactsOf(kFormat).layout;
  static_assert(kLayout.groupBytes != 0 && kLayout.samples.size() % kLayout.samplesPerWord == 0);
  constexpr std::uint32_t kMask = (1u << kLayout.bitDepth) - 1;
  constexpr std::uint32_t kToTenBits = 10 - kLayout.bitDepth;
  constexpr std::array<std::size_t, 4> kPerGroup = SamplesPerGroup(kLayout);
  std::array<std::size_t, 4> limit{};
  for (std::size_t plane = 0; plane < 4; ++plane) {
    // A plane with fewer samples a group than pixels (4:2:2 chroma) holds one a pair.
    const std::size_t samples =
        (std::size_t{width} * kPerGroup[plane] + kLayout.groupPixels - 1) / kLayout.groupPixels;
    limit[plane] = std::min(samples, out.planes[plane].size());
  }
  const std::size_t groups = (std::size_t{width} + kLayout.groupPixels - 1) / kLayout.groupPixels;
  for (std::size_t group = 0; group < groups; ++group) {
    const std::byte* words = row.data() + group * kLayout.groupBytes;
    for (std::size_t s = 0; s < kLayout.samples.size(); ++s) {
      const std::byte* word = words + s / kLayout.samplesPerWord * 4;
      const std::uint32_t value = std::to_integer<std::uint32_t>(word[0]) |
                                  std::to_integer<std::uint32_t>(word[1]) << 8 |
                                  std::to_integer<std::uint32_t>(word[2]) << 16 |
                                  std::to_integer<std::uint32_t>(word[3]) << 24;
      const std::size_t plane = PlaneOfSample(kLayout.samples[s]);
      // The sample's place in its plane: the group's first, and those before it in the group.
      std::size_t before = 0;
      for (std::size_t earlier = 0; earlier < s; ++earlier) {
        before += PlaneOfSample(kLayout.samples[earlier]) == plane ? 1 : 0;
      }
      const std::size_t at = group * kPerGroup[plane] + before;
      if (at < limit[plane]) {
        out.planes[plane][at] = static_cast<std::uint16_t>(
            ((value >> (s % kLayout.samplesPerWord * kLayout.bitDepth)) & kMask) << kToTenBits);
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The monitor's 4:2:2 decoders (formats 0 and 1).

// R, G and B levels (8-bit scale) of a pixel in fixed point, scaled by 2^kYCbCrFixedBits, as the
// sums luma × (y - 64) + redOfCr × (cr - 512) and so on. 21 bits keep every sum of a 10-bit code
// triple inside 32 bits (the levels stay within ±1024).
inline constexpr int kYCbCrFixedBits = 21;
struct YCbCrFixedCoefficients {
  std::int32_t luma = 0;
  std::int32_t redOfCr = 0;
  std::int32_t greenOfCr = 0;
  std::int32_t greenOfCb = 0;
  std::int32_t blueOfCb = 0;
};
// Each coefficient is off by at most half a unit, so a sum is off by at most half a unit per code
// of distance from 64 or 512: under 1000 units. A level whose sum lies this close to a rounding
// step is not decided by a kernel; that pixel's pair is listed for the caller.
inline constexpr std::int32_t kYCbCrFixedRoundingMargin = 1024;

// Decodes the first pixels of a 4:2:2 line in format 0 or 1 (at most `pixels`) to R, G, B bytes
// at `rgb`, whole blocks only, and answers how many it decoded. The x of every pair with a level
// near a rounding step is appended to `undecidedPairs`: those bytes the caller writes. Where
// `luma` is given, the decoded pixels' codes go there and to `chromaCells` as a YCbCrCodesUnpacker
// puts them: the scopes measure the line the picture is decoded from.
using YCbCrRowDecoder = std::uint32_t (*)(std::span<const std::byte> line, std::uint32_t format,
                                          std::uint32_t pixels, const YCbCrFixedCoefficients& k,
                                          std::uint8_t* rgb,
                                          std::vector<std::uint32_t>& undecidedPairs,
                                          std::uint16_t* luma, std::uint16_t* chromaCells);
// The Y code values (10-bit scale) of the first pixels of a 4:2:2 line to `luma`, and one
// vectorscope cell of each of their pairs, (cr / 4) × 256 + cb / 4, to `chromaCells`: whole
// blocks only; answers how many pixels it took.
using YCbCrCodesUnpacker = std::uint32_t (*)(std::span<const std::byte> line, std::uint32_t format,
                                             std::uint32_t pixels, std::uint16_t* luma,
                                             std::uint16_t* chromaCells);

// Pixels a block of the 4:2:2 decoders takes: four word groups of format 0.
inline constexpr std::uint32_t kYCbCrBlockPixels = 24;

// The reference decoders: whole blocks, each pixel's levels from the fixed-point sums one at a
// time, the codes read through the layout's reference unpacker.
std::uint32_t DecodeYCbCrRowReference(std::span<const std::byte> line, std::uint32_t format,
                                      std::uint32_t pixels, const YCbCrFixedCoefficients& k,
                                      std::uint8_t* rgb, std::vector<std::uint32_t>& undecidedPairs,
                                      std::uint16_t* luma, std::uint16_t* chromaCells);
std::uint32_t UnpackYCbCrCodesReference(std::span<const std::byte> line, std::uint32_t format,
                                        std::uint32_t pixels, std::uint16_t* luma,
                                        std::uint16_t* chromaCells);

#if defined(__x86_64__) || defined(__i386__)
std::uint32_t DecodeYCbCrRowAvx2(std::span<const std::byte> line, std::uint32_t format,
                                 std::uint32_t pixels, const YCbCrFixedCoefficients& k,
                                 std::uint8_t* rgb, std::vector<std::uint32_t>& undecidedPairs,
                                 std::uint16_t* luma, std::uint16_t* chromaCells);
std::uint32_t UnpackYCbCrCodesAvx2(std::span<const std::byte> line, std::uint32_t format,
                                   std::uint32_t pixels, std::uint16_t* luma,
                                   std::uint16_t* chromaCells);
void UnpackYuv10RowAvx2(std::span<const std::byte> row, std::uint32_t width,
                        const UnpackedPlanes& out);
void UnpackUyvy8RowAvx2(std::span<const std::byte> row, std::uint32_t width,
                        const UnpackedPlanes& out);
#endif

}  // namespace orvik::conversion
