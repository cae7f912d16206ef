// The B, G, R, A row kernel for processors with AVX-512 (F, BW and VL): thirty-two pixels a step,
// sixteen 32-bit sums a register, the row's last pixels by the same step under lane masks, and
// the reference's exact formula for each sum that lies near a rounding step.
#include "bgra_row_kernels.h"

#include <bit>

#if defined(__x86_64__) && defined(__GNUC__)
// GCC 12's AVX-512 intrinsics start some results from a deliberately undefined register, which its
// own flow analysis then reports as (maybe) used uninitialised; the value is always overwritten.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#endif

namespace orvik::outputpath {

#if defined(__x86_64__) && defined(__GNUC__)

namespace {

#define ORVIK_AVX512 [[gnu::target("avx512f,avx512bw,avx512vl")]]

constexpr std::size_t kStepPixels = 32;
constexpr std::size_t kHalfStepPixels = 16;

struct RowConstants {
  __m512i gain[3][3];
  __m512i offset[3];
  __m512i margin[3];
  __m512i twiceMargin[3];
  __m512i fill;
  __m512i lowByte;
  __m512i fraction;
  __m512i lowest;
  __m512i highest;
  __m512i evenPixels;
};

ORVIK_AVX512 RowConstants ConstantsOf(const BgraRowMatrix& m) {
  RowConstants k;
  for (int row = 0; row < 3; ++row) {
    for (int c = 0; c < 3; ++c) k.gain[row][c] = _mm512_set1_epi32(m.gain[row][c]);
    k.offset[row] = _mm512_set1_epi32(m.offset[row]);
    k.margin[row] = _mm512_set1_epi32(m.margin[row]);
    k.twiceMargin[row] = _mm512_set1_epi32(2 * m.margin[row]);
  }
  k.fill = _mm512_set1_epi32(m.fill);
  k.lowByte = _mm512_set1_epi32(0xFF);
  k.fraction = _mm512_set1_epi32((1 << kBgraRowFractionBits) - 1);
  k.lowest = _mm512_set1_epi32(4);
  k.highest = _mm512_set1_epi32(1019);
  // Lanes 0, 2, ... 14 of the first register, then 16 + 0, 16 + 2, ... of the second.
  k.evenPixels = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
  return k;
}

// The 10-bit codes of one channel of sixteen pixels: the byte at `shift`, moved up two bits, with
// the top two bits repeated below on CGR.
ORVIK_AVX512 inline __m512i ChannelCodes(__m512i pixels, unsigned shift, const RowConstants& k) {
  const __m512i level = _mm512_and_si512(_mm512_srli_epi32(pixels, shift), k.lowByte);
  return _mm512_or_si512(_mm512_slli_epi32(level, 2),
                         _mm512_and_si512(_mm512_srli_epi32(level, 6), k.fill));
}

struct Rgb {
  __m512i r, g, b;
};

ORVIK_AVX512 inline Rgb CodesOf(__m512i pixels, const RowConstants& k) {
  return {ChannelCodes(pixels, 16, k), ChannelCodes(pixels, 8, k), ChannelCodes(pixels, 0, k)};
}

// One component's codes of sixteen pixels, as 16-bit codes in order; `near` has a bit set for
// each lane whose sum lies within the margin of a rounding step.
ORVIK_AVX512 inline __m256i Component(const Rgb& p, int row, const RowConstants& k,
                                      __mmask16& near) {
  const __m512i sum =
      _mm512_add_epi32(_mm512_add_epi32(k.offset[row], _mm512_mullo_epi32(p.r, k.gain[row][0])),
                       _mm512_add_epi32(_mm512_mullo_epi32(p.g, k.gain[row][1]),
                                        _mm512_mullo_epi32(p.b, k.gain[row][2])));
  const __m512i moved = _mm512_and_si512(_mm512_add_epi32(sum, k.margin[row]), k.fraction);
  near = _mm512_cmplt_epi32_mask(moved, k.twiceMargin[row]);
  const __m512i code = _mm512_srai_epi32(sum, kBgraRowFractionBits);
  // Limited to 4-1019, every code fits the narrowing to 16 bits.
  return _mm512_cvtepi32_epi16(_mm512_min_epi32(_mm512_max_epi32(code, k.lowest), k.highest));
}

// The lanes of a mask as a number of its lowest bits set.
constexpr __mmask16 LowestLanes(std::size_t count) {
  return count >= 16 ? __mmask16{0xFFFF} : static_cast<__mmask16>((1u << count) - 1);
}

// Thirty-two pixels from `x` on, or the `count` that are left of the row.
ORVIK_AVX512 inline void Step(std::span<const std::byte> row, const BgraRowMatrix& matrix,
                              const RowConstants& k, std::size_t x, std::size_t count,
                              std::span<std::uint16_t> y, std::span<std::uint16_t> cb,
                              std::span<std::uint16_t> cr) {
  const __mmask16 firstLanes = LowestLanes(count);
  const __mmask16 secondLanes = LowestLanes(count > kHalfStepPixels ? count - kHalfStepPixels : 0);
  const __mmask16 chromaLanes = LowestLanes((count + 1) / 2);
  const std::byte* in = row.data() + 4 * x;
  const __m512i first = _mm512_maskz_loadu_epi32(firstLanes, in);
  const __m512i second = _mm512_maskz_loadu_epi32(secondLanes, in + 4 * kHalfStepPixels);
  const __m512i even = _mm512_permutex2var_epi32(first, k.evenPixels, second);
  const Rgb a = CodesOf(first, k);
  const Rgb b = CodesOf(second, k);
  const Rgb e = CodesOf(even, k);
  __mmask16 nearFirst, nearSecond, nearCb, nearCr;
  std::uint16_t* const luma = y.data() + x;
  std::uint16_t* const blue = cb.data() + x / 2;
  std::uint16_t* const red = cr.data() + x / 2;
  _mm256_mask_storeu_epi16(luma, firstLanes, Component(a, 0, k, nearFirst));
  _mm256_mask_storeu_epi16(luma + kHalfStepPixels, secondLanes, Component(b, 0, k, nearSecond));
  _mm256_mask_storeu_epi16(blue, chromaLanes, Component(e, 1, k, nearCb));
  _mm256_mask_storeu_epi16(red, chromaLanes, Component(e, 2, k, nearCr));
  const unsigned nearLuma = static_cast<unsigned>(nearFirst & firstLanes) |
                            static_cast<unsigned>(nearSecond & secondLanes) << kHalfStepPixels;
  const unsigned nearBlue = nearCb & chromaLanes;
  const unsigned nearRed = nearCr & chromaLanes;
  if ((nearLuma | nearBlue | nearRed) == 0) return;
  // A sum at a rounding step: that code by the exact formula. Chroma lane i is pixel 2i's.
  for (unsigned lanes = nearLuma; lanes != 0; lanes &= lanes - 1) {
    const std::size_t pixel = x + static_cast<std::size_t>(std::countr_zero(lanes));
    y[pixel] = BgraPixelComponentReference(row, matrix, pixel, 0);
  }
  for (unsigned lanes = nearBlue; lanes != 0; lanes &= lanes - 1) {
    const std::size_t lane = static_cast<std::size_t>(std::countr_zero(lanes));
    cb[x / 2 + lane] = BgraPixelComponentReference(row, matrix, x + 2 * lane, 1);
  }
  for (unsigned lanes = nearRed; lanes != 0; lanes &= lanes - 1) {
    const std::size_t lane = static_cast<std::size_t>(std::countr_zero(lanes));
    cr[x / 2 + lane] = BgraPixelComponentReference(row, matrix, x + 2 * lane, 2);
  }
}

ORVIK_AVX512 void BgraRowToYCbCrAvx512(std::span<const std::byte> row, const BgraRowMatrix& matrix,
                                       std::span<std::uint16_t> y, std::span<std::uint16_t> cb,
                                       std::span<std::uint16_t> cr) {
  const RowConstants k = ConstantsOf(matrix);
  const std::size_t width = y.size();
  std::size_t x = 0;
  for (; x + kStepPixels <= width; x += kStepPixels)
    Step(row, matrix, k, x, kStepPixels, y, cb, cr);
  if (x < width) Step(row, matrix, k, x, width - x, y, cb, cr);
}

}  // namespace

extern const BgraRowKernels kAvx512BgraRowKernels{"avx512", BgraRowToYCbCrAvx512};

#else

namespace {
void BgraRowToYCbCrPlain(std::span<const std::byte> row, const BgraRowMatrix& matrix,
                         std::span<std::uint16_t> y, std::span<std::uint16_t> cb,
                         std::span<std::uint16_t> cr) {
  BgraPixelsToYCbCrReference(row, matrix, 0, y, cb, cr);
}
}  // namespace

// Never chosen where the processor lacks AVX-512; the reference stands in for it.
extern const BgraRowKernels kAvx512BgraRowKernels{"avx512", BgraRowToYCbCrPlain};

#endif

}  // namespace orvik::outputpath
