// AVX2 row kernels (256-bit). Each function carries its own target attribute, so nothing outside
// these functions is compiled for AVX2 and the library still runs on processors without it.
// No FMA: the floating-point kernel must round exactly like the reference.
#include "conversion_kernel_masks.h"
#include "conversion_kernels.h"
#include "conversion_kernels_simd.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

// Every function below that uses 256-bit intrinsics needs this attribute; with GCC or Clang, an
// AVX2 intrinsic inlined into a function without it fails to compile with a target mismatch.
#define ORVIK_AVX2 __attribute__((target("avx2")))

namespace orvik::conversion {

namespace {

// An unaligned 32-byte load, so the mask tables need no 32-byte alignment.
ORVIK_AVX2 __m256i LoadMask(const masks::Mask32& mask)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mask.data()));
}

// Unaligned; the caller must have 32 readable bytes at `bytes`.
ORVIK_AVX2 __m256i Load(const uint8_t* bytes)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
}

// Two 16-byte loads, one in each half.
ORVIK_AVX2 __m256i LoadHalves(const uint8_t* low, const uint8_t* high)
{
    // Each pointer needs 16 readable bytes, and the two ranges may overlap, as they do in
    // LoadEightPixels.
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

ORVIK_AVX2 void Store(uint8_t* bytes, __m256i value)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes), value);
}

// constinit makes these tables constant-initialized, so no static-initialization order applies.
// SelectSwapped reads 32 bytes at 32 * vector for vectors 0 to 2, that is, up to 96 bytes of each.
constinit const auto kSwapFirst = masks::MakeSwapSelect<32>(0);
constinit const auto kSwapThird = masks::MakeSwapSelect<32>(2);

// blendv takes a byte from its second operand where the mask byte's top bit is set. So a byte
// comes from fromAfter (the block byte two places on) where `first` selects it, and from
// fromBefore (two places back) where `third` does; the outer blend wins if both select it.
// Otherwise the byte stays as in `middle`.
ORVIK_AVX2 __m256i SelectSwapped(__m256i middle, __m256i fromAfter, __m256i fromBefore, int vector)
{
    const __m256i first = Load(kSwapFirst.data() + 32 * vector);
    const __m256i third = Load(kSwapThird.data() + 32 * vector);
    return _mm256_blendv_epi8(_mm256_blendv_epi8(middle, fromAfter, first), fromBefore, third);
}

// `row` must hold at least 3 * width bytes; the swap is done in place.
ORVIK_AVX2 void SwapRedBlueRowAvx2(std::span<uint8_t> row, uint32_t width)
{
    uint8_t* p = row.data();
    uint32_t x = 0;
    // 32 pixels = 96 bytes = 3 vectors; a block needs no byte outside itself. Shifting a 256-bit
    // register by two bytes takes a half swap (permute2x128) and a per-half alignr.
    for (; x + 32 <= width; x += 32, p += 96) {
        // All three vectors are loaded before any store, because each result also uses bytes of
        // its neighbours.
        const __m256i c0 = Load(p);
        const __m256i c1 = Load(p + 32);
        const __m256i c2 = Load(p + 64);
        const __m256i joint01 = _mm256_permute2x128_si256(c0, c1, 0x21);  // c0 high | c1 low
        const __m256i joint12 = _mm256_permute2x128_si256(c1, c2, 0x21);
        const __m256i belowC0 = _mm256_permute2x128_si256(c0, c0, 0x08);  // zero | c0 low
        const __m256i aboveC2 = _mm256_permute2x128_si256(c2, c2, 0x81);  // c2 high | zero
        // alignr shifts within each 128-bit half, so after0 byte i is block byte i + 2. The joint
        // vectors feed in the two bytes that cross each half's edge.
        const __m256i after0 = _mm256_alignr_epi8(joint01, c0, 2);
        const __m256i after1 = _mm256_alignr_epi8(joint12, c1, 2);
        // aboveC2 supplies zeros in place of the two bytes past the block's end, so no load reads
        // beyond the 96 bytes.
        const __m256i after2 = _mm256_alignr_epi8(aboveC2, c2, 2);
        // before0 byte i is block byte i − 2; belowC0 gives zeros for the first two bytes, as
        // nothing before the block is loaded.
        const __m256i before0 = _mm256_alignr_epi8(c0, belowC0, 14);
        const __m256i before1 = _mm256_alignr_epi8(c1, joint01, 14);
        const __m256i before2 = _mm256_alignr_epi8(c2, joint12, 14);
        Store(p, SelectSwapped(c0, after0, before0, 0));
        Store(p + 32, SelectSwapped(c1, after1, before1, 1));
        Store(p + 64, SelectSwapped(c2, after2, before2, 2));
    }
    // x is a multiple of 32 here; the remaining 0 to 31 pixels start at byte 3x.
    kReferenceKernels.swapRedBlueRow(row.subspan(3 * size_t{x}), width - x);
}

// 8 pixels: the low half from pixel 0, the high half from byte 8 (pixels 4..7 at its byte 4), so the
// loads stay inside the 24 bytes of the pixels.
ORVIK_AVX2 __m256i LoadEightPixels(const uint8_t* pixels)
{
    // Bytes 0–15 and 8–23 are read: exactly the 24 bytes of eight 3-byte pixels. The split lets a
    // per-half shuffle, which cannot cross halves, reach all eight pixels.
    return LoadHalves(pixels, pixels + 8);
}

ORVIK_AVX2 void PackBgra8RowAvx2(std::span<const uint8_t> source, std::span<uint8_t> destination, uint32_t width)
{
    const __m256i shuffle = LoadMask(masks::kBgra8);
    // ORed into every 32-bit lane, so the top byte of each 4-byte output pixel is 0xFF whatever
    // the shuffle left there.
    const __m256i alpha = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
    uint32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256i pixels = LoadEightPixels(source.data() + 3 * size_t{x});
        Store(destination.data() + 4 * size_t{x}, _mm256_or_si256(_mm256_shuffle_epi8(pixels, shuffle), alpha));
    }
    // Each step reads 24 bytes and writes 32; the 0 to 7 leftover pixels continue at source byte
    // 3x and destination byte 4x.
    kReferenceKernels.packBgra8Row(source.subspan(3 * size_t{x}), destination.subspan(4 * size_t{x}), width - x);
}

ORVIK_AVX2 void PackRgb10RowAvx2(std::span<const uint8_t> source, std::span<uint8_t> destination, uint32_t width)
{
    const __m256i shuffle = LoadMask(masks::kRgbDword);
    const __m256i redMask = _mm256_set1_epi32(0x0000FF);
    const __m256i greenMask = _mm256_set1_epi32(0x00FF00);
    const __m256i blueMask = _mm256_set1_epi32(0xFF0000);
    const __m256i topBits = _mm256_set1_epi32(static_cast<int32_t>(0xC0000000u));
    uint32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256i rgb = _mm256_shuffle_epi8(LoadEightPixels(source.data() + 3 * size_t{x}), shuffle);
        // The bytes in bits 0–7, 8–15 and 16–23 move to bits 2–9, 12–19 and 22–29, each becoming
        // the upper eight bits of a 10-bit field. For example, 0xFF in bits 0–7 becomes 0x3FC. The
        // two top bits are set by topBits.
        const __m256i red = _mm256_slli_epi32(_mm256_and_si256(rgb, redMask), 2);
        const __m256i green = _mm256_slli_epi32(_mm256_and_si256(rgb, greenMask), 4);
        const __m256i blue = _mm256_slli_epi32(_mm256_and_si256(rgb, blueMask), 6);
        Store(destination.data() + 4 * size_t{x},
              _mm256_or_si256(_mm256_or_si256(red, green), _mm256_or_si256(blue, topBits)));
    }
    kReferenceKernels.packRgb10Row(source.subspan(3 * size_t{x}), destination.subspan(4 * size_t{x}), width - x);
}

ORVIK_AVX2 void PackUyvy8RowAvx2(std::span<const uint8_t> source, std::span<uint8_t> destination, uint32_t width)
{
    const __m256i redGreen = LoadMask(masks::kRedGreenWords);
    const __m256i greenBlue = LoadMask(masks::kGreenBlueWords);
    const __m256i blueRed = LoadMask(masks::kBlueRedWords);
    // 33030 G does not fit a signed 16-bit coefficient: it is taken as 16515 G twice.
    const __m256i lumaRedGreen = _mm256_set1_epi32(WordPair(16843, 16515));
    const __m256i lumaGreenBlue = _mm256_set1_epi32(WordPair(16515, 6423));
    const __m256i lumaRounding = _mm256_set1_epi32(0x108000);
    const __m256i cbBlueRed = _mm256_set1_epi32(WordPair(28770, -9699));
    const __m256i cbRedGreen = _mm256_set1_epi32(WordPair(0, -19071));
    const __m256i crRedGreen = _mm256_set1_epi32(WordPair(28770, -24117));
    const __m256i crGreenBlue = _mm256_set1_epi32(WordPair(0, -4653));
    const __m256i chromaRounding = _mm256_set1_epi32(0x807FFF);
    // Lane 7's "next" is itself, but lane 7 is odd and dropped by evenLanes, so that value is
    // never stored.
    const __m256i nextLane = _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 7);
    const __m256i previousLane = _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6);
    const __m256i evenLanes = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);

    // Lane 0 carries the previous step's last pixel, already quartered; 0 at the row start.
    __m256i carriedCb = _mm256_setzero_si256();
    __m256i carriedCr = _mm256_setzero_si256();
    uint32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256i pixels = LoadEightPixels(source.data() + 3 * size_t{x});
        const __m256i rg = _mm256_shuffle_epi8(pixels, redGreen);
        const __m256i gb = _mm256_shuffle_epi8(pixels, greenBlue);
        const __m256i br = _mm256_shuffle_epi8(pixels, blueRed);
        const __m256i luma = _mm256_srli_epi32(
            _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(rg, lumaRedGreen), _mm256_madd_epi16(gb, lumaGreenBlue)),
                             lumaRounding),
            16);
        // The chroma sums can be negative, which is why they are shifted arithmetically (srai)
        // from here on.
        const __m256i cb = _mm256_add_epi32(_mm256_madd_epi16(br, cbBlueRed), _mm256_madd_epi16(rg, cbRedGreen));
        const __m256i cr = _mm256_add_epi32(_mm256_madd_epi16(rg, crRedGreen), _mm256_madd_epi16(gb, crGreenBlue));
        const __m256i cbQuarter = _mm256_srai_epi32(cb, 2);
        const __m256i crQuarter = _mm256_srai_epi32(cr, 2);
        const __m256i cbRotated = _mm256_permutevar8x32_epi32(cbQuarter, previousLane);
        const __m256i crRotated = _mm256_permutevar8x32_epi32(crQuarter, previousLane);
        // Lane 0 of the "before" term comes from the previous step. Lane 0 of the rotated vector
        // is this step's lane 7, the last pixel, which becomes the next step's carry.
        const __m256i cbBefore = _mm256_blend_epi32(cbRotated, carriedCb, 0x01);
        const __m256i crBefore = _mm256_blend_epi32(crRotated, carriedCr, 0x01);
        carriedCb = cbRotated;
        carriedCr = crRotated;
        const __m256i cbNext = _mm256_permutevar8x32_epi32(cbQuarter, nextLane);
        const __m256i crNext = _mm256_permutevar8x32_epi32(crQuarter, nextLane);
        // Each lane filters three pixels: half its own sum plus a quarter of the previous and of
        // the next pixel's sum, then adds the rounding term and shifts by 16.
        const __m256i cbByte = _mm256_srai_epi32(
            _mm256_add_epi32(_mm256_add_epi32(_mm256_srai_epi32(cb, 1), cbNext), _mm256_add_epi32(cbBefore, chromaRounding)),
            16);
        const __m256i crByte = _mm256_srai_epi32(
            _mm256_add_epi32(_mm256_add_epi32(_mm256_srai_epi32(cr, 1), crNext), _mm256_add_epi32(crBefore, chromaRounding)),
            16);
        const __m256i lumaNext = _mm256_permutevar8x32_epi32(luma, nextLane);
        // Even lanes now hold Cb, Y0, Cr, Y1 of a pair; gather them into the low half.
        const __m256i pairs =
            _mm256_or_si256(_mm256_or_si256(cbByte, _mm256_slli_epi32(luma, 8)),
                            _mm256_or_si256(_mm256_slli_epi32(crByte, 16), _mm256_slli_epi32(lumaNext, 24)));
        // Eight pixels give four pairs, so 16 bytes are written at byte 2x.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination.data() + 2 * size_t{x}),
                         _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(pairs, evenLanes)));
    }
    // The reference continues from pixel x with lane 0 of each carry, so the first leftover pair
    // filters against the last vector pixel.
    PackUyvy8PairsReference(source, destination, width, x, _mm256_cvtsi256_si32(carriedCb),
                            _mm256_cvtsi256_si32(carriedCr));
}

// One sample position of the four words of two groups (one group per half).
// The position is a template argument so that masks, coefficients and offsets are constants.
template <int position>
ORVIK_AVX2 __m256i Yuv10Samples(__m256i first, __m256i second)
{
    // Changing the order of these float multiplications and additions, or fusing them, can change
    // the rounded result.
    __m256 sum = _mm256_setzero_ps();
    for (int channel = 0; channel < 3; ++channel) {
        __m256i component = _mm256_shuffle_epi8(first, LoadMask(masks::kYuv10ChannelMasks[position][channel][0]));
        if constexpr (masks::NeedsSecondLoad(position)) {
            component = _mm256_or_si256(
                component, _mm256_shuffle_epi8(second, LoadMask(masks::kYuv10ChannelMasks[position][channel][1])));
        }
        const __m256 coefficients = _mm256_loadu_ps(masks::kYuv10Coefficients[position][channel].data());
        const __m256 term = _mm256_mul_ps(_mm256_cvtepi32_ps(component), coefficients);
        sum = channel == 0 ? term : _mm256_add_ps(sum, term);
    }
    const __m256 offsets = _mm256_loadu_ps(masks::kYuv10Offsets[position].data());
    // cvtt truncates toward zero rather than rounding.
    return _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_add_ps(sum, offsets), _mm256_set1_ps(1023.0f)));
}

ORVIK_AVX2 void PackYuv10RowAvx2(std::span<const uint8_t> source, std::span<uint8_t> destination, uint32_t width)
{
    // groups = width / 6 rounds down. Width 20 gives 3 groups: 54 source bytes read and 48
    // destination bytes written, 18 in and 16 out per group.
    const uint32_t groups = width / 6;
    uint32_t g = 0;
    for (; g + 2 <= groups; g += 2) {
        const uint8_t* in = source.data() + 18 * size_t{g};
        const __m256i first = LoadHalves(in, in + 18);
        const __m256i second =
            LoadHalves(in + masks::kYuv10SecondLoadOffset, in + 18 + masks::kYuv10SecondLoadOffset);
        const __m256i s0 = Yuv10Samples<0>(first, second);
        const __m256i s1 = Yuv10Samples<1>(first, second);
        const __m256i s2 = Yuv10Samples<2>(first, second);
        // Each 32-bit lane takes s0 in bits 0–9, s1 shifted to bits 10–19 and s2 to bits 20–29.
        // The eight lanes hold four words for each of the two groups.
        Store(destination.data() + 16 * size_t{g},
              _mm256_or_si256(s0, _mm256_or_si256(_mm256_slli_epi32(s1, 10), _mm256_slli_epi32(s2, 20))));
    }
    // A last odd group, or a lone group when groups < 2, goes through the reference.
    for (; g < groups; ++g) {
        PackYuv10GroupReference(source.data() + 18 * size_t{g}, destination.data() + 16 * size_t{g});
    }
}

ORVIK_AVX2 void BlendRowsAvx2(std::span<const uint8_t> upper, std::span<const uint8_t> lower,
                              std::span<uint8_t> destination, uint8_t fraction)
{
    // Each 16-bit word holds the bytes (128 − fraction, fraction). fraction must stay within
    // 0–128, or 128 − fraction wraps as an unsigned byte.
    const __m256i weights = _mm256_set1_epi16(static_cast<int16_t>(fraction << 8 | (128 - fraction)));
    // maddubs needs one signed operand, so each pixel becomes p − 128 by XOR 0x80. Each sum (128 −
    // fraction)(a − 128) + fraction(b − 128) then lies within ±16384 and never saturates. For
    // fraction 64, a 200 and b 100: 64·72 + 64·(−28) = 2816.
    const __m256i bias = _mm256_set1_epi8(static_cast<char>(0x80));
    const __m256i rounding = _mm256_set1_epi16(kBiasedRounding);
    std::size_t i = 0;
    // upper and lower must each hold at least destination.size() bytes; the reference finishes
    // from byte i.
    for (; i + 32 <= destination.size(); i += 32) {
        const __m256i a = Load(upper.data() + i);
        const __m256i b = Load(lower.data() + i);
        // Unpack and pack both work within halves, so the bytes come back in their order.
        const __m256i low = _mm256_maddubs_epi16(weights, _mm256_xor_si256(_mm256_unpacklo_epi8(a, b), bias));
        const __m256i high = _mm256_maddubs_epi16(weights, _mm256_xor_si256(_mm256_unpackhi_epi8(a, b), bias));
        Store(destination.data() + i,
              _mm256_packus_epi16(_mm256_srli_epi16(_mm256_add_epi16(low, rounding), 7),
                                  _mm256_srli_epi16(_mm256_add_epi16(high, rounding), 7)));
    }
    BlendRowsReferenceFrom(upper, lower, destination, fraction, i);
}

}  // namespace

// The horizontal-scaling entry is the SSSE3 kernel; this table exists only when building for x86.
const ConversionKernels kAvx2Kernels = {
    "avx2",
    SwapRedBlueRowAvx2,
    PackBgra8RowAvx2,
    PackRgb10RowAvx2,
    PackUyvy8RowAvx2,
    PackYuv10RowAvx2,
    ScaleRowHorizontalSsse3,
    BlendRowsAvx2,
};

}  // namespace orvik::conversion

#endif  // x86
