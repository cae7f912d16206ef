// AVX-512 row kernels (512-bit, with the byte permutes of VBMI). Each function carries its own
// target attribute, so nothing outside these functions is compiled for AVX-512 and the library
// still runs on processors without it. Byte permutes cross the whole register, so 16 packed 3-byte
// pixels (48 bytes) are read with one masked load that never touches a byte past them; masked
// stores end the rows. No FMA: the floating-point kernel must round exactly like the reference.
#include "conversion_kernel_masks.h"
#include "conversion_kernels.h"
#include "conversion_kernels_simd.h"

#if defined(__x86_64__) || defined(__i386__)

// GCC 12's AVX-512 intrinsics start some results from a deliberately undefined register, which its
// own flow analysis then reports as (maybe) used uninitialised; the value is always overwritten.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

#include <immintrin.h>

#define ORVIK_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))

namespace orvik::conversion {

namespace {

using Mask64 = std::array<std::uint8_t, 64>;

ORVIK_AVX512 __m512i Load(const std::uint8_t* bytes) { return _mm512_loadu_si512(bytes); }

ORVIK_AVX512 void Store(std::uint8_t* bytes, __m512i value) { _mm512_storeu_si512(bytes, value); }

// The first `count` bytes (at most 64) of a register: loads and stores that stop at a row's end.
ORVIK_AVX512 __mmask64 FirstBytes(std::size_t count) {
  return count >= 64 ? ~__mmask64{0} : (__mmask64{1} << count) - 1;
}

ORVIK_AVX512 __m512i LoadFirst(const std::uint8_t* bytes, std::size_t count) {
  return count >= 64 ? _mm512_loadu_si512(bytes)
                     : _mm512_maskz_loadu_epi8(FirstBytes(count), bytes);
}

// `count` bytes (at most 64) of a row that holds `available` bytes from `bytes` on. A masked load
// is slow wherever its masked-off part would cross into another page, so it is kept for the row's
// end.
ORVIK_AVX512 __m512i LoadFromRow(const std::uint8_t* bytes, std::size_t count,
                                 std::size_t available) {
  return available >= 64 ? _mm512_loadu_si512(bytes) : LoadFirst(bytes, count);
}

ORVIK_AVX512 void StoreFirst(std::uint8_t* bytes, std::size_t count, __m512i value) {
  if (count >= 64) {
    _mm512_storeu_si512(bytes, value);
  } else {
    _mm512_mask_storeu_epi8(bytes, FirstBytes(count), value);
  }
}

// 16 pixels: 48 source bytes to 64 destination bytes, 4 per pixel.
inline constexpr std::uint32_t kPixelsPerStep = 16;

// A dword per pixel whose byte `byte` takes `pick(byte)` of its pixel (or is cleared).
template <typename Pick>
constexpr Mask64 MakePixelDwordPermute(Pick pick) {
  Mask64 permute{};
  for (int pixel = 0; pixel < 16; ++pixel) {
    for (int byte = 0; byte < 4; ++byte) {
      const int channel = pick(byte);
      // A cleared byte takes the pixel's first byte; the caller masks it off afterwards.
      permute[4 * pixel + byte] =
          static_cast<std::uint8_t>(3 * pixel + (channel < 0 ? 0 : channel));
    }
  }
  return permute;
}

// B, G, R, (alpha or-ed in) per pixel.
template <SourceOrder order>
constinit const Mask64 kBgra8Permute = MakePixelDwordPermute([](int byte) -> int {
  return byte == 3 ? -1 : ChannelOffset(order, 2 - byte);
});
// R, G, B, (cleared) per pixel.
template <SourceOrder order>
constinit const Mask64 kRgbDwordPermute = MakePixelDwordPermute([](int byte) -> int {
  return byte == 3 ? -1 : ChannelOffset(order, byte);
});

template <SourceOrder order>
ORVIK_AVX512 void PackBgra8RowAvx512(std::span<const std::uint8_t> source,
                                     std::span<std::uint8_t> destination, std::uint32_t width) {
  const __m512i permute = Load(kBgra8Permute<order>.data());
  const __m512i alpha = _mm512_set1_epi32(static_cast<std::int32_t>(0xFF000000u));
  for (std::uint32_t x = 0; x < width; x += kPixelsPerStep) {
    const std::uint32_t pixels = std::min(kPixelsPerStep, width - x);
    const __m512i in = LoadFromRow(source.data() + 3 * size_t{x}, 3 * size_t{pixels},
                                   source.size() - 3 * size_t{x});
    StoreFirst(destination.data() + 4 * size_t{x}, 4 * size_t{pixels},
               _mm512_or_si512(_mm512_permutexvar_epi8(permute, in), alpha));
  }
}

template <SourceOrder order>
ORVIK_AVX512 void PackRgb10RowAvx512(std::span<const std::uint8_t> source,
                                     std::span<std::uint8_t> destination, std::uint32_t width) {
  const __m512i permute = Load(kRgbDwordPermute<order>.data());
  const __m512i redMask = _mm512_set1_epi32(0x0000FF);
  const __m512i greenMask = _mm512_set1_epi32(0x00FF00);
  const __m512i blueMask = _mm512_set1_epi32(0xFF0000);
  const __m512i topBits = _mm512_set1_epi32(static_cast<std::int32_t>(0xC0000000u));
  for (std::uint32_t x = 0; x < width; x += kPixelsPerStep) {
    const std::uint32_t pixels = std::min(kPixelsPerStep, width - x);
    const __m512i rgb = _mm512_permutexvar_epi8(
        permute, LoadFromRow(source.data() + 3 * size_t{x}, 3 * size_t{pixels},
                             source.size() - 3 * size_t{x}));
    const __m512i red = _mm512_slli_epi32(_mm512_and_si512(rgb, redMask), 2);
    const __m512i green = _mm512_slli_epi32(_mm512_and_si512(rgb, greenMask), 4);
    const __m512i blue = _mm512_slli_epi32(_mm512_and_si512(rgb, blueMask), 6);
    StoreFirst(destination.data() + 4 * size_t{x}, 4 * size_t{pixels},
               _mm512_or_si512(_mm512_or_si512(red, green), _mm512_or_si512(blue, topBits)));
  }
}

// Red and blue change places within each of 16 pixels.
constexpr Mask64 MakeSwapPermute() {
  Mask64 permute{};
  for (int i = 0; i < 64; ++i) {
    const int pixel = i / 3;
    const int byte = i % 3;
    permute[i] = static_cast<std::uint8_t>(i < 48 ? 3 * pixel + (2 - byte) : i);
  }
  return permute;
}
constinit const Mask64 kSwapPermute = MakeSwapPermute();

ORVIK_AVX512 void SwapRedBlueRowAvx512(std::span<std::uint8_t> row, std::uint32_t width) {
  const __m512i permute = Load(kSwapPermute.data());
  std::uint32_t x = 0;
  // Only the 48 bytes of the 16 pixels go back, as a 32-byte and a 16-byte store: the next step's
  // load must not overlap a store still in flight.
  for (; x + kPixelsPerStep <= width && row.size() - 3 * size_t{x} >= 64; x += kPixelsPerStep) {
    std::uint8_t* at = row.data() + 3 * size_t{x};
    const __m512i swapped = _mm512_permutexvar_epi8(permute, Load(at));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), _mm512_castsi512_si256(swapped));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 32), _mm512_extracti32x4_epi32(swapped, 2));
  }
  for (; x < width; x += kPixelsPerStep) {
    const std::size_t bytes = 3 * size_t{std::min(kPixelsPerStep, width - x)};
    std::uint8_t* at = row.data() + 3 * size_t{x};
    StoreFirst(at, bytes, _mm512_permutexvar_epi8(permute, LoadFirst(at, bytes)));
  }
}

// 8-bit 4:2:2 over 16 pixels a step: lane i of each register holds pixel i, as in the 128-bit
// kernel; whole-register dword shifts (valignd) give every lane its neighbours.
template <SourceOrder order>
constexpr Mask64 MakeWordPairPermute(int lowChannel, int highChannel) {
  return MakePixelDwordPermute([=](int byte) -> int {
    return byte == 0   ? ChannelOffset(order, lowChannel)
           : byte == 2 ? ChannelOffset(order, highChannel)
                       : -1;
  });
}
// The even bytes of every dword (the low byte of each word); the permute clears the others.
inline constexpr __mmask64 kEvenBytes = 0x5555555555555555;
ORVIK_AVX512 __m512i WordPairs(__m512i pixels, const __m512i& permute) {
  return _mm512_maskz_permutexvar_epi8(kEvenBytes, permute, pixels);
}

// Cb, Y0, Cr, Y1 of the 8 pixel pairs of 16 pixels, from `chroma` (dword i: the Cb byte of pixel i
// in byte 0, its Cr byte in byte 2) and `luma` (dword i: the Y byte of pixel i in byte 0).
constexpr Mask64 MakeUyvyInterleave() {
  Mask64 indices{};
  for (int pair = 0; pair < 8; ++pair) {
    indices[4 * pair + 0] = static_cast<std::uint8_t>(8 * pair);           // Cb of pixel 2k
    indices[4 * pair + 1] = static_cast<std::uint8_t>(64 + 8 * pair);      // Y of pixel 2k
    indices[4 * pair + 2] = static_cast<std::uint8_t>(8 * pair + 2);       // Cr of pixel 2k
    indices[4 * pair + 3] = static_cast<std::uint8_t>(64 + 8 * pair + 4);  // Y of pixel 2k + 1
  }
  return indices;
}
constinit const Mask64 kUyvyInterleave = MakeUyvyInterleave();

template <SourceOrder order>
constinit const Mask64 kRedGreenPermute = MakeWordPairPermute<order>(0, 1);
template <SourceOrder order>
constinit const Mask64 kGreenBluePermute = MakeWordPairPermute<order>(1, 2);
template <SourceOrder order>
constinit const Mask64 kBlueRedPermute = MakeWordPairPermute<order>(2, 0);

template <SourceOrder order>
ORVIK_AVX512 void PackUyvy8RowAvx512(std::span<const std::uint8_t> source,
                                     std::span<std::uint8_t> destination, std::uint32_t width) {
  const __m512i redGreen = Load(kRedGreenPermute<order>.data());
  const __m512i greenBlue = Load(kGreenBluePermute<order>.data());
  const __m512i blueRed = Load(kBlueRedPermute<order>.data());
  const __m512i lumaRedGreen = _mm512_set1_epi32(WordPair(kLumaRed, kLumaGreenHalf));
  const __m512i lumaGreenBlue = _mm512_set1_epi32(WordPair(kLumaGreenHalf, kLumaBlue));
  const __m512i lumaRounding = _mm512_set1_epi32(0x108000);
  const __m512i cbBlueRed = _mm512_set1_epi32(WordPair(kCbBlue, kCbRed));
  const __m512i cbRedGreen = _mm512_set1_epi32(WordPair(0, kCbGreen));
  const __m512i crRedGreen = _mm512_set1_epi32(WordPair(kCrRed, kCrGreen));
  const __m512i crGreenBlue = _mm512_set1_epi32(WordPair(0, kCrBlue));
  const __m512i chromaRounding = _mm512_set1_epi32(0x807FFF);
  const __m512i interleave = Load(kUyvyInterleave.data());
  const __m512i zero = _mm512_setzero_si512();

  // The previous pair's second pixel, already quartered, in lane 15; 0 at the row start.
  __m512i previousCb = zero;
  __m512i previousCr = zero;
  std::uint32_t x = 0;
  for (; x + kPixelsPerStep <= width; x += kPixelsPerStep) {
    const __m512i pixels =
        LoadFromRow(source.data() + 3 * size_t{x}, 48, source.size() - 3 * size_t{x});
    const __m512i rg = WordPairs(pixels, redGreen);
    const __m512i gb = WordPairs(pixels, greenBlue);
    const __m512i br = WordPairs(pixels, blueRed);
    const __m512i luma =
        _mm512_srli_epi32(_mm512_add_epi32(_mm512_add_epi32(_mm512_madd_epi16(rg, lumaRedGreen),
                                                            _mm512_madd_epi16(gb, lumaGreenBlue)),
                                           lumaRounding),
                          16);
    const __m512i cb =
        _mm512_add_epi32(_mm512_madd_epi16(br, cbBlueRed), _mm512_madd_epi16(rg, cbRedGreen));
    const __m512i cr =
        _mm512_add_epi32(_mm512_madd_epi16(rg, crRedGreen), _mm512_madd_epi16(gb, crGreenBlue));
    const __m512i cbQuarter = _mm512_srai_epi32(cb, 2);
    const __m512i crQuarter = _mm512_srai_epi32(cr, 2);
    // Lane i of "next" holds pixel i + 1, of "before" pixel i - 1 (lane 15 of the previous step).
    const __m512i cbNext = _mm512_alignr_epi32(zero, cbQuarter, 1);
    const __m512i crNext = _mm512_alignr_epi32(zero, crQuarter, 1);
    const __m512i cbBefore = _mm512_alignr_epi32(cbQuarter, previousCb, 15);
    const __m512i crBefore = _mm512_alignr_epi32(crQuarter, previousCr, 15);
    previousCb = cbQuarter;
    previousCr = crQuarter;
    const __m512i cbByte =
        _mm512_srai_epi32(_mm512_add_epi32(_mm512_add_epi32(_mm512_srai_epi32(cb, 1), cbNext),
                                           _mm512_add_epi32(cbBefore, chromaRounding)),
                          16);
    const __m512i crByte =
        _mm512_srai_epi32(_mm512_add_epi32(_mm512_add_epi32(_mm512_srai_epi32(cr, 1), crNext),
                                           _mm512_add_epi32(crBefore, chromaRounding)),
                          16);
    // Each byte result is 0..255 in its dword: the low bytes are the results.
    const __m512i chroma = _mm512_or_si512(cbByte, _mm512_slli_epi32(crByte, 16));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination.data() + 2 * size_t{x}),
                        _mm512_castsi512_si256(_mm512_permutex2var_epi8(chroma, interleave, luma)));
  }
  const __m128i last = _mm512_extracti32x4_epi32(previousCb, 3);
  const __m128i lastCr = _mm512_extracti32x4_epi32(previousCr, 3);
  PackUyvy8PairsReference<order>(source, destination, width, x, _mm_extract_epi32(last, 3),
                                 _mm_extract_epi32(lastCr, 3));
}

// 10-bit 4:2:2.
// Four 6-pixel groups (72 source bytes) per step: one 64-byte and one 8-byte load, then one zeroing
// byte permute per channel and sample position puts each sample's channel byte in the low byte of
// its word's dword. Lane 4 * group + word of a vector is word `word` of group `group`.
inline constexpr std::uint32_t kYuv10GroupsPerStep = 4;
inline constexpr std::uint32_t kYuv10StepSourceBytes = 18 * kYuv10GroupsPerStep;
// Byte 0 of every dword.
inline constexpr __mmask64 kLowBytes = 0x1111111111111111;

template <SourceOrder order>
constexpr std::array<std::array<Mask64, 3>, 3> MakeYuv10Permutes() {
  std::array<std::array<Mask64, 3>, 3> all{};
  for (int position = 0; position < 3; ++position) {
    for (int channel = 0; channel < 3; ++channel) {
      for (int group = 0; group < 4; ++group) {
        for (int word = 0; word < 4; ++word) {
          const int pixel = masks::kYuv10Slots[position][word].pixel;
          all[position][channel][16 * group + 4 * word] =
              static_cast<std::uint8_t>(18 * group + 3 * pixel + ChannelOffset(order, channel));
        }
      }
    }
  }
  return all;
}
// [sample position][channel]: source byte (of the 72) of each dword's low byte.
template <SourceOrder order>
inline constexpr auto kYuv10Permutes = MakeYuv10Permutes<order>();

// The constants of one sample position, held in registers across a row.
struct Yuv10Position {
  __m512i permute[3];
  __m512 coefficient[3];
  __m512 offset;
};

template <SourceOrder order>
ORVIK_AVX512 Yuv10Position MakeYuv10Position(int position) {
  Yuv10Position constants;
  for (int channel = 0; channel < 3; ++channel) {
    constants.permute[channel] = Load(kYuv10Permutes<order>[position][channel].data());
    constants.coefficient[channel] =
        _mm512_broadcast_f32x4(_mm_loadu_ps(masks::kYuv10Coefficients[position][channel].data()));
  }
  constants.offset = _mm512_broadcast_f32x4(_mm_loadu_ps(masks::kYuv10Offsets[position].data()));
  return constants;
}

// The 10-bit samples of one position, rounded as the reference rounds: the channel terms summed in
// the formula's order, the offset added, then the scaling to 1023 and truncation.
ORVIK_AVX512 __m512i Yuv10Samples(const Yuv10Position& constants, __m512i low, __m512i high) {
  __m512 sum = _mm512_setzero_ps();
  // Unrolled, so that the three channels' constants stay in registers across the row; as a loop,
  // GCC reloads them and branches per channel.
#pragma GCC unroll 3
  for (int channel = 0; channel < 3; ++channel) {
    const __m512i component =
        _mm512_maskz_permutex2var_epi8(kLowBytes, low, constants.permute[channel], high);
    const __m512 term =
        _mm512_mul_ps(_mm512_cvtepi32_ps(component), constants.coefficient[channel]);
    sum = channel == 0 ? term : _mm512_add_ps(sum, term);
  }
  return _mm512_cvttps_epi32(
      _mm512_mul_ps(_mm512_add_ps(sum, constants.offset), _mm512_set1_ps(1023.0f)));
}

template <SourceOrder order>
ORVIK_AVX512 void PackYuv10RowAvx512(std::span<const std::uint8_t> source,
                                     std::span<std::uint8_t> destination, std::uint32_t width) {
  const std::uint32_t groups = width / 6;
  const Yuv10Position positions[3] = {MakeYuv10Position<order>(0), MakeYuv10Position<order>(1),
                                      MakeYuv10Position<order>(2)};
  std::uint32_t g = 0;
  for (; g + kYuv10GroupsPerStep <= groups; g += kYuv10GroupsPerStep) {
    const std::uint8_t* in = source.data() + 18 * size_t{g};
    const __m512i low = Load(in);
    const __m512i high = _mm512_castsi128_si512(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + kYuv10StepSourceBytes - 8)));
    // The last 8 bytes sit at bytes 0..7 of `high`, which the permutes address as 64..71.
    const __m512i s0 = Yuv10Samples(positions[0], low, high);
    const __m512i s1 = Yuv10Samples(positions[1], low, high);
    const __m512i s2 = Yuv10Samples(positions[2], low, high);
    Store(
        destination.data() + 16 * size_t{g},
        _mm512_ternarylogic_epi32(s0, _mm512_slli_epi32(s1, 10), _mm512_slli_epi32(s2, 20), 0xFE));
  }
  for (; g < groups; ++g) {
    PackYuv10GroupReference<order>(source.data() + 18 * size_t{g},
                                   destination.data() + 16 * size_t{g});
  }
}

ORVIK_AVX512 void BlendRowsAvx512(std::span<const std::uint8_t> upper,
                                  std::span<const std::uint8_t> lower,
                                  std::span<std::uint8_t> destination, std::uint8_t fraction) {
  if (fraction == kHalfwayFraction) {
    for (std::size_t i = 0; i < destination.size(); i += 64) {
      const std::size_t bytes = std::min<std::size_t>(64, destination.size() - i);
      StoreFirst(
          destination.data() + i, bytes,
          _mm512_avg_epu8(LoadFirst(upper.data() + i, bytes), LoadFirst(lower.data() + i, bytes)));
    }
    return;
  }
  const __m512i weights =
      _mm512_set1_epi16(static_cast<std::int16_t>(fraction << 8 | (128 - fraction)));
  const __m512i bias = _mm512_set1_epi8(static_cast<char>(0x80));
  const __m512i rounding = _mm512_set1_epi16(kBiasedRounding);
  for (std::size_t i = 0; i < destination.size(); i += 64) {
    const std::size_t bytes = std::min<std::size_t>(64, destination.size() - i);
    const __m512i a = LoadFirst(upper.data() + i, bytes);
    const __m512i b = LoadFirst(lower.data() + i, bytes);
    // Unpack and pack both work within 128-bit lanes, so the bytes come back in their order.
    const __m512i low =
        _mm512_maddubs_epi16(weights, _mm512_xor_si512(_mm512_unpacklo_epi8(a, b), bias));
    const __m512i high =
        _mm512_maddubs_epi16(weights, _mm512_xor_si512(_mm512_unpackhi_epi8(a, b), bias));
    StoreFirst(destination.data() + i, bytes,
               _mm512_packus_epi16(_mm512_srli_epi16(_mm512_add_epi16(low, rounding), 7),
                                   _mm512_srli_epi16(_mm512_add_epi16(high, rounding), 7)));
  }
}

// Byte i of the narrowing permute: the low byte of word i of the first register (i < 32), or of
// word i - 32 of the second.
constexpr Mask64 MakeLowBytesOfWords() {
  Mask64 indices{};
  for (int i = 0; i < 64; ++i) {
    indices[i] = static_cast<std::uint8_t>(i < 32 ? 2 * i : 64 + 2 * (i - 32));
  }
  return indices;
}
constinit const Mask64 kLowBytesOfWords = MakeLowBytesOfWords();

// The 48 output bytes of one wide group from its 128-byte window.
ORVIK_AVX512 __m512i ScaleWideGroup(const WideGroupPattern& pattern, __m512i low, __m512i high,
                                    __m512i narrowing) {
  if (pattern.halfway) {
    return _mm512_avg_epu8(_mm512_permutex2var_epi8(low, Load(pattern.firstOfPair), high),
                           _mm512_permutex2var_epi8(low, Load(pattern.secondOfPair), high));
  }
  const __m512i bias = _mm512_set1_epi8(static_cast<char>(0x80));
  const __m512i rounding = _mm512_set1_epi16(kBiasedRounding);
  const __m512i pairs0 = _mm512_permutex2var_epi8(low, Load(pattern.permute), high);
  const __m512i pairs1 = _mm512_permutex2var_epi8(low, Load(pattern.permute + 64), high);
  const __m512i sums0 = _mm512_maddubs_epi16(Load(pattern.weights), _mm512_xor_si512(pairs0, bias));
  const __m512i sums1 =
      _mm512_maddubs_epi16(Load(pattern.weights + 64), _mm512_xor_si512(pairs1, bias));
  // Every result is 0..255: the low byte of each word is the whole result.
  return _mm512_permutex2var_epi8(_mm512_srli_epi16(_mm512_add_epi16(sums0, rounding), 7),
                                  narrowing,
                                  _mm512_srli_epi16(_mm512_add_epi16(sums1, rounding), 7));
}

// Horizontal pass, 16 destination pixels a step from a 128-byte window of the source row; the
// window's bytes past the row's end load as zeros (they meet only weights of 0, or filler).
ORVIK_AVX512 void ScaleRowHorizontalAvx512(std::span<const std::uint8_t> source,
                                           std::span<std::uint8_t> destination,
                                           const HorizontalFilter& filter) {
  const __m512i narrowing = Load(kLowBytesOfWords.data());
  const std::size_t rowBytes = source.size();
  const std::size_t outputBytes = 3 * std::size_t{filter.destinationWidth};
  const std::uint32_t groupCount = static_cast<std::uint32_t>(filter.groups.size());
  const std::uint32_t wideCount = static_cast<std::uint32_t>(filter.wideGroups.size());
  for (std::uint32_t g = 0; g < wideCount; ++g) {
    const WideHorizontalGroup& group = filter.wideGroups[g];
    const std::size_t outputByte = 3 * std::size_t{kWideGroupPixels} * g;
    if (!group.fits) {
      const std::uint32_t first = g * (kWideGroupPixels / 4);
      ScaleGroupsSsse3(source, destination, filter, first,
                       std::min(first + kWideGroupPixels / 4, groupCount));
      continue;
    }
    const std::size_t available = rowBytes - group.windowByte;
    const std::uint8_t* window = source.data() + group.windowByte;
    // Masked loads only at the row's end: they are slow wherever they would cross into a page.
    const bool whole = available >= kWideWindowBytes;
    const __m512i low = whole ? Load(window) : LoadFirst(window, available);
    const __m512i high = whole            ? Load(window + 64)
                         : available > 64 ? LoadFirst(window + 64, available - 64)
                                          : _mm512_setzero_si512();
    const __m512i bytes = ScaleWideGroup(filter.widePatterns[group.pattern], low, high, narrowing);
    std::uint8_t* out = destination.data() + outputByte;
    const std::size_t left = outputBytes - outputByte;
    // The 16 bytes past a group's 48 land where the next group writes, or in the row's slack.
    if (left >= 48) {
      Store(out, bytes);
    } else {
      _mm512_mask_storeu_epi8(out, FirstBytes(left), bytes);
    }
  }
}

ORVIK_AVX512 void ExchangeRowsAvx512(std::span<std::uint8_t> first,
                                     std::span<std::uint8_t> second) {
  std::size_t i = 0;
  for (; i + 128 <= first.size(); i += 128) {
    const __m512i a0 = Load(first.data() + i);
    const __m512i a1 = Load(first.data() + i + 64);
    const __m512i b0 = Load(second.data() + i);
    const __m512i b1 = Load(second.data() + i + 64);
    Store(first.data() + i, b0);
    Store(first.data() + i + 64, b1);
    Store(second.data() + i, a0);
    Store(second.data() + i + 64, a1);
  }
  for (; i < first.size(); i += 64) {
    const std::size_t bytes = std::min<std::size_t>(64, first.size() - i);
    const __m512i a = LoadFirst(first.data() + i, bytes);
    StoreFirst(first.data() + i, bytes, LoadFirst(second.data() + i, bytes));
    StoreFirst(second.data() + i, bytes, a);
  }
}

}  // namespace

const ConversionKernels kAvx512Kernels = {
    "avx512",
    SwapRedBlueRowAvx512,
    PackBgra8RowAvx512<SourceOrder::Rgb>,
    PackRgb10RowAvx512<SourceOrder::Rgb>,
    PackUyvy8RowAvx512<SourceOrder::Rgb>,
    PackYuv10RowAvx512<SourceOrder::Rgb>,
    PackBgra8RowAvx512<SourceOrder::Bgr>,
    PackRgb10RowAvx512<SourceOrder::Bgr>,
    PackUyvy8RowAvx512<SourceOrder::Bgr>,
    PackYuv10RowAvx512<SourceOrder::Bgr>,
    ScaleRowHorizontalAvx512,
    BlendRowsAvx512,
    ExchangeRowsAvx512,
};

}  // namespace orvik::conversion

#endif  // x86
