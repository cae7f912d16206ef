// The frame-buffer formats a channel reads or writes: a 5-bit value split over the channel control
// register (bits 0-3 in control bits 1-4, bit 4 in control bit 6). Every fact the stack knows
// about a format is a column of one table, so a new format is one row.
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

// How the routing treats a format: the YCbCr formats (and every unnamed value) leave the frame
// store as YCbCr, the RGB ones through the colour-space converter, 9 and 11 through the
// DVCPro/HDV path; 10 (QRez) has no route.
enum class FrameBufferColourKind { YCbCr, RGB, DVCProOrHDV, QRez };

// 32-bit words a line of P pixels takes in card memory.
enum class LineWords {
  None,         // no plain raster (the compressed formats)
  Padded10Bit,  // 6 pixels in 4 words, lines padded to 48 pixels
  PerPixel,     // P * wordsPerPixel.numerator / wordsPerPixel.denominator
  OwnRaster,    // the reduced-raster formats carry their own lines, pixels and words
};
struct WordsPerPixel {
  std::uint32_t numerator = 0;
  std::uint32_t denominator = 1;
};

// A reduced raster: the whole frame's lines, pixels and words a line, at one standard.
struct ReducedRaster {
  std::uint32_t lines = 0;
  std::uint32_t pixels = 0;
  std::uint32_t words = 0;
};

// Frame slots a frame of this format takes on the boards that carry the quad geometries, by
// geometry class: standard definition (0), high definition (8, 10-13), quad (16), quad tall (17).
struct QuadBoardSlots {
  std::uint32_t standardDefinition = 1;
  std::uint32_t highDefinition = 2;
  std::uint32_t quad = 4;
  std::uint32_t quadTall = 4;
};

// How the output engine and the test-pattern writer fill a frame of the format; None for the
// formats the system only reads or routes.
enum class WrittenPacking { None, Yuv10, Uyvy8, Bgra8, Rgb10 };

struct FrameBufferFormatFacts {
  std::string_view name;
  FrameBufferColourKind colourKind = FrameBufferColourKind::YCbCr;
  LineWords lineWords = LineWords::None;
  WordsPerPixel wordsPerPixel;
  std::uint32_t twoKWordsPerLine = 0;  // a 2K-standard line's words where they break the rule
  bool shortVanc1080 = false;          // 4 bytes a pixel or more: 1092 VANC lines, not 1112
  std::uint32_t wideWordsPerLine = 0;  // words a 2048-pixel line takes; 0: no wide raster
  ReducedRaster reduced1080;           // OwnRaster formats at 1080 lines
  ReducedRaster reduced720;            // and at 720
  QuadBoardSlots quadBoardSlots;
  bool takesTwoFrames = false;  // halves the frame count on every board
  WrittenPacking written = WrittenPacking::None;
};

// The row of a format; a blank row (no name, YCbCr, no raster) for an unnamed value.
const FrameBufferFormatFacts& FrameBufferFormatFactsOf(std::uint32_t format);

// The display name of a format; empty for a value without a name.
std::string_view FrameBufferFormatName(std::uint32_t format);
FrameBufferColourKind ColourKindOfFrameBufferFormat(std::uint32_t format);
// The formats the output engine and the test-pattern writer can fill (0, 1, 2 and 4).
bool IsWrittenFrameBufferFormat(std::uint32_t format);
