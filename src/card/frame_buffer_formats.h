// The frame-buffer formats a channel reads or writes: a 5-bit value split over the channel control
// register (bits 0-3 in control bits 1-4, bit 4 in control bit 6), with the names users see.
#pragma once

#include <cstdint>
#include <string_view>

enum VexoFrameBufferFormat : std::uint32_t {
  kFbf10BitYCbCr = 0,
  kFbf8BitYCbCrUYVY = 1,
  kFbf8BitARGB = 2,
  kFbf8BitRGBA = 3,
  kFbf10BitRGB = 4,
  kFbf8BitYCbCrYUY2 = 5,
  kFbf8BitABGR = 6,
  kFbf10BitRGBDpx = 7,
  kFbf10BitYCbCrDpx = 8,
  kFbf8BitDVCProYCbCr = 9,
  kFbf8BitQRezYCbCr = 10,
  kFbf8BitHDVYCbCr = 11,
  kFbf8BitRGB = 12,
  kFbf8BitBGR = 13,
  kFbf10BitYCbCrA = 14,
  kFbf10BitRGBDpxLittleEndian = 15,
  kFbf48BitRGB = 16,
  kFbf10BitYCbCrCompressed = 17,
  kFbf10BitYCbCrDVCProCompressed = 18,
  kFbf10BitYCbCrHDVCompressed = 19,
  kFbf10BitRGBPacked = 20,
  kFbf10BitARGB = 21,
  kFbf16BitARGB = 22,
  kFbf10BitYCbCrOffset = 23,
};

// Formats 0-23 have names; 24-31 fit the field but are unnamed.
inline constexpr std::uint32_t kNamedFrameBufferFormats = 24;
inline constexpr std::uint32_t kFrameBufferFormatFieldValues = 32;

// The display name of a format; empty for a value without a name.
std::string_view FrameBufferFormatName(std::uint32_t format);

// How the routing treats a format: the YCbCr formats (and every unnamed value) leave the frame
// store as YCbCr, the RGB ones through the colour-space converter, 9 and 11 through the
// DVCPro/HDV path; 10 (QRez) has no route.
enum class FrameBufferColourKind { YCbCr, RGB, DVCProOrHDV, QRez };
FrameBufferColourKind ColourKindOfFrameBufferFormat(std::uint32_t format);
