// Byte-shuffle and blend masks shared by the SSSE3 and AVX2 row kernels.
//
// A 32-byte mask serves a 256-bit register whose two 128-bit halves were loaded from different
// places; an SSSE3 kernel uses the first 16 bytes. A shuffle byte of 0x80 clears the destination
// byte.
#pragma once

#include "conversion_kernels.h"

#include <array>
#include <cstdint>

namespace orvik::conversion::masks {

inline constexpr std::uint8_t kZero = 0x80;

using Mask32 = std::array<std::uint8_t, 32>;

// Packers that take 8 pixels: the low half is loaded at pixel 0 and the high half at byte 8 of the
// source, so that pixels 4..7 start at byte 4 of the high half and no load runs past the 24 bytes.
inline constexpr std::uint8_t HalfBase(int half) { return half == 0 ? 0 : 4; }

// Builds a mask whose dword d of each half takes bytes `pick(pixelInHalf, byteInDword)`.
template <typename Pick>
constexpr Mask32 MakeDwordMask(Pick pick) {
  Mask32 mask{};
  for (int half = 0; half < 2; ++half) {
    for (int dword = 0; dword < 4; ++dword) {
      for (int byte = 0; byte < 4; ++byte) {
        mask[16 * half + 4 * dword + byte] = pick(half, dword, byte);
      }
    }
  }
  return mask;
}

// Source byte of channel `channel` (0 R, 1 G, 2 B) of pixel `pixel` of a half.
constexpr std::uint8_t ChannelByte(int half, int pixel, int channel, SourceOrder order) {
  return static_cast<std::uint8_t>(HalfBase(half) + 3 * pixel + ChannelOffset(order, channel));
}

// B, G, R, (cleared) per pixel: the alpha byte is or-ed in afterwards.
template <SourceOrder order>
inline constexpr Mask32 kBgra8 = MakeDwordMask([](int half, int pixel, int byte) -> std::uint8_t {
  return byte == 3 ? kZero : ChannelByte(half, pixel, 2 - byte, order);
});
// R, G, B, (cleared) per pixel.
template <SourceOrder order>
inline constexpr Mask32 kRgbDword = MakeDwordMask([](int half, int pixel,
                                                     int byte) -> std::uint8_t {
  return byte == 3 ? kZero : ChannelByte(half, pixel, byte, order);
});
// Two 16-bit words per pixel, for multiply-add against pairs of coefficients.
constexpr Mask32 MakeWordPairMask(int lowChannel, int highChannel, SourceOrder order) {
  return MakeDwordMask([=](int half, int pixel, int byte) -> std::uint8_t {
    if (byte == 1 || byte == 3) {
      return kZero;
    }
    return ChannelByte(half, pixel, byte == 0 ? lowChannel : highChannel, order);
  });
}
template <SourceOrder order>
inline constexpr Mask32 kRedGreenWords = MakeWordPairMask(0, 1, order);
template <SourceOrder order>
inline constexpr Mask32 kGreenBlueWords = MakeWordPairMask(1, 2, order);
template <SourceOrder order>
inline constexpr Mask32 kBlueRedWords = MakeWordPairMask(2, 0, order);

// ---------------------------------------------------------------------------------------------
// 10-bit 4:2:2 groups. Words of a group are s0 | s1 << 10 | s2 << 20 over the sample stream
// Cb0 Y0 Cr0 | Y1 Cb2 Y2 | Cr2 Y3 Cb4 | Y4 Cr4 Y5. Each of three vectors holds one sample position
// (s0, s1 or s2) of the four words, computed from the pixel that sample belongs to.
enum class SampleKind { Luma, BlueDifference, RedDifference };

struct SampleSlot {
  int pixel;
  SampleKind kind;
};

// [sample position][word]
inline constexpr SampleSlot kYuv10Slots[3][4] = {
    {{0, SampleKind::BlueDifference},
     {1, SampleKind::Luma},
     {2, SampleKind::RedDifference},
     {4, SampleKind::Luma}},
    {{0, SampleKind::Luma},
     {2, SampleKind::BlueDifference},
     {3, SampleKind::Luma},
     {4, SampleKind::RedDifference}},
    {{0, SampleKind::RedDifference},
     {2, SampleKind::Luma},
     {4, SampleKind::BlueDifference},
     {5, SampleKind::Luma}},
};

// A group's 18 source bytes do not fit in one 16-byte load: the first load starts at the group, the
// second two bytes later. Pixels 0..4 come from the first load, pixel 5 from the second.
inline constexpr int kYuv10SecondLoadOffset = 2;

constexpr bool FromSecondLoad(int pixel) { return pixel == 5; }

// Channel `channel` of the slot pixels of sample position `position` as dwords, from load `load`.
constexpr Mask32 MakeYuv10ChannelMask(int position, int channel, int load, SourceOrder order) {
  Mask32 mask{};
  for (int half = 0; half < 2; ++half) {
    for (int word = 0; word < 4; ++word) {
      const int pixel = kYuv10Slots[position][word].pixel;
      const bool wanted = FromSecondLoad(pixel) == (load == 1);
      const int base = load == 1 ? kYuv10SecondLoadOffset : 0;
      for (int byte = 0; byte < 4; ++byte) {
        mask[16 * half + 4 * word + byte] =
            (byte == 0 && wanted)
                ? static_cast<std::uint8_t>(3 * pixel + ChannelOffset(order, channel) - base)
                : kZero;
      }
    }
  }
  return mask;
}

constexpr std::array<std::array<std::array<Mask32, 2>, 3>, 3> MakeYuv10ChannelMasks(
    SourceOrder order) {
  std::array<std::array<std::array<Mask32, 2>, 3>, 3> all{};
  for (int position = 0; position < 3; ++position) {
    for (int channel = 0; channel < 3; ++channel) {
      for (int load = 0; load < 2; ++load) {
        all[position][channel][load] = MakeYuv10ChannelMask(position, channel, load, order);
      }
    }
  }
  return all;
}
// [sample position][channel][load]
template <SourceOrder order>
inline constexpr auto kYuv10ChannelMasks = MakeYuv10ChannelMasks(order);

// Coefficient of channel `channel` for a sample kind, already divided by 256: the formulas scale
// each 8-bit component by 1/256 first, and multiplying by a power of two is exact, so c * (R / 256)
// and (c / 256) * R round to the same float. The sums keep the formulas' order.
constexpr float SampleCoefficient(SampleKind kind, int channel) {
  constexpr std::array<std::array<float, 3>, 3> kStudio =
      colour::StudioFloatOf8BitRgb(colour::YCbCrMatrix::Bt601);
  const std::size_t row = kind == SampleKind::Luma ? 0 : kind == SampleKind::BlueDifference ? 1 : 2;
  return kStudio[row][static_cast<std::size_t>(channel)] / 256.0f;
}
// Chroma is centred with + 0.5; luma gets + 0, which leaves every non-negative float unchanged.
constexpr float SampleOffset(SampleKind kind) { return kind == SampleKind::Luma ? 0.0f : 0.5f; }

// [sample position][channel][lane]: the coefficients of each slot, for both halves of a register.
constexpr std::array<std::array<std::array<float, 8>, 3>, 3> MakeYuv10Coefficients() {
  std::array<std::array<std::array<float, 8>, 3>, 3> all{};
  for (int position = 0; position < 3; ++position) {
    for (int channel = 0; channel < 3; ++channel) {
      for (int lane = 0; lane < 8; ++lane) {
        all[position][channel][lane] =
            SampleCoefficient(kYuv10Slots[position][lane % 4].kind, channel);
      }
    }
  }
  return all;
}
inline constexpr auto kYuv10Coefficients = MakeYuv10Coefficients();

// [sample position][lane]
constexpr std::array<std::array<float, 8>, 3> MakeYuv10Offsets() {
  std::array<std::array<float, 8>, 3> all{};
  for (int position = 0; position < 3; ++position) {
    for (int lane = 0; lane < 8; ++lane) {
      all[position][lane] = SampleOffset(kYuv10Slots[position][lane % 4].kind);
    }
  }
  return all;
}
inline constexpr auto kYuv10Offsets = MakeYuv10Offsets();

// Whether a sample position needs the second load at all.
constexpr bool NeedsSecondLoad(int position) {
  for (const SampleSlot& slot : kYuv10Slots[position]) {
    if (FromSecondLoad(slot.pixel)) {
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Horizontal scaling, one 8-byte load per destination pixel: pixels 0 and 1 of a group in the first
// register (bytes 0 and 8), pixels 2 and 3 in the second; each load holds the left tap at its bytes
// 0..2 and the right tap at 3..5. Output byte j (pixel j / 3, channel j % 3) takes the pair (a, b);
// the low shuffle makes the pairs of output bytes 0..7, the high one those of 8..15 (12..15
// filler).
enum class PerPixelPart { LowFromFirst, LowFromSecond, HighFromSecond };

constexpr std::array<std::uint8_t, 16> MakePerPixelMask(PerPixelPart part) {
  std::array<std::uint8_t, 16> mask{};
  const bool high = part == PerPixelPart::HighFromSecond;
  for (int pair = 0; pair < 8; ++pair) {
    const int outputByte = (high ? 8 : 0) + pair;
    const int pixel = outputByte < 12 ? outputByte / 3 : 3;
    const int channel = outputByte < 12 ? outputByte % 3 : 0;
    const bool inSecond = pixel >= 2;
    const bool wanted = part == PerPixelPart::LowFromFirst ? !inSecond : inSecond;
    const int left = 8 * (pixel % 2) + channel;
    mask[2 * pair] = wanted ? static_cast<std::uint8_t>(left) : kZero;
    mask[2 * pair + 1] = wanted ? static_cast<std::uint8_t>(left + 3) : kZero;
  }
  return mask;
}
inline constexpr auto kPerPixelLowFromFirst = MakePerPixelMask(PerPixelPart::LowFromFirst);
inline constexpr auto kPerPixelLowFromSecond = MakePerPixelMask(PerPixelPart::LowFromSecond);
inline constexpr auto kPerPixelHighFromSecond = MakePerPixelMask(PerPixelPart::HighFromSecond);

// ---------------------------------------------------------------------------------------------
// Red/blue swap in place over blocks of 3 vectors (48 or 96 bytes, whole pixels): byte g of a block
// takes byte g + 2 when it is a pixel's first byte, byte g - 2 when it is its third.
template <int VectorBytes>
constexpr std::array<std::uint8_t, 3 * VectorBytes> MakeSwapSelect(int channel) {
  std::array<std::uint8_t, 3 * VectorBytes> mask{};
  for (int g = 0; g < 3 * VectorBytes; ++g) {
    mask[g] = (g % 3 == channel) ? 0xFF : 0x00;
  }
  return mask;
}

}  // namespace orvik::conversion::masks
