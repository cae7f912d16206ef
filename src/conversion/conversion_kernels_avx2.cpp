// AVX2 row kernels (256-bit). Each function carries its own target attribute, so nothing outside
// these functions is compiled for AVX2 and the library still runs on processors without it.
// No FMA: the floating-point kernel must round exactly like the reference.
#include "conversion_kernel_masks.h"
#include "conversion_kernels.h"
#include "conversion_kernels_simd.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#define ORVIK_AVX2 __attribute__((target("avx2")))

namespace orvik::conversion {

namespace {

ORVIK_AVX2 __m256i LoadMask(const masks::Mask32& mask) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mask.data()));
}

ORVIK_AVX2 __m256i Load(const std::uint8_t* bytes) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
}

// Two 16-byte loads, one in each half.
ORVIK_AVX2 __m256i LoadHalves(const std::uint8_t* low, const std::uint8_t* high) {
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

ORVIK_AVX2 void Store(std::uint8_t* bytes, __m256i value) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes), value);
}

constinit const auto kSwapFirst = masks::MakeSwapSelect<32>(0);
constinit const auto kSwapThird = masks::MakeSwapSelect<32>(2);

ORVIK_AVX2 __m256i SelectSwapped(__m256i middle, __m256i fromAfter, __m256i fromBefore,
                                 int vector) {
  const __m256i first = Load(kSwapFirst.data() + 32 * vector);
  const __m256i third = Load(kSwapThird.data() + 32 * vector);
  return _mm256_blendv_epi8(_mm256_blendv_epi8(middle, fromAfter, first), fromBefore, third);
}

ORVIK_AVX2 void SwapRedBlueRowAvx2(std::span<std::uint8_t> row, std::uint32_t width) {
  std::uint8_t* p = row.data();
  std::uint32_t x = 0;
  // 32 pixels = 96 bytes = 3 vectors; a block needs no byte outside itself. Shifting a 256-bit
  // register by two bytes takes a half swap (permute2x128) and a per-half alignr.
  for (; x + 32 <= width; x += 32, p += 96) {
    const __m256i c0 = Load(p);
    const __m256i c1 = Load(p + 32);
    const __m256i c2 = Load(p + 64);
    const __m256i joint01 = _mm256_permute2x128_si256(c0, c1, 0x21);  // c0 high | c1 low
    const __m256i joint12 = _mm256_permute2x128_si256(c1, c2, 0x21);
    const __m256i belowC0 = _mm256_permute2x128_si256(c0, c0, 0x08);  // zero | c0 low
    const __m256i aboveC2 = _mm256_permute2x128_si256(c2, c2, 0x81);  // c2 high | zero
    const __m256i after0 = _mm256_alignr_epi8(joint01, c0, 2);
    const __m256i after1 = _mm256_alignr_epi8(joint12, c1, 2);
    const __m256i after2 = _mm256_alignr_epi8(aboveC2, c2, 2);
    const __m256i before0 = _mm256_alignr_epi8(c0, belowC0, 14);
    const __m256i before1 = _mm256_alignr_epi8(c1, joint01, 14);
    const __m256i before2 = _mm256_alignr_epi8(c2, joint12, 14);
    Store(p, SelectSwapped(c0, after0, before0, 0));
    Store(p + 32, SelectSwapped(c1, after1, before1, 1));
    Store(p + 64, SelectSwapped(c2, after2, before2, 2));
  }
  kReferenceKernels.swapRedBlueRow(row.subspan(3 * size_t{x}), width - x);
}

// 8 pixels: the low half from pixel 0, the high half from byte 8 (pixels 4..7 at its byte 4), so
// the loads stay inside the 24 bytes of the pixels.
ORVIK_AVX2 __m256i LoadEightPixels(const std::uint8_t* pixels) {
  return LoadHalves(pixels, pixels + 8);
}

template <SourceOrder order>
ORVIK_AVX2 void PackBgra8RowAvx2(std::span<const std::uint8_t> source,
                                 std::span<std::uint8_t> destination, std::uint32_t width) {
  const __m256i shuffle = LoadMask(masks::kBgra8<order>);
  const __m256i alpha = _mm256_set1_epi32(static_cast<std::int32_t>(0xFF000000u));
  std::uint32_t x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m256i pixels = LoadEightPixels(source.data() + 3 * size_t{x});
    Store(destination.data() + 4 * size_t{x},
          _mm256_or_si256(_mm256_shuffle_epi8(pixels, shuffle), alpha));
  }
  PackBgra8PixelsReference<order>(source.subspan(3 * size_t{x}), destination.subspan(4 * size_t{x}),
                                  width - x);
}

template <SourceOrder order>
ORVIK_AVX2 void PackRgb10RowAvx2(std::span<const std::uint8_t> source,
                                 std::span<std::uint8_t> destination, std::uint32_t width) {
  const __m256i shuffle = LoadMask(masks::kRgbDword<order>);
  const __m256i redMask = _mm256_set1_epi32(0x0000FF);
  const __m256i greenMask = _mm256_set1_epi32(0x00FF00);
  const __m256i blueMask = _mm256_set1_epi32(0xFF0000);
  const __m256i topBits = _mm256_set1_epi32(static_cast<std::int32_t>(0xC0000000u));
  std::uint32_t x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m256i rgb =
        _mm256_shuffle_epi8(LoadEightPixels(source.data() + 3 * size_t{x}), shuffle);
    const __m256i red = _mm256_slli_epi32(_mm256_and_si256(rgb, redMask), 2);
    const __m256i green = _mm256_slli_epi32(_mm256_and_si256(rgb, greenMask), 4);
    const __m256i blue = _mm256_slli_epi32(_mm256_and_si256(rgb, blueMask), 6);
    Store(destination.data() + 4 * size_t{x},
          _mm256_or_si256(_mm256_or_si256(red, green), _mm256_or_si256(blue, topBits)));
  }
  PackRgb10PixelsReference<order>(source.subspan(3 * size_t{x}), destination.subspan(4 * size_t{x}),
                                  width - x);
}

// The packer reads four pixels per lane (two pairs a and b; lane 0 from its first byte, lane 1 from
// its byte 4) into dwords in the order a0, b0, a1, b1, so that the first and second pixels of the
// pairs interleave with one unpack each.
inline constexpr int kUyvyPixelOfDword[4] = {0, 2, 1, 3};

// Two 16-bit words per pixel in that order, for multiply-add against pairs of coefficients.
constexpr masks::Mask32 MakeUyvyWordPairMask(int lowChannel, int highChannel, SourceOrder order) {
  return masks::MakeDwordMask([=](int half, int dword, int byte) -> std::uint8_t {
    if (byte == 1 || byte == 3) {
      return masks::kZero;
    }
    return masks::ChannelByte(half, kUyvyPixelOfDword[dword], byte == 0 ? lowChannel : highChannel,
                              order);
  });
}
template <SourceOrder order>
constinit const auto kUyvyRedGreenWords = MakeUyvyWordPairMask(0, 1, order);
template <SourceOrder order>
constinit const auto kUyvyBlueGreenWords = MakeUyvyWordPairMask(2, 1, order);

// Bytes of the packed words of a lane come out as Cb a, Y a0, Cr a, Y b0, Cb b, Y a1, Cr b, Y b1
// (twice); this puts each pair's luma back in place.
constexpr masks::Mask32 MakeUyvyOrderMask() {
  constexpr std::uint8_t kSourceOfByte[8] = {0, 1, 2, 5, 4, 3, 6, 7};
  masks::Mask32 mask{};
  for (int i = 0; i < 32; ++i) {
    mask[i] = static_cast<std::uint8_t>((i & 8) + kSourceOfByte[i & 7]);  // within its 16-byte half
  }
  return mask;
}
constinit const auto kUyvyOrder = MakeUyvyOrderMask();

// Luma and chroma of a pixel all come from two word pairs, (R, G) and (B, G), each multiplied and
// added in one step. Green's luma weight does not fit a signed 16-bit coefficient: luma takes
// half of it from each.
struct UyvyCoefficients {
  __m256i redGreen, blueGreen;
  __m256i lumaRedGreen, lumaBlueGreen, lumaRounding;
  __m256i cbRedGreen, cbBlueGreen, crRedGreen, crBlueGreen;
  __m256i chromaRounding;
};

// Per lane: `luma` = luma sums of a0, b0, a1, b1 already rounded (the byte in bits 16..23);
// `even` = [Cb, Cr] of a0 and b0 (full values); `oddQuarter` = [Cb, Cr] of a1 and b1, quartered.
struct UyvyParts {
  __m256i luma;
  __m256i even;
  __m256i oddQuarter;
};

ORVIK_AVX2 UyvyParts UyvyPartsOf(__m256i pixels, const UyvyCoefficients& k) {
  const __m256i rg = _mm256_shuffle_epi8(pixels, k.redGreen);
  const __m256i bg = _mm256_shuffle_epi8(pixels, k.blueGreen);
  const __m256i luma = _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(rg, k.lumaRedGreen),
                                                         _mm256_madd_epi16(bg, k.lumaBlueGreen)),
                                        k.lumaRounding);
  const __m256i cb =
      _mm256_add_epi32(_mm256_madd_epi16(rg, k.cbRedGreen), _mm256_madd_epi16(bg, k.cbBlueGreen));
  const __m256i cr =
      _mm256_add_epi32(_mm256_madd_epi16(rg, k.crRedGreen), _mm256_madd_epi16(bg, k.crBlueGreen));
  // [Cb a0, Cr a0, Cb b0, Cr b0] and [Cb a1, Cr a1, Cb b1, Cr b1]: the chroma of the two pairs in
  // the order it is written.
  return {luma, _mm256_unpacklo_epi32(cb, cr), _mm256_srai_epi32(_mm256_unpackhi_epi32(cb, cr), 2)};
}

// Per lane the words (Cb a, Y a0), (Cr a, Y b0), (Cb b, Y a1), (Cr b, Y b1) as dwords, chroma low.
// `previousQuarter` is the lane holding the four pixels before: its pixel b1 is the previous pair's
// second. Every luma and chroma sum lies in [0, 2^24), so its byte is bits 16..23 and bits 24..31
// are 0.
ORVIK_AVX2 __m256i UyvyWords(const UyvyParts& parts, __m256i previousQuarter,
                             const UyvyCoefficients& k) {
  const __m256i before = _mm256_alignr_epi8(parts.oddQuarter, previousQuarter, 8);
  const __m256i chroma =
      _mm256_add_epi32(_mm256_add_epi32(_mm256_srai_epi32(parts.even, 1), parts.oddQuarter),
                       _mm256_add_epi32(before, k.chromaRounding));
  return _mm256_blend_epi16(_mm256_srli_epi32(chroma, 16), parts.luma, 0xAA);
}

template <SourceOrder order>
ORVIK_AVX2 void PackUyvy8RowAvx2(std::span<const std::uint8_t> source,
                                 std::span<std::uint8_t> destination, std::uint32_t width) {
  const UyvyCoefficients k = {
      LoadMask(kUyvyRedGreenWords<order>),
      LoadMask(kUyvyBlueGreenWords<order>),
      _mm256_set1_epi32(WordPair(kLumaRed, kLumaGreenHalf)),
      _mm256_set1_epi32(WordPair(kLumaBlue, kLumaGreenHalf)),
      _mm256_set1_epi32(0x108000),
      _mm256_set1_epi32(WordPair(kCbRed, kCbGreen)),
      _mm256_set1_epi32(WordPair(kCbBlue, 0)),
      _mm256_set1_epi32(WordPair(kCrRed, kCrGreen)),
      _mm256_set1_epi32(WordPair(kCrBlue, 0)),
      _mm256_set1_epi32(0x807FFF),
  };
  const __m256i pairOrder = LoadMask(kUyvyOrder);

  // Blocks of 16 pixels in two registers: `first` holds pixels 0..3 | 8..11, `second` 4..7
  // | 12..15, so that packing their words interleaves the lanes back into pixel order. The pixels
  // before each lane of `second` are the same lane of `first`; before `first` come the previous
  // block's 12..15 and this block's 4..7. Lane 1 of `carried` holds the previous block's 12..15 (0
  // at the row start).
  __m256i carried = _mm256_setzero_si256();
  std::uint32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    const std::uint8_t* in = source.data() + 3 * size_t{x};
    const UyvyParts first = UyvyPartsOf(LoadHalves(in, in + 20), k);
    const UyvyParts second = UyvyPartsOf(LoadHalves(in + 12, in + 32), k);
    const __m256i beforeFirst = _mm256_permute2x128_si256(carried, second.oddQuarter, 0x21);
    const __m256i bytes = _mm256_packus_epi16(UyvyWords(first, beforeFirst, k),
                                              UyvyWords(second, first.oddQuarter, k));
    Store(destination.data() + 2 * size_t{x}, _mm256_shuffle_epi8(bytes, pairOrder));
    carried = second.oddQuarter;
  }
  PackUyvy8PairsReference<order>(source, destination, width, x, _mm256_extract_epi32(carried, 6),
                                 _mm256_extract_epi32(carried, 7));
}

// One sample position of the four words of two groups (one group per half).
// The position is a template argument so that masks, coefficients and offsets are constants.
template <SourceOrder order, int position>
ORVIK_AVX2 __m256i Yuv10Samples(__m256i first, __m256i second) {
  __m256 sum = _mm256_setzero_ps();
  // Unrolled, so that the three channels' masks and coefficients stay in registers across the
  // row; as a loop, GCC reloads them and branches per channel.
#pragma GCC unroll 3
  for (int channel = 0; channel < 3; ++channel) {
    __m256i component = _mm256_shuffle_epi8(
        first, LoadMask(masks::kYuv10ChannelMasks<order>[position][channel][0]));
    if constexpr (masks::NeedsSecondLoad(position)) {
      component = _mm256_or_si256(
          component, _mm256_shuffle_epi8(
                         second, LoadMask(masks::kYuv10ChannelMasks<order>[position][channel][1])));
    }
    const __m256 coefficients =
        _mm256_loadu_ps(masks::kYuv10Coefficients[position][channel].data());
    const __m256 term = _mm256_mul_ps(_mm256_cvtepi32_ps(component), coefficients);
    sum = channel == 0 ? term : _mm256_add_ps(sum, term);
  }
  const __m256 offsets = _mm256_loadu_ps(masks::kYuv10Offsets[position].data());
  return _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_add_ps(sum, offsets), _mm256_set1_ps(1023.0f)));
}

template <SourceOrder order>
ORVIK_AVX2 void PackYuv10RowAvx2(std::span<const std::uint8_t> source,
                                 std::span<std::uint8_t> destination, std::uint32_t width) {
  const std::uint32_t groups = width / 6;
  std::uint32_t g = 0;
  for (; g + 2 <= groups; g += 2) {
    const std::uint8_t* in = source.data() + 18 * size_t{g};
    const __m256i first = LoadHalves(in, in + 18);
    const __m256i second =
        LoadHalves(in + masks::kYuv10SecondLoadOffset, in + 18 + masks::kYuv10SecondLoadOffset);
    const __m256i s0 = Yuv10Samples<order, 0>(first, second);
    const __m256i s1 = Yuv10Samples<order, 1>(first, second);
    const __m256i s2 = Yuv10Samples<order, 2>(first, second);
    Store(
        destination.data() + 16 * size_t{g},
        _mm256_or_si256(s0, _mm256_or_si256(_mm256_slli_epi32(s1, 10), _mm256_slli_epi32(s2, 20))));
  }
  for (; g < groups; ++g) {
    PackYuv10GroupReference<order>(source.data() + 18 * size_t{g},
                                   destination.data() + 16 * size_t{g});
  }
}

ORVIK_AVX2 void ExchangeRowsAvx2(std::span<std::uint8_t> first, std::span<std::uint8_t> second) {
  std::size_t i = 0;
  for (; i + 64 <= first.size(); i += 64) {
    const __m256i a0 = Load(first.data() + i);
    const __m256i a1 = Load(first.data() + i + 32);
    const __m256i b0 = Load(second.data() + i);
    const __m256i b1 = Load(second.data() + i + 32);
    Store(first.data() + i, b0);
    Store(first.data() + i + 32, b1);
    Store(second.data() + i, a0);
    Store(second.data() + i + 32, a1);
  }
  ExchangeRowsReferenceFrom(first, second, i);
}

ORVIK_AVX2 void BlendRowsAvx2(std::span<const std::uint8_t> upper,
                              std::span<const std::uint8_t> lower,
                              std::span<std::uint8_t> destination, std::uint8_t fraction) {
  if (fraction == kHalfwayFraction) {
    std::size_t i = 0;
    for (; i + 32 <= destination.size(); i += 32) {
      Store(destination.data() + i,
            _mm256_avg_epu8(Load(upper.data() + i), Load(lower.data() + i)));
    }
    BlendRowsReferenceFrom(upper, lower, destination, fraction, i);
    return;
  }
  const __m256i weights =
      _mm256_set1_epi16(static_cast<std::int16_t>(fraction << 8 | (128 - fraction)));
  const __m256i bias = _mm256_set1_epi8(static_cast<char>(0x80));
  const __m256i rounding = _mm256_set1_epi16(kBiasedRounding);
  std::size_t i = 0;
  for (; i + 32 <= destination.size(); i += 32) {
    const __m256i a = Load(upper.data() + i);
    const __m256i b = Load(lower.data() + i);
    // Unpack and pack both work within halves, so the bytes come back in their order.
    const __m256i low =
        _mm256_maddubs_epi16(weights, _mm256_xor_si256(_mm256_unpacklo_epi8(a, b), bias));
    const __m256i high =
        _mm256_maddubs_epi16(weights, _mm256_xor_si256(_mm256_unpackhi_epi8(a, b), bias));
    Store(destination.data() + i,
          _mm256_packus_epi16(_mm256_srli_epi16(_mm256_add_epi16(low, rounding), 7),
                              _mm256_srli_epi16(_mm256_add_epi16(high, rounding), 7)));
  }
  BlendRowsReferenceFrom(upper, lower, destination, fraction, i);
}

}  // namespace

const ConversionKernels kAvx2Kernels = {
    "avx2",
    SwapRedBlueRowAvx2,
    PackBgra8RowAvx2<SourceOrder::Rgb>,
    PackRgb10RowAvx2<SourceOrder::Rgb>,
    PackUyvy8RowAvx2<SourceOrder::Rgb>,
    PackYuv10RowAvx2<SourceOrder::Rgb>,
    PackBgra8RowAvx2<SourceOrder::Bgr>,
    PackRgb10RowAvx2<SourceOrder::Bgr>,
    PackUyvy8RowAvx2<SourceOrder::Bgr>,
    PackYuv10RowAvx2<SourceOrder::Bgr>,
    ScaleRowHorizontalSsse3,
    BlendRowsAvx2,
    ExchangeRowsAvx2,
};

}  // namespace orvik::conversion

#endif  // x86
