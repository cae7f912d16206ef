// Reference 4:2:2 decoders: a block's codes through the layout's reference unpacker, then each
// pixel's levels one at a time, exactly as the vector decoders compute them lane by lane.
#include "row_unpack_kernels.h"

#include <algorithm>

namespace orvik::conversion {
namespace {

constexpr std::int32_t kFixedHalf = std::int32_t{1} << (kYCbCrFixedBits - 1);
constexpr std::int32_t kFixedFraction = (std::int32_t{1} << kYCbCrFixedBits) - 1;

// The codes of one block of 24 pixels: Y of each pixel, Cb and Cr of each pair.
struct BlockCodes {
  std::array<std::uint16_t, kYCbCrBlockPixels> y{};
  std::array<std::uint16_t, kYCbCrBlockPixels / 2> cb{};
  std::array<std::uint16_t, kYCbCrBlockPixels / 2> cr{};
};

std::size_t BlockBytes(std::uint32_t format) {
  return LayoutRowBytes(FrameBufferFormatFactsOf(format).layout, kYCbCrBlockPixels);
}

BlockCodes CodesOf(std::span<const std::byte> block, std::uint32_t format) {
  BlockCodes codes;
  const UnpackedPlanes planes{{codes.y, codes.cb, codes.cr, {}}};
  if (format == kFbf10BitYCbCr) {
    UnpackRowFromLayout<kFbf10BitYCbCr>(block, kYCbCrBlockPixels, planes);
  } else {
    UnpackRowFromLayout<kFbf8BitYCbCrUYVY>(block, kYCbCrBlockPixels, planes);
  }
  return codes;
}

void StoreCodes(const BlockCodes& codes, std::uint32_t first, std::uint16_t* luma,
                std::uint16_t* chromaCells) {
  std::copy(codes.y.begin(), codes.y.end(), luma + first);
  for (std::size_t pair = 0; pair < codes.cb.size(); ++pair) {
    chromaCells[first / 2 + pair] =
        static_cast<std::uint16_t>((codes.cr[pair] >> 2) << 8 | codes.cb[pair] >> 2);
  }
}

// A level rounded to a whole one with the margin added, clamped to a byte; `undecided` set when
// the level lies within the margin of a rounding step. Adding the margin moves no decided level
// across a whole one.
std::uint8_t RoundedLevel(std::int32_t level, bool& undecided) {
  const std::int32_t lifted = level + kFixedHalf + kYCbCrFixedRoundingMargin;
  undecided = undecided || (lifted & kFixedFraction) < 2 * kYCbCrFixedRoundingMargin + 1;
  return static_cast<std::uint8_t>(std::clamp(lifted >> kYCbCrFixedBits, 0, 255));
}

}  // namespace

std::uint32_t DecodeYCbCrRowReference(std::span<const std::byte> line, std::uint32_t format,
                                      std::uint32_t pixels, const YCbCrFixedCoefficients& k,
                                      std::uint8_t* rgb, std::vector<std::uint32_t>& undecidedPairs,
                                      std::uint16_t* luma, std::uint16_t* chromaCells) {
  const std::size_t blockBytes = BlockBytes(format);
  std::uint32_t x = 0;
  for (std::size_t offset = 0; x + kYCbCrBlockPixels <= pixels;
       x += kYCbCrBlockPixels, offset += blockBytes) {
    const BlockCodes codes = CodesOf(line.subspan(offset, blockBytes), format);
    if (luma != nullptr) StoreCodes(codes, x, luma, chromaCells);
    for (std::uint32_t pair = 0; pair < kYCbCrBlockPixels / 2; ++pair) {
      const std::int32_t cb = std::int32_t{codes.cb[pair]} - 512;
      const std::int32_t cr = std::int32_t{codes.cr[pair]} - 512;
      bool undecided = false;
      for (std::uint32_t side = 0; side < 2; ++side) {
        const std::int32_t y = k.luma * (std::int32_t{codes.y[2 * pair + side]} - 64);
        std::uint8_t* out = rgb + (std::size_t{x} + 2 * pair + side) * 3;
        out[0] = RoundedLevel(y + k.redOfCr * cr, undecided);
        out[1] = RoundedLevel(y + k.greenOfCr * cr + k.greenOfCb * cb, undecided);
        out[2] = RoundedLevel(y + k.blueOfCb * cb, undecided);
      }
      if (undecided) undecidedPairs.push_back(x + 2 * pair);
    }
  }
  return x;
}

std::uint32_t UnpackYCbCrCodesReference(std::span<const std::byte> line, std::uint32_t format,
                                        std::uint32_t pixels, std::uint16_t* luma,
                                        std::uint16_t* chromaCells) {
  const std::size_t blockBytes = BlockBytes(format);
  std::uint32_t x = 0;
  for (std::size_t offset = 0; x + kYCbCrBlockPixels <= pixels;
       x += kYCbCrBlockPixels, offset += blockBytes) {
    StoreCodes(CodesOf(line.subspan(offset, blockBytes), format), x, luma, chromaCells);
  }
  return x;
}

}  // namespace orvik::conversion
