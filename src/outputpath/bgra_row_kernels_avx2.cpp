// The B, G, R, A row kernel for processors with AVX2: sixteen pixels a step, eight 32-bit sums a
// register, and the reference's exact formula for each sum that lies near a rounding step.
#include "bgra_row_kernels.h"

#include <bit>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace orvik::outputpath {

#if defined(__x86_64__) && defined(__GNUC__)

namespace {

#define ORVIK_AVX2 [[gnu::target("avx2")]]

constexpr std::size_t kStepPixels = 16;

struct RowConstants {
  __m256i gain[3][3];
  __m256i offset[3];
  __m256i margin[3];
  __m256i twiceMargin[3];
  __m256i fill;
  __m256i lowByte;
  __m256i fraction;
  __m256i lowest;
  __m256i highest;
};

ORVIK_AVX2 RowConstants ConstantsOf(const BgraRowMatrix& m) {
  RowConstants k;
  for (int row = 0; row < 3; ++row) {
    for (int c = 0; c < 3; ++c) k.gain[row][c] = _mm256_set1_epi32(m.gain[row][c]);
    k.offset[row] = _mm256_set1_epi32(m.offset[row]);
    k.margin[row] = _mm256_set1_epi32(m.margin[row]);
    k.twiceMargin[row] = _mm256_set1_epi32(2 * m.margin[row]);
  }
  k.fill = _mm256_set1_epi32(m.fill);
  k.lowByte = _mm256_set1_epi32(0xFF);
  k.fraction = _mm256_set1_epi32((1 << kBgraRowFractionBits) - 1);
  k.lowest = _mm256_set1_epi32(4);
  k.highest = _mm256_set1_epi32(1019);
  return k;
}

// The 10-bit codes of one channel of eight pixels: the byte at `shift`, moved up two bits, with
// the top two bits repeated below on CGR.
ORVIK_AVX2 inline __m256i ChannelCodes(__m256i pixels, int shift, const RowConstants& k) {
  const __m256i level = _mm256_and_si256(_mm256_srli_epi32(pixels, shift), k.lowByte);
  return _mm256_or_si256(_mm256_slli_epi32(level, 2),
                         _mm256_and_si256(_mm256_srli_epi32(level, 6), k.fill));
}

struct Rgb {
  __m256i r, g, b;
};

ORVIK_AVX2 inline Rgb CodesOf(__m256i pixels, const RowConstants& k) {
  return {ChannelCodes(pixels, 16, k), ChannelCodes(pixels, 8, k), ChannelCodes(pixels, 0, k)};
}

// One component's codes of eight pixels; `near` marks the lanes whose sum lies within the margin
// of a rounding step.
ORVIK_AVX2 inline __m256i Component(const Rgb& p, int row, const RowConstants& k, __m256i& near) {
  const __m256i sum =
      _mm256_add_epi32(_mm256_add_epi32(k.offset[row], _mm256_mullo_epi32(p.r, k.gain[row][0])),
                       _mm256_add_epi32(_mm256_mullo_epi32(p.g, k.gain[row][1]),
                                        _mm256_mullo_epi32(p.b, k.gain[row][2])));
  const __m256i moved = _mm256_and_si256(_mm256_add_epi32(sum, k.margin[row]), k.fraction);
  near = _mm256_cmpgt_epi32(k.twiceMargin[row], moved);
  const __m256i code = _mm256_srai_epi32(sum, kBgraRowFractionBits);
  return _mm256_min_epi32(_mm256_max_epi32(code, k.lowest), k.highest);
}

// One bit a lane of a comparison's result.
ORVIK_AVX2 inline unsigned LanesOf(__m256i comparison) {
  return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(comparison)));
}

// Eight 32-bit codes of `low` then eight of `high` as sixteen 16-bit codes in order.
ORVIK_AVX2 inline __m256i Packed(__m256i low, __m256i high) {
  return _mm256_permute4x64_epi64(_mm256_packus_epi32(low, high), 0xD8);
}

ORVIK_AVX2 void BgraRowToYCbCrAvx2(std::span<const std::byte> row, const BgraRowMatrix& matrix,
                                   std::span<std::uint16_t> y, std::span<std::uint16_t> cb,
                                   std::span<std::uint16_t> cr) {
  const RowConstants k = ConstantsOf(matrix);
  const std::size_t width = y.size();
  std::size_t x = 0;
  for (; x + kStepPixels <= width; x += kStepPixels) {
    const std::byte* in = row.data() + 4 * x;
    const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32));
    // Pixels 0 2 8 10 | 4 6 12 14 ... put in order: the even pixels of the sixteen.
    const __m256i even = _mm256_permute4x64_epi64(
        _mm256_castps_si256(
            _mm256_shuffle_ps(_mm256_castsi256_ps(first), _mm256_castsi256_ps(second), 0x88)),
        0xD8);
    const Rgb a = CodesOf(first, k);
    const Rgb b = CodesOf(second, k);
    const Rgb e = CodesOf(even, k);
    __m256i nearFirst, nearSecond, nearCb, nearCr;
    const __m256i luma = Packed(Component(a, 0, k, nearFirst), Component(b, 0, k, nearSecond));
    const __m256i chroma = Packed(Component(e, 1, k, nearCb), Component(e, 2, k, nearCr));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(y.data() + x), luma);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cb.data() + x / 2), _mm256_castsi256_si128(chroma));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cr.data() + x / 2),
                     _mm256_extracti128_si256(chroma, 1));
    const __m256i near =
        _mm256_or_si256(_mm256_or_si256(nearFirst, nearSecond), _mm256_or_si256(nearCb, nearCr));
    if (_mm256_testz_si256(near, near)) continue;
    // A sum at a rounding step: that code by the exact formula. Chroma lane i is pixel 2i's.
    const unsigned nearLuma = LanesOf(nearFirst) | LanesOf(nearSecond) << 8;
    for (unsigned lanes = nearLuma; lanes != 0; lanes &= lanes - 1) {
      const std::size_t pixel = x + static_cast<std::size_t>(std::countr_zero(lanes));
      y[pixel] = BgraPixelComponentReference(row, matrix, pixel, 0);
    }
    for (unsigned lanes = LanesOf(nearCb); lanes != 0; lanes &= lanes - 1) {
      const std::size_t lane = static_cast<std::size_t>(std::countr_zero(lanes));
      cb[x / 2 + lane] = BgraPixelComponentReference(row, matrix, x + 2 * lane, 1);
    }
    for (unsigned lanes = LanesOf(nearCr); lanes != 0; lanes &= lanes - 1) {
      const std::size_t lane = static_cast<std::size_t>(std::countr_zero(lanes));
      cr[x / 2 + lane] = BgraPixelComponentReference(row, matrix, x + 2 * lane, 2);
    }
  }
  BgraPixelsToYCbCrReference(row, matrix, x, y, cb, cr);
}

}  // namespace

extern const BgraRowKernels kAvx2BgraRowKernels{"avx2", BgraRowToYCbCrAvx2};

#else

namespace {
void BgraRowToYCbCrPlain(std::span<const std::byte> row, const BgraRowMatrix& matrix,
                         std::span<std::uint16_t> y, std::span<std::uint16_t> cb,
                         std::span<std::uint16_t> cr) {
  BgraPixelsToYCbCrReference(row, matrix, 0, y, cb, cr);
}
}  // namespace

// Never chosen where the processor lacks AVX2; the reference stands in for it.
extern const BgraRowKernels kAvx2BgraRowKernels{"avx2", BgraRowToYCbCrPlain};

#endif

}  // namespace orvik::outputpath
