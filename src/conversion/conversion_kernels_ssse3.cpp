// SSSE3 row kernels (128-bit). Each function carries its own target attribute, so nothing outside
// these functions is compiled for SSSE3 and the library still runs on a plain x86-64 processor.
#include "conversion_kernel_masks.h"
#include "conversion_kernels.h"
#include "conversion_kernels_simd.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

// Marks one function at a time for SSSE3 code generation.
#define ORVIK_SSSE3 __attribute__((target("ssse3")))

namespace orvik::conversion {

namespace {

// Unaligned 16-byte load of a mask's first bytes, so masks need no particular alignment.
ORVIK_SSSE3 __m128i LoadMask(const masks::Mask32& mask) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask.data()));
}

// Unaligned load and store: rows may start at any byte.
ORVIK_SSSE3 __m128i Load(const std::uint8_t* bytes) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}

ORVIK_SSSE3 void Store(std::uint8_t* bytes, __m128i value) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), value);
}

// The 16-byte load of 4 pixels reads 4 bytes past them: vectors stop while 6 pixels remain.
constexpr std::uint32_t kFourPixelReadAhead = 2;

// kSwapFirst selects, at each pixel's byte 0, the value two bytes ahead; kSwapThird, at byte 2,
// the value two behind; kSwapMiddle keeps byte 1. SelectSwapped reads three 16-byte rows of each
// for a 48-byte block, since 16 bytes do not split evenly into 3-byte pixels.
constinit const auto kSwapFirst = masks::MakeSwapSelect<16>(0);
constinit const auto kSwapMiddle = masks::MakeSwapSelect<16>(1);
constinit const auto kSwapThird = masks::MakeSwapSelect<16>(2);

// vector (0 to 2) picks which 16-byte row of each mask applies; the three ANDed parts are ORed
// into one result.
ORVIK_SSSE3 __m128i SelectSwapped(__m128i middle, __m128i fromAfter, __m128i fromBefore,
                                  int vector) {
  const __m128i first = Load(kSwapFirst.data() + 16 * vector);
  const __m128i keep = Load(kSwapMiddle.data() + 16 * vector);
  const __m128i third = Load(kSwapThird.data() + 16 * vector);
  return _mm_or_si128(_mm_or_si128(_mm_and_si128(middle, keep), _mm_and_si128(fromAfter, first)),
                      _mm_and_si128(fromBefore, third));
}

ORVIK_SSSE3 void SwapRedBlueRowSsse3(std::span<std::uint8_t> row, std::uint32_t width) {
  std::uint8_t* p = row.data();
  std::uint32_t x = 0;
  // 16 pixels = 48 bytes = 3 vectors; a block needs no byte outside itself.
  for (; x + 16 <= width; x += 16, p += 48) {
    const __m128i c0 = Load(p);
    const __m128i c1 = Load(p + 16);
    const __m128i c2 = Load(p + 32);
    const __m128i zero = _mm_setzero_si128();
    // In lane i the after vectors hold block byte i + 2, reaching into the next vector, and the
    // before vectors byte i - 2. The zeros shifted in at the block's two ends fall only on
    // positions that take their byte from elsewhere.
    const __m128i after0 = _mm_alignr_epi8(c1, c0, 2);
    const __m128i after1 = _mm_alignr_epi8(c2, c1, 2);
    const __m128i after2 = _mm_alignr_epi8(zero, c2, 2);
    const __m128i before0 = _mm_alignr_epi8(c0, zero, 14);
    const __m128i before1 = _mm_alignr_epi8(c1, c0, 14);
    const __m128i before2 = _mm_alignr_epi8(c2, c1, 14);
    Store(p, SelectSwapped(c0, after0, before0, 0));
    Store(p + 16, SelectSwapped(c1, after1, before1, 1));
    Store(p + 32, SelectSwapped(c2, after2, before2, 2));
  }
  // The remaining width % 16 pixels go through the reference kernel, starting at byte 3 * x.
  kReferenceKernels.swapRedBlueRow(row.subspan(3 * size_t{x}), width - x);
}

template <SourceOrder order>
ORVIK_SSSE3 void PackBgra8RowSsse3(std::span<const std::uint8_t> source,
                                   std::span<std::uint8_t> destination, std::uint32_t width) {
  // The shuffle spreads each 3-byte pixel into a 4-byte lane in B, G, R order; OR-ing 0xFF000000
  // sets each lane's top byte, byte 3 in memory, to 255.
  const __m128i shuffle = LoadMask(masks::kBgra8<order>);
  const __m128i alpha = _mm_set1_epi32(static_cast<std::int32_t>(0xFF000000u));
  std::uint32_t x = 0;
  // Width 10: steps at x = 0 and x = 4 (reading bytes 12-27 of 30), then the reference packs
  // pixels 8 and 9.
  for (; x + 4 + kFourPixelReadAhead <= width; x += 4) {
    const __m128i pixels = Load(source.data() + 3 * size_t{x});
    Store(destination.data() + 4 * size_t{x},
          _mm_or_si128(_mm_shuffle_epi8(pixels, shuffle), alpha));
  }
  PackBgra8PixelsReference<order>(source.subspan(3 * size_t{x}), destination.subspan(4 * size_t{x}),
                                  width - x);
}

// Expects red, green and blue in bytes 0, 1 and 2 of each lane, with other bits masked off; the
// shifts move them to bits 2-9, 12-19 and 22-29, which is value * 4 at fields 0, 10 and 20 as in
// PackRgb10PixelsReference.
ORVIK_SSSE3 __m128i Rgb10Words(__m128i rgbDwords) {
  const __m128i red = _mm_slli_epi32(_mm_and_si128(rgbDwords, _mm_set1_epi32(0x0000FF)), 2);
  const __m128i green = _mm_slli_epi32(_mm_and_si128(rgbDwords, _mm_set1_epi32(0x00FF00)), 4);
  const __m128i blue = _mm_slli_epi32(_mm_and_si128(rgbDwords, _mm_set1_epi32(0xFF0000)), 6);
  const __m128i topBits = _mm_set1_epi32(static_cast<std::int32_t>(0xC0000000u));
  return _mm_or_si128(_mm_or_si128(red, green), _mm_or_si128(blue, topBits));
}

template <SourceOrder order>
ORVIK_SSSE3 void PackRgb10RowSsse3(std::span<const std::uint8_t> source,
                                   std::span<std::uint8_t> destination, std::uint32_t width) {
  // Same stepping and tail as PackBgra8RowSsse3.
  const __m128i shuffle = LoadMask(masks::kRgbDword<order>);
  std::uint32_t x = 0;
  for (; x + 4 + kFourPixelReadAhead <= width; x += 4) {
    const __m128i pixels = Load(source.data() + 3 * size_t{x});
    Store(destination.data() + 4 * size_t{x}, Rgb10Words(_mm_shuffle_epi8(pixels, shuffle)));
  }
  PackRgb10PixelsReference<order>(source.subspan(3 * size_t{x}), destination.subspan(4 * size_t{x}),
                                  width - x);
}

template <SourceOrder order>
ORVIK_SSSE3 void PackUyvy8RowSsse3(std::span<const std::uint8_t> source,
                                   std::span<std::uint8_t> destination, std::uint32_t width) {
  // The masks widen a pixel's bytes into 16-bit pairs (red, green), (green, blue) and (blue, red),
  // one pixel per 32-bit lane, so one _mm_madd_epi16 gives a two-term sum per pixel.
  const __m128i redGreen = LoadMask(masks::kRedGreenWords<order>);
  const __m128i greenBlue = LoadMask(masks::kGreenBlueWords<order>);
  const __m128i blueRed = LoadMask(masks::kBlueRedWords<order>);
  // Green is weighted kLumaGreenHalf in each of the two luma products; this matches LumaFixed only
  // while twice kLumaGreenHalf equals kLumaGreen.
  const __m128i lumaRedGreen = _mm_set1_epi32(WordPair(kLumaRed, kLumaGreenHalf));
  const __m128i lumaGreenBlue = _mm_set1_epi32(WordPair(kLumaGreenHalf, kLumaBlue));
  const __m128i lumaRounding = _mm_set1_epi32(0x108000);
  const __m128i cbBlueRed = _mm_set1_epi32(WordPair(kCbBlue, kCbRed));
  // A zero weight drops the duplicated channel: Cb is kCbBlue * b + kCbRed * r from (blue, red)
  // plus kCbGreen * g from (red, green); Cr likewise takes its blue term alone from (green, blue).
  const __m128i cbRedGreen = _mm_set1_epi32(WordPair(0, kCbGreen));
  const __m128i crRedGreen = _mm_set1_epi32(WordPair(kCrRed, kCrGreen));
  const __m128i crGreenBlue = _mm_set1_epi32(WordPair(0, kCrBlue));
  // The same rounding constants as LumaFixed and PackUyvy8PairsReference.
  const __m128i chromaRounding = _mm_set1_epi32(0x807FFF);

  // The previous pair's second pixel, already quartered; 0 at the row start.
  __m128i previousCb = _mm_setzero_si128();
  __m128i previousCr = _mm_setzero_si128();
  std::uint32_t x = 0;
  // Four pixels, that is two pairs, per step; even lanes start a pair.
  for (; x + 4 + kFourPixelReadAhead <= width; x += 4) {
    const __m128i pixels = Load(source.data() + 3 * size_t{x});
    const __m128i rg = _mm_shuffle_epi8(pixels, redGreen);
    const __m128i gb = _mm_shuffle_epi8(pixels, greenBlue);
    const __m128i br = _mm_shuffle_epi8(pixels, blueRed);
    const __m128i luma = _mm_srli_epi32(
        _mm_add_epi32(
            _mm_add_epi32(_mm_madd_epi16(rg, lumaRedGreen), _mm_madd_epi16(gb, lumaGreenBlue)),
            lumaRounding),
        16);
    const __m128i cb = _mm_add_epi32(_mm_madd_epi16(br, cbBlueRed), _mm_madd_epi16(rg, cbRedGreen));
    const __m128i cr =
        _mm_add_epi32(_mm_madd_epi16(rg, crRedGreen), _mm_madd_epi16(gb, crGreenBlue));
    // Arithmetic shifts, matching the reference's >> on signed values.
    const __m128i cbQuarter = _mm_srai_epi32(cb, 2);
    const __m128i crQuarter = _mm_srai_epi32(cr, 2);
    // Lane i of "next" holds pixel i + 1, of "before" pixel i - 1 (the last lane of the previous
    // step).
    const __m128i cbNext = _mm_srli_si128(cbQuarter, 4);
    const __m128i crNext = _mm_srli_si128(crQuarter, 4);
    const __m128i cbBefore = _mm_alignr_epi8(cbQuarter, previousCb, 12);
    const __m128i crBefore = _mm_alignr_epi8(crQuarter, previousCr, 12);
    // This step's quarters become the next step's before source; only lane 3 (pixel x + 3) is read
    // from them.
    previousCb = cbQuarter;
    previousCr = crQuarter;
    // Only even lanes give a pair's Cb and Cr: lane 0 sums half of pixel x, a quarter of x + 1 and
    // a quarter of x - 1; lane 2 sums half of x + 2, a quarter of x + 3 and a quarter of x + 1.
    // Odd lanes are discarded.
    const __m128i cbByte =
        _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(_mm_srai_epi32(cb, 1), cbNext),
                                     _mm_add_epi32(cbBefore, chromaRounding)),
                       16);
    const __m128i crByte =
        _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(_mm_srai_epi32(cr, 1), crNext),
                                     _mm_add_epi32(crBefore, chromaRounding)),
                       16);
    const __m128i lumaNext = _mm_srli_si128(luma, 4);
    // Even lanes now hold Cb, Y0, Cr, Y1 of a pair.
    const __m128i pairs =
        _mm_or_si128(_mm_or_si128(cbByte, _mm_slli_epi32(luma, 8)),
                     _mm_or_si128(_mm_slli_epi32(crByte, 16), _mm_slli_epi32(lumaNext, 24)));
    // _MM_SHUFFLE(3, 1, 2, 0) brings lanes 0 and 2 to the bottom, and the 8-byte store writes both
    // pairs, 2 bytes per pixel.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(destination.data() + 2 * size_t{x}),
                     _mm_shuffle_epi32(pairs, _MM_SHUFFLE(3, 1, 2, 0)));
  }
  // Lane 3 of the last quarters belongs to pixel x - 1, so the reference continues the chroma
  // filter from pixel x unbroken; if no step ran they are still 0, as at a row start.
  PackUyvy8PairsReference<order>(source, destination, width, x,
                                 _mm_cvtsi128_si32(_mm_srli_si128(previousCb, 12)),
                                 _mm_cvtsi128_si32(_mm_srli_si128(previousCr, 12)));
}

// One sample position of four 10-bit words, from a group's two loads.
// The position is a template argument so that masks, coefficients and offsets are constants.
template <SourceOrder order, int position>
ORVIK_SSSE3 __m128i Yuv10Samples(__m128i first, __m128i second) {
  // Each of the four lanes is one output word and position 0, 1 or 2 picks its 10-bit field; the
  // masks gather into each lane the source byte that field needs per channel, and per-lane
  // coefficients and offsets give (sum + offset) * 1023, truncated, as in PackYuv10GroupReference.
  __m128 sum = _mm_setzero_ps();
  // Unrolled, so that the three channels' masks and coefficients stay in registers across the
  // row; as a loop, GCC reloads them and branches per channel.
#pragma GCC unroll 3
  for (int channel = 0; channel < 3; ++channel) {
    __m128i component =
        _mm_shuffle_epi8(first, LoadMask(masks::kYuv10ChannelMasks<order>[position][channel][0]));
    // Some positions need bytes beyond the first 16-byte load; NeedsSecondLoad decides at compile
    // time, and the two shuffles are ORed.
    if constexpr (masks::NeedsSecondLoad(position)) {
      component = _mm_or_si128(
          component, _mm_shuffle_epi8(
                         second, LoadMask(masks::kYuv10ChannelMasks<order>[position][channel][1])));
    }
    const __m128 coefficients = _mm_loadu_ps(masks::kYuv10Coefficients[position][channel].data());
    const __m128 term = _mm_mul_ps(_mm_cvtepi32_ps(component), coefficients);
    sum = channel == 0 ? term : _mm_add_ps(sum, term);
  }
  const __m128 offsets = _mm_loadu_ps(masks::kYuv10Offsets[position].data());
  return _mm_cvttps_epi32(_mm_mul_ps(_mm_add_ps(sum, offsets), _mm_set1_ps(1023.0f)));
}

template <SourceOrder order>
ORVIK_SSSE3 void PackYuv10RowSsse3(std::span<const std::uint8_t> source,
                                   std::span<std::uint8_t> destination, std::uint32_t width) {
  // As in the reference, only whole groups of six pixels are written and there is no tail.
  const std::uint32_t groups = width / 6;
  for (std::uint32_t g = 0; g < groups; ++g) {
    const std::uint8_t* in = source.data() + 18 * size_t{g};
    const __m128i first = Load(in);
    const __m128i second = Load(in + masks::kYuv10SecondLoadOffset);
    const __m128i s0 = Yuv10Samples<order, 0>(first, second);
    const __m128i s1 = Yuv10Samples<order, 1>(first, second);
    const __m128i s2 = Yuv10Samples<order, 2>(first, second);
    // s0, s1 and s2 fill bits 0-9, 10-19 and 20-29 of each of the four words, 16 bytes per group.
    Store(destination.data() + 16 * size_t{g},
          _mm_or_si128(s0, _mm_or_si128(_mm_slli_epi32(s1, 10), _mm_slli_epi32(s2, 20))));
  }
}

// Swaps 64 bytes per step, then 16, then hands the last bytes to the reference; the length comes
// from first.
ORVIK_SSSE3 void ExchangeRowsSsse3(std::span<std::uint8_t> first, std::span<std::uint8_t> second) {
  std::size_t i = 0;
  for (; i + 64 <= first.size(); i += 64) {
    const __m128i a0 = Load(first.data() + i);
    const __m128i a1 = Load(first.data() + i + 16);
    const __m128i a2 = Load(first.data() + i + 32);
    const __m128i a3 = Load(first.data() + i + 48);
    const __m128i b0 = Load(second.data() + i);
    const __m128i b1 = Load(second.data() + i + 16);
    const __m128i b2 = Load(second.data() + i + 32);
    const __m128i b3 = Load(second.data() + i + 48);
    Store(first.data() + i, b0);
    Store(first.data() + i + 16, b1);
    Store(first.data() + i + 32, b2);
    Store(first.data() + i + 48, b3);
    Store(second.data() + i, a0);
    Store(second.data() + i + 16, a1);
    Store(second.data() + i + 32, a2);
    Store(second.data() + i + 48, a3);
  }
  for (; i + 16 <= first.size(); i += 16) {
    const __m128i a = Load(first.data() + i);
    Store(first.data() + i, Load(second.data() + i));
    Store(second.data() + i, a);
  }
  ExchangeRowsReferenceFrom(first, second, i);
}

ORVIK_SSSE3 void BlendRowsSsse3(std::span<const std::uint8_t> upper,
                                std::span<const std::uint8_t> lower,
                                std::span<std::uint8_t> destination, std::uint8_t fraction) {
  // _mm_avg_epu8 gives (a + b + 1) >> 1, which equals Interpolate at fraction 64: (64a + 64b + 64)
  // >> 7. The two agree only while kHalfwayFraction is 64.
  if (fraction == kHalfwayFraction) {
    std::size_t i = 0;
    for (; i + 16 <= destination.size(); i += 16) {
      Store(destination.data() + i, _mm_avg_epu8(Load(upper.data() + i), Load(lower.data() + i)));
    }
    BlendRowsReferenceFrom(upper, lower, destination, fraction, i);
    return;
  }
  // Each 16-bit lane holds 128 - fraction in its low byte and fraction in its high byte, matched
  // with an (upper, lower) byte pair from the unpacks. _mm_maddubs_epi16 takes the weights as
  // unsigned and the data as signed, hence the XOR with 0x80 (p - 128) and the kBiasedRounding
  // correction.
  const __m128i weights =
      _mm_set1_epi16(static_cast<std::int16_t>(fraction << 8 | (128 - fraction)));
  const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
  const __m128i rounding = _mm_set1_epi16(kBiasedRounding);
  std::size_t i = 0;
  for (; i + 16 <= destination.size(); i += 16) {
    const __m128i a = Load(upper.data() + i);
    const __m128i b = Load(lower.data() + i);
    const __m128i low = _mm_maddubs_epi16(weights, _mm_xor_si128(_mm_unpacklo_epi8(a, b), bias));
    const __m128i high = _mm_maddubs_epi16(weights, _mm_xor_si128(_mm_unpackhi_epi8(a, b), bias));
    // E.g. upper 10, lower 20, fraction 32: 96 * -118 + 32 * -108 = -14784, plus 16448 gives 1664,
    // >> 7 = 13, the same as Interpolate. Sums stay within 64 to 32704, so the 16-bit lanes never
    // overflow and the pack never saturates.
    Store(destination.data() + i,
          _mm_packus_epi16(_mm_srli_epi16(_mm_add_epi16(low, rounding), 7),
                           _mm_srli_epi16(_mm_add_epi16(high, rounding), 7)));
  }
  BlendRowsReferenceFrom(upper, lower, destination, fraction, i);
}

}  // namespace

// The whole row: every group in filter.groups.
ORVIK_SSSE3 void ScaleRowHorizontalSsse3(std::span<const std::uint8_t> source,
                                         std::span<std::uint8_t> destination,
                                         const HorizontalFilter& filter) {
  ScaleGroupsSsse3(source, destination, filter, 0,
                   static_cast<std::uint32_t>(filter.groups.size()));
}

// Each group makes 4 destination pixels (12 bytes): 16 weighted byte pairs, low and high, against
// group.weights' 32 bytes. Window groups take all taps from one 16-byte load with two shuffles;
// the others load 8 bytes at each of four pixelByte offsets. nearRowEnd groups read through
// RowEnd, which serves loads that would cross the row's end from its zero-padded copy.
ORVIK_SSSE3 void ScaleGroupsSsse3(std::span<const std::uint8_t> source,
                                  std::span<std::uint8_t> destination,
                                  const HorizontalFilter& filter, std::uint32_t firstGroup,
                                  std::uint32_t endGroup) {
  const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
  const __m128i rounding = _mm_set1_epi16(kBiasedRounding);
  const __m128i lowFromFirst = Load(masks::kPerPixelLowFromFirst.data());
  const __m128i lowFromSecond = Load(masks::kPerPixelLowFromSecond.data());
  const __m128i highFromSecond = Load(masks::kPerPixelHighFromSecond.data());
  // The copy of the row's last bytes is made once per call, before the group loop.
  const RowEnd end(source);
  for (std::uint32_t g = firstGroup; g < endGroup; ++g) {
    const HorizontalGroup& group = filter.groups[g];
    __m128i low;
    __m128i high;
    if (group.gather == GroupGather::Window) {
      const std::uint8_t* at =
          group.nearRowEnd ? end.At(group.windowByte, 16) : source.data() + group.windowByte;
      const __m128i window = Load(at);
      low = _mm_shuffle_epi8(window, Load(group.shuffle));
      high = _mm_shuffle_epi8(window, Load(group.shuffle + 16));
    } else {
      const std::uint8_t* at[4];
      for (int k = 0; k < 4; ++k) {
        at[k] =
            group.nearRowEnd ? end.At(group.pixelByte[k], 8) : source.data() + group.pixelByte[k];
      }
      // Pixels 0 and 1 in the first register, 2 and 3 in the second, each as its two taps.
      const __m128i first =
          _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at[0])),
                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at[1])));
      const __m128i second =
          _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at[2])),
                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at[3])));
      low = _mm_or_si128(_mm_shuffle_epi8(first, lowFromFirst),
                         _mm_shuffle_epi8(second, lowFromSecond));
      high = _mm_shuffle_epi8(second, highFromSecond);
    }
    // The same biased multiply-add and rounding as BlendRowsSsse3.
    const __m128i lowSums = _mm_maddubs_epi16(Load(group.weights), _mm_xor_si128(low, bias));
    const __m128i highSums = _mm_maddubs_epi16(Load(group.weights + 16), _mm_xor_si128(high, bias));
    // 12 bytes of result; the 4 filler bytes land where the next group (or the row's slack) goes.
    Store(destination.data() + 12 * size_t{g},
          _mm_packus_epi16(_mm_srli_epi16(_mm_add_epi16(lowSums, rounding), 7),
                           _mm_srli_epi16(_mm_add_epi16(highSums, rounding), 7)));
  }
}

// Positional like kReferenceKernels; members after the row exchange entry are not listed and take
// their default member initializers or are value-initialized.
const ConversionKernels kSsse3Kernels = {
    "ssse3",
    SwapRedBlueRowSsse3,
    PackBgra8RowSsse3<SourceOrder::Rgb>,
    PackRgb10RowSsse3<SourceOrder::Rgb>,
    PackUyvy8RowSsse3<SourceOrder::Rgb>,
    PackYuv10RowSsse3<SourceOrder::Rgb>,
    PackBgra8RowSsse3<SourceOrder::Bgr>,
    PackRgb10RowSsse3<SourceOrder::Bgr>,
    PackUyvy8RowSsse3<SourceOrder::Bgr>,
    PackYuv10RowSsse3<SourceOrder::Bgr>,
    ScaleRowHorizontalSsse3,
    BlendRowsSsse3,
    ExchangeRowsSsse3,
};

}  // namespace orvik::conversion

#endif  // x86
