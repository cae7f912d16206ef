/*
 * Gives the display name and routing colour kind of each frame-buffer format value, both looked up
 * in tables indexed by that value.
 */
#include "card/frame_buffer_formats.h"

#include <array>

namespace {

constexpr std::array<std::string_view, kNamedFrameBufferFormats> kFrameBufferFormatNames = {
    "10 Bit YCbCr",
    "8 Bit YCbCr - UYVY",
    "8 Bit ARGB",
    "8 Bit RGBA",
    "10 Bit RGB",
    "8 Bit YCbCr - YUY2",
    "8 Bit ABGR",
    "10 Bit RGB - DPX compatible",
    "10 Bit YCbCr - DPX compatible",
    "8 Bit DVCPro YCbCr - UYVY",
    "8 Bit QRez YCbCr - UYVY",
    "8 Bit HDV YCbCr - UYVY",
    "8 Bit RGB",
    "8 Bit BGR",
    "10 Bit YCbCrA",
    "10 Bit RGB - DPX Little Endian",
    "48 Bit RGB",
    "10 Bit YCbCr - Compressed",
    "10 Bit YCbCr DVCPro - Compressed",
    "10 Bit YCbCr HDV - Compressed",
    "10 Bit RGB Packed",
    "10 Bit ARGB",
    "16 Bit ARGB",
    "10 Bit YCbCr - Offset",
};

// Colour kind of the named formats; unnamed values count as YCbCr.
constexpr std::array<FrameBufferColourKind, kNamedFrameBufferFormats> kColourKinds = [] {
  using K = FrameBufferColourKind;
  // Built at compile time: every named format starts as YCbCr, then the listed values become RGB,
  // and 9, 10 and 11 get their own kinds.
  std::array<K, kNamedFrameBufferFormats> kinds{};
  kinds.fill(K::YCbCr);
  for (std::uint32_t rgb : {2u, 3u, 4u, 6u, 7u, 12u, 13u, 15u, 16u, 20u, 21u, 22u}) kinds[rgb] = K::RGB;
  kinds[9] = K::DVCProOrHDV;
  kinds[11] = K::DVCProOrHDV;
  kinds[10] = K::QRez;
  return kinds;
}();

}  // namespace

// Values 24 to 31, and any larger value, have no name and give an empty view.
std::string_view FrameBufferFormatName(std::uint32_t format) {
  return format < kFrameBufferFormatNames.size() ? kFrameBufferFormatNames[format]
                                                 : std::string_view{};
}

// Out-of-range values fall back to YCbCr, the same kind the unnamed values have, so 30 is classed
// like 0.
FrameBufferColourKind ColourKindOfFrameBufferFormat(std::uint32_t format) {
  return format < kColourKinds.size() ? kColourKinds[format] : FrameBufferColourKind::YCbCr;
}
