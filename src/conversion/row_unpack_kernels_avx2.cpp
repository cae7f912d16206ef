// AVX2 unpackers and decoders for 4:2:2 lines (256-bit, eight pixels a vector, in blocks of 24
// pixels: four word groups of format 0). Each function carries its own target attribute, so nothing
// outside them is compiled for AVX2 and the program still runs on processors without it.
#include "row_unpack_kernels.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <algorithm>
#include <array>

#define ORVIK_AVX2 __attribute__((target("avx2")))
// The helpers of a block loop, inlined into it: each passes vectors, which a call would pass
// through memory.
#define ORVIK_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

namespace orvik::conversion {
namespace {

constexpr std::uint32_t kBlockPixels = kYCbCrBlockPixels;
constexpr std::uint32_t kVectorPixels = 8;
constexpr std::uint32_t kVectorsPerBlock = kBlockPixels / kVectorPixels;

// Where each pixel of a block finds its Y, Cb and Cr in format 0: the word among the eight a
// vector loads (vector v loads the block's words 4v to 4v + 7), and the field's shift. Three
// fields a word, four words a group of three pairs:
// Cb0 Y0 Cr0 | Y1 Cb2 Y2 | Cr2 Y3 Cb4 | Y4 Cr4 Y5.
struct FieldPlaces {
  std::array<std::array<std::int32_t, kVectorPixels>, kVectorsPerBlock> word{};
  std::array<std::array<std::int32_t, kVectorPixels>, kVectorsPerBlock> shift{};
};

// `component` gives a pixel's component in its group's stream from the pixel's place in the group.
template <class Component>
constexpr FieldPlaces PlacesOf(Component component) {
  FieldPlaces places;
  for (std::uint32_t v = 0; v < kVectorsPerBlock; ++v) {
    for (std::uint32_t lane = 0; lane < kVectorPixels; ++lane) {
      const std::uint32_t pixel = v * kVectorPixels + lane;
      const std::uint32_t index = component(pixel % 6);
      const std::uint32_t word = pixel / 6 * 4 + index / 3;
      places.word[v][lane] = static_cast<std::int32_t>(word - 4 * v);
      places.shift[v][lane] = static_cast<std::int32_t>(10 * (index % 3));
    }
  }
  return places;
}

constexpr FieldPlaces kLumaPlaces = PlacesOf([](std::uint32_t p) { return 2 * p + 1; });
constexpr FieldPlaces kCbPlaces = PlacesOf([](std::uint32_t p) { return p / 2 * 4; });
constexpr FieldPlaces kCrPlaces = PlacesOf([](std::uint32_t p) { return p / 2 * 4 + 2; });

// Format 1 (Cb, Y, Cr, Y bytes): vector v loads the block's bytes 16v to 16v + 15, four pairs.
alignas(16) constexpr std::int8_t kLumaBytes[16] = {1,  3,  5,  7,  9,  11, 13, 15,
                                                    -1, -1, -1, -1, -1, -1, -1, -1};
alignas(16) constexpr std::int8_t kCbBytes[16] = {0,  0,  4,  4,  8,  8,  12, 12,
                                                  -1, -1, -1, -1, -1, -1, -1, -1};
alignas(16) constexpr std::int8_t kCrBytes[16] = {2,  2,  6,  6,  10, 10, 14, 14,
                                                  -1, -1, -1, -1, -1, -1, -1, -1};

struct PixelCodes {
  __m256i y, cb, cr;  // 10-bit code values, one pixel a lane; a pair's chroma in both its lanes
};

ORVIK_AVX2_INLINE __m256i LoadLanes(const std::array<std::int32_t, kVectorPixels>& lanes) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes.data()));
}

ORVIK_AVX2_INLINE __m256i Field(__m256i words, const FieldPlaces& places, std::uint32_t v) {
  const __m256i placed = _mm256_permutevar8x32_epi32(words, LoadLanes(places.word[v]));
  return _mm256_and_si256(_mm256_srlv_epi32(placed, LoadLanes(places.shift[v])),
                          _mm256_set1_epi32(0x3FF));
}

ORVIK_AVX2_INLINE __m256i Bytes(__m128i bytes, const std::int8_t (&select)[16]) {
  const __m128i picked =
      _mm_shuffle_epi8(bytes, _mm_load_si128(reinterpret_cast<const __m128i*>(select)));
  return _mm256_slli_epi32(_mm256_cvtepu8_epi32(picked), 2);
}

// Vector v of the block that starts `block` bytes into the line.
template <std::uint32_t kFormat>
ORVIK_AVX2_INLINE PixelCodes Codes(const std::byte* block, std::uint32_t v) {
  if constexpr (kFormat == kFbf10BitYCbCr) {
    const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 16 * v));
    return {Field(words, kLumaPlaces, v), Field(words, kCbPlaces, v), Field(words, kCrPlaces, v)};
  }
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * v));
  return {Bytes(bytes, kLumaBytes), Bytes(bytes, kCbBytes), Bytes(bytes, kCrBytes)};
}

template <std::uint32_t kFormat>
constexpr std::size_t kBlockBytes = kFormat == kFbf10BitYCbCr ? 64 : 48;

// A level rounded to a whole one (not yet clamped), and in `undecided` the lanes whose level lies
// within the margin of a rounding step. Rounding adds one half; the margin added with it moves no
// decided level across a whole one, since a decided level's fraction then stays above the margin.
ORVIK_AVX2_INLINE __m256i RoundedLevel(__m256i level, __m256i& undecided) {
  constexpr std::int32_t kHalf = std::int32_t{1} << (kYCbCrFixedBits - 1);
  constexpr std::int32_t kFraction = (std::int32_t{1} << kYCbCrFixedBits) - 1;
  const __m256i lifted =
      _mm256_add_epi32(level, _mm256_set1_epi32(kHalf + kYCbCrFixedRoundingMargin));
  undecided = _mm256_or_si256(
      undecided, _mm256_cmpgt_epi32(_mm256_set1_epi32(2 * kYCbCrFixedRoundingMargin + 1),
                                    _mm256_and_si256(lifted, _mm256_set1_epi32(kFraction))));
  return _mm256_srai_epi32(lifted, kYCbCrFixedBits);
}

// The coefficients in every lane, loaded once a line: the kernel's stores could otherwise, as far
// as the compiler knows, change them, and it would load them again for every vector.
struct LaneCoefficients {
  __m256i luma, redOfCr, greenOfCr, greenOfCb, blueOfCb;
};

ORVIK_AVX2_INLINE LaneCoefficients InLanes(const YCbCrFixedCoefficients& k) {
  return {_mm256_set1_epi32(k.luma), _mm256_set1_epi32(k.redOfCr), _mm256_set1_epi32(k.greenOfCr),
          _mm256_set1_epi32(k.greenOfCb), _mm256_set1_epi32(k.blueOfCb)};
}

// Eight pixels' R, G, B bytes in the low 24 bytes; the lanes undecided as a bit mask.
ORVIK_AVX2_INLINE __m256i RgbOf(const PixelCodes& codes, const LaneCoefficients& k,
                                int& undecidedLanes) {
  const __m256i y = _mm256_sub_epi32(codes.y, _mm256_set1_epi32(64));
  const __m256i cb = _mm256_sub_epi32(codes.cb, _mm256_set1_epi32(512));
  const __m256i cr = _mm256_sub_epi32(codes.cr, _mm256_set1_epi32(512));
  const __m256i luma = _mm256_mullo_epi32(y, k.luma);
  const __m256i red = _mm256_add_epi32(luma, _mm256_mullo_epi32(cr, k.redOfCr));
  const __m256i green =
      _mm256_add_epi32(_mm256_add_epi32(luma, _mm256_mullo_epi32(cr, k.greenOfCr)),
                       _mm256_mullo_epi32(cb, k.greenOfCb));
  const __m256i blue = _mm256_add_epi32(luma, _mm256_mullo_epi32(cb, k.blueOfCb));
  __m256i undecided = _mm256_setzero_si256();
  // Clamped to 0-255 by the saturating packs: to 16 bits unsigned, then to 8. Each half then
  // holds its four pixels' reds, greens and blues: R0-R3 G0-G3 B0-B3 and four zeros.
  const __m256i redGreen =
      _mm256_packus_epi32(RoundedLevel(red, undecided), RoundedLevel(green, undecided));
  const __m256i blueZero =
      _mm256_packus_epi32(RoundedLevel(blue, undecided), _mm256_setzero_si256());
  const __m256i planes = _mm256_packus_epi16(redGreen, blueZero);
  undecidedLanes = _mm256_movemask_ps(_mm256_castsi256_ps(undecided));
  // Each half's twelve bytes pixel by pixel, then the halves' twelve side by side.
  const __m256i interleave = _mm256_setr_epi8(0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1,
                                              0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1);
  return _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(planes, interleave),
                                     _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
}

// Eight pixels' Y codes from `first` on, and the vectorscope cells of their four pairs.
ORVIK_AVX2_INLINE void StoreCodes(const PixelCodes& codes, std::uint32_t first, std::uint16_t* luma,
                                  std::uint16_t* chromaCells) {
  _mm_storeu_si128(
      reinterpret_cast<__m128i*>(luma + first),
      _mm_packus_epi32(_mm256_castsi256_si128(codes.y), _mm256_extracti128_si256(codes.y, 1)));
  const __m256i cells = _mm256_or_si256(_mm256_slli_epi32(_mm256_srli_epi32(codes.cr, 2), 8),
                                        _mm256_srli_epi32(codes.cb, 2));
  const __m128i pairCells = _mm256_castsi256_si128(
      _mm256_permutevar8x32_epi32(cells, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(chromaCells + first / 2),
                   _mm_packus_epi32(pairCells, pairCells));
}

// The format and whether the codes are kept are template arguments: each variant's block loop is
// compiled on its own.
template <std::uint32_t kFormat, bool kKeepCodes>
ORVIK_AVX2 std::uint32_t DecodeYCbCrBlocks(std::span<const std::byte> line, std::uint32_t pixels,
                                           const YCbCrFixedCoefficients& k, std::uint8_t* rgb,
                                           std::vector<std::uint32_t>& undecidedPairs,
                                           std::uint16_t* luma, std::uint16_t* chromaCells) {
  constexpr std::size_t blockBytes = kBlockBytes<kFormat>;
  const LaneCoefficients lanes = InLanes(k);
  std::uint32_t x = 0;
  for (const std::byte* block = line.data(); x + kBlockPixels <= pixels;
       x += kBlockPixels, block += blockBytes) {
    std::uint8_t* const out = rgb + std::size_t{x} * 3;
#pragma GCC unroll 3
    for (std::uint32_t v = 0; v < kVectorsPerBlock; ++v) {
      int undecided = 0;
      const PixelCodes codes = Codes<kFormat>(block, v);
      if constexpr (kKeepCodes) StoreCodes(codes, x + kVectorPixels * v, luma, chromaCells);
      const __m256i bytes = RgbOf(codes, lanes, undecided);
      // Each vector's 24 bytes; the first two stores' tails are overwritten by the next vector,
      // and the last one writes no byte past the block.
      std::uint8_t* const at = out + 24 * v;
      if (v + 1 < kVectorsPerBlock) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), bytes);
      } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm256_castsi256_si128(bytes));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(at + 16), _mm256_extracti128_si256(bytes, 1));
      }
      // A pair once, whichever of its two lanes is undecided.
      for (unsigned pairs = static_cast<unsigned>((undecided | undecided >> 1) & 0x55); pairs != 0;
           pairs &= pairs - 1) {
        undecidedPairs.push_back(x + kVectorPixels * v +
                                 static_cast<std::uint32_t>(__builtin_ctz(pairs)));
      }
    }
  }
  return x;
}

template <std::uint32_t kFormat>
ORVIK_AVX2 std::uint32_t UnpackYCbCrBlocks(std::span<const std::byte> line, std::uint32_t pixels,
                                           std::uint16_t* luma, std::uint16_t* chromaCells) {
  constexpr std::size_t blockBytes = kBlockBytes<kFormat>;
  std::uint32_t x = 0;
  for (const std::byte* block = line.data(); x + kBlockPixels <= pixels;
       x += kBlockPixels, block += blockBytes) {
#pragma GCC unroll 3
    for (std::uint32_t v = 0; v < kVectorsPerBlock; ++v) {
      StoreCodes(Codes<kFormat>(block, v), x + kVectorPixels * v, luma, chromaCells);
    }
  }
  return x;
}

// The Y codes of eight pixels from `first` on, and the Cb and Cr of their four pairs.
ORVIK_AVX2_INLINE void StorePlanes(const PixelCodes& codes, std::uint32_t first,
                                   const UnpackedPlanes& out) {
  _mm_storeu_si128(
      reinterpret_cast<__m128i*>(out.planes[0].data() + first),
      _mm_packus_epi32(_mm256_castsi256_si128(codes.y), _mm256_extracti128_si256(codes.y, 1)));
  const __m256i evenLanes = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
  const __m128i cb = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(codes.cb, evenLanes));
  const __m128i cr = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(codes.cr, evenLanes));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out.planes[1].data() + first / 2),
                   _mm_packus_epi32(cb, cb));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out.planes[2].data() + first / 2),
                   _mm_packus_epi32(cr, cr));
}

// Whole blocks while every plane has room for them; the reference does the rest of the row.
template <std::uint32_t kFormat>
ORVIK_AVX2 void UnpackYCbCrRowBlocks(std::span<const std::byte> row, std::uint32_t width,
                                     const UnpackedPlanes& out) {
  constexpr std::size_t blockBytes = kBlockBytes<kFormat>;
  const std::size_t roomPixels = std::min({std::size_t{width}, out.planes[0].size(),
                                           2 * out.planes[1].size(), 2 * out.planes[2].size()});
  std::uint32_t x = 0;
  for (const std::byte* block = row.data(); x + kBlockPixels <= roomPixels;
       x += kBlockPixels, block += blockBytes) {
#pragma GCC unroll 3
    for (std::uint32_t v = 0; v < kVectorsPerBlock; ++v) {
      StorePlanes(Codes<kFormat>(block, v), x + kVectorPixels * v, out);
    }
  }
  if (x == width) return;
  const auto rest = [](std::span<std::uint16_t> plane, std::size_t first) {
    return first < plane.size() ? plane.subspan(first) : std::span<std::uint16_t>{};
  };
  UnpackRowFromLayout<kFormat>(
      row.subspan(x / kBlockPixels * blockBytes), width - x,
      {{rest(out.planes[0], x), rest(out.planes[1], x / 2), rest(out.planes[2], x / 2), {}}});
}

}  // namespace

ORVIK_AVX2 std::uint32_t DecodeYCbCrRowAvx2(std::span<const std::byte> line, std::uint32_t format,
                                            std::uint32_t pixels, const YCbCrFixedCoefficients& k,
                                            std::uint8_t* rgb,
                                            std::vector<std::uint32_t>& undecidedPairs,
                                            std::uint16_t* luma, std::uint16_t* chromaCells) {
  const auto blocks = format == kFbf10BitYCbCr
                          ? (luma != nullptr ? DecodeYCbCrBlocks<kFbf10BitYCbCr, true>
                                             : DecodeYCbCrBlocks<kFbf10BitYCbCr, false>)
                          : (luma != nullptr ? DecodeYCbCrBlocks<kFbf8BitYCbCrUYVY, true>
                                             : DecodeYCbCrBlocks<kFbf8BitYCbCrUYVY, false>);
  return blocks(line, pixels, k, rgb, undecidedPairs, luma, chromaCells);
}

ORVIK_AVX2 std::uint32_t UnpackYCbCrCodesAvx2(std::span<const std::byte> line, std::uint32_t format,
                                              std::uint32_t pixels, std::uint16_t* luma,
                                              std::uint16_t* chromaCells) {
  return format == kFbf10BitYCbCr
             ? UnpackYCbCrBlocks<kFbf10BitYCbCr>(line, pixels, luma, chromaCells)
             : UnpackYCbCrBlocks<kFbf8BitYCbCrUYVY>(line, pixels, luma, chromaCells);
}

void UnpackYuv10RowAvx2(std::span<const std::byte> row, std::uint32_t width,
                        const UnpackedPlanes& out) {
  UnpackYCbCrRowBlocks<kFbf10BitYCbCr>(row, width, out);
}

void UnpackUyvy8RowAvx2(std::span<const std::byte> row, std::uint32_t width,
                        const UnpackedPlanes& out) {
  UnpackYCbCrRowBlocks<kFbf8BitYCbCrUYVY>(row, width, out);
}

}  // namespace orvik::conversion

#endif
