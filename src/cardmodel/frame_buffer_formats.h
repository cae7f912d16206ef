// The frame-buffer formats a channel reads or writes: a 5-bit value split over the channel control
// register (bits 0-3 in control bits 1-4, bit 4 in control bit 6). Every fact the stack knows
// about a format is a column of one table, so a new format is one row.
#pragma once

#include <array>
#include <cstddef>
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
// formats the system only reads or routes. This column is the one statement of which formats the
// engine writes: the packers, the unpackers, the pixel choices, the test patterns, the monitor and
// the output-path model all read it.
enum class WrittenPacking { None, Yuv10, Uyvy8, Bgra8, Rgb10 };

// How a row of a written format lies in memory, as a client outside the stack needs it to read or
// make one: whole groups of `groupPixels` pixels in `groupBytes` bytes, each group a run of
// samples stored in the order `samples` spells, `samplesPerWord` of them in each little-endian
// 32-bit word from its low bits up, `bitDepth` bits apart. Sample letters: Y luma, U Cb, V Cr (a
// 4:2:2 pair's chroma, shared by its two pixels), R, G, B, A (alpha). Bits of a word above its
// samples carry nothing a reader needs. A zero groupBytes: the stack does not describe the row.
struct RowLayout {
  std::uint32_t groupBytes = 0;
  std::uint32_t groupPixels = 0;
  std::uint32_t bitDepth = 0;
  std::uint32_t samplesPerWord = 0;
  std::string_view samples;
};

// Distinct components a layout carries (Y, Cb, Cr is 3; B, G, R, A is 4).
constexpr std::uint32_t ComponentCount(const RowLayout& layout) {
  std::uint32_t count = 0;
  for (std::size_t i = 0; i < layout.samples.size(); ++i) {
    if (layout.samples.find(layout.samples[i]) == i) ++count;
  }
  return count;
}

// Bytes the first `pixels` pixels of a row take, a partial group counting whole.
constexpr std::uint64_t LayoutRowBytes(const RowLayout& layout, std::uint64_t pixels) {
  if (layout.groupPixels == 0) return 0;
  return (pixels + layout.groupPixels - 1) / layout.groupPixels * layout.groupBytes;
}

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
  // What a client outside the stack needs of a written format: its row layout, the pixel code the
  // output engine records for it, and the names GStreamer (video/x-raw format) and FFmpeg
  // (pix_fmt) give the same bytes, empty where neither has one byte for byte.
  RowLayout layout;
  std::string_view pixelCode;
  std::string_view gstreamerName;
  std::string_view ffmpegName;
};

// A row names only the columns that differ from their defaults; GCC warns about the rest
// even though designated initializers give them their default member initializers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace frame_buffer_format_rows {

using K = FrameBufferColourKind;
using L = LineWords;
using W = WrittenPacking;

// Slot counts of the formats of more than 4 bytes a pixel on the quad-geometry boards.
inline constexpr QuadBoardSlots kFourBytesAPixel{1, 2, 4, 8};
inline constexpr QuadBoardSlots kDeepRgb{2, 2, 8, 8};
inline constexpr QuadBoardSlots kSixteenBitArgb{2, 4, 4, 4};

inline constexpr std::array<FrameBufferFormatFacts, kNamedFrameBufferFormats> kFrameBufferFormats =
    {{
        {.name = "10 Bit YCbCr",
         .lineWords = L::Padded10Bit,
         .wideWordsPerLine = 1376,
         .written = W::Yuv10,
         // Lines padded to 48 pixels are v210's 128-byte line alignment too.
         .layout = {.groupBytes = 16,
                    .groupPixels = 6,
                    .bitDepth = 10,
                    .samplesPerWord = 3,
                    .samples = "UYVYUYVYUYVY"},
         .pixelCode = "v219",
         .gstreamerName = "v210",
         .ffmpegName = "v210"},
        {.name = "8 Bit YCbCr - UYVY",
         .lineWords = L::PerPixel,
         .wordsPerPixel = {1, 2},
         .wideWordsPerLine = 1024,
         .written = W::Uyvy8,
         .layout = {.groupBytes = 4,
                    .groupPixels = 2,
                    .bitDepth = 8,
                    .samplesPerWord = 4,
                    .samples = "UYVY"},
         .pixelCode = "2vuy",
         .gstreamerName = "UYVY",
         .ffmpegName = "uyvy422"},
        {.name = "8 Bit ARGB",
         .colourKind = K::RGB,
         .lineWords = L::PerPixel,
         .wordsPerPixel = {1, 1},
         .shortVanc1080 = true,
         .wideWordsPerLine = 2048,
         .quadBoardSlots = kFourBytesAPixel,
         .written = W::Bgra8,
         .layout = {.groupBytes = 4,
                    .groupPixels = 1,
                    .bitDepth = 8,
                    .samplesPerWord = 4,
                    .samples = "BGRA"},
         .pixelCode = "bgrA",
         .gstreamerName = "BGRA",
         .ffmpegName = "bgra"},
        {.name = "8 Bit RGBA",
         .colourKind = K::RGB,
         .lineWords = L::PerPixel,
         .wordsPerPixel = {1, 1},
         .shortVanc1080 = true,
         .wideWordsPerLine = 2048,
         .quadBoardSlots = kFourBytesAPixel},
        {.name = "10 Bit RGB",
         .colourKind = K::RGB,
         .lineWords = L::PerPixel,
         .wordsPerPixel = {1, 1},
         .shortVanc1080 = true,
         .wideWordsPerLine = 2048,
         .quadBoardSlots = kFourBytesAPixel,
         .written = W::Rgb10,
         // R in bits 0-9, G in 10-19, B in 20-29; the card ignores bits 30 and 31 (the engine sets
         // them, the test patterns clear them). FFmpeg's x2bgr10le leaves them undefined too;
         // GStreamer's RGB10A2_LE reads them as alpha, so a pattern would show transparent there.
         .layout = {.groupBytes = 4,
                    .groupPixels = 1,
                    .bitDepth = 10,
                    .samplesPerWord = 3,
                    .samples = "RGB"},
         .pixelCode = "10RG",
         .ffmpegName = "x2bgr10le"},
        {.name = "8 Bit YCbCr - YUY2",
         .lineWords = L::PerPixel,
         .wordsPerPixel = {1, 2},
         .wideWordsPerLine = 1024},
        {.name = "8 Bit ABGR",
         .colourKind = K::RGB,
         .lineWords = L::PerPixel,
         .wordsPerPixel = {1, 1},
         .shortVanc1080 = true,
         .wideWordsPerLine = 2048,
         .quadBoardSlots = kFourBytesAPixel},
        {.name = "10 Bit RGB - DPX compatible",
         .colourKind = K::RGB,
         .lineWords = L::PerPixel,
         .wordsPerPixel = {1, 1},
         .shortVanc1080 = true,
         .wideWordsPerLine = 2048,
         .quadBoardSlots = kFourBytesAPixel},
        {.name = "10 Bit YCbCr - DPX compatible",
         .lineWords = L::Padded10Bit,
         .twoKWordsPerLine = 2048,
         .shortVanc1080 = true},
        {.name = "8 Bit DVCPro YCbCr - UYVY",
         .colourKind = K::DVCProOrHDV,
         .lineWords = L::OwnRaster,
         .reduced1080 = {1080, 1280, 640},
         .reduced720 = {720, 960, 480}},
        {.name = "8 Bit QRez YCbCr - UYVY",
         .colourKind = K::QRez,
         .lineWords = L::OwnRaster,
         .reduced1080 = {540, 960, 480},
         .reduced720 = {360, 640, 320}},
        {.name = "8 Bit HDV YCbCr - UYVY",
         .colourKind = K::DVCProOrHDV,
         .lineWords = L::OwnRaster,
         .reduced1080 = {1080, 1440, 720},
         .reduced720 = {720, 960, 480}},
        {.name = "8 Bit RGB",
         .colourKind = K::RGB,
         .lineWords = L::PerPixel,
         .wordsPerPixel = {3, 4},
         .shortVanc1080 = true,
         .wideWordsPerLine = 1536},
        {.name = "8 Bit BGR",
         .colourKind = K::RGB,
         .lineWords = L::PerPixel,
         .wordsPerPixel = {3, 4},
         .shortVanc1080 = true,
         .wideWordsPerLine = 1536},
        {.name = "10 Bit YCbCrA",
         .lineWords = L::PerPixel,
         .wordsPerPixel = {1, 1},
         .shortVanc1080 = true,
         .wideWordsPerLine = 2048},
        {.name = "10 Bit RGB - DPX Little Endian",
         .colourKind = K::RGB,
         .lineWords = L::PerPixel,
         .wordsPerPixel = {1, 1},
         .shortVanc1080 = true,
         .wideWordsPerLine = 2048,
         .quadBoardSlots = kFourBytesAPixel},
        {.name = "48 Bit RGB",
         .colourKind = K::RGB,
         .lineWords = L::PerPixel,
         .wordsPerPixel = {3, 2},
         .wideWordsPerLine = 3072,
         .quadBoardSlots = kDeepRgb,
         .takesTwoFrames = true},
        {.name = "10 Bit YCbCr - Compressed"},
        {.name = "10 Bit YCbCr DVCPro - Compressed"},
        {.name = "10 Bit YCbCr HDV - Compressed"},
        {.name = "10 Bit RGB Packed",
         .colourKind = K::RGB,
         .lineWords = L::PerPixel,
         .wordsPerPixel = {1, 1},
         .shortVanc1080 = true,
         .wideWordsPerLine = 2048},
        {.name = "10 Bit ARGB",
         .colourKind = K::RGB,
         .lineWords = L::PerPixel,
         .wordsPerPixel = {4, 3},
         .shortVanc1080 = true,
         .wideWordsPerLine = 2730,
         .quadBoardSlots = kDeepRgb},
        {.name = "16 Bit ARGB",
         .colourKind = K::RGB,
         .lineWords = L::PerPixel,
         .wordsPerPixel = {2, 1},
         .shortVanc1080 = true,
         .wideWordsPerLine = 4096,
         .quadBoardSlots = kSixteenBitArgb},
        {.name = "10 Bit YCbCr - Offset", .lineWords = L::Padded10Bit, .wideWordsPerLine = 1376},
    }};

inline constexpr FrameBufferFormatFacts kUnnamedFormat{};

}  // namespace frame_buffer_format_rows
#pragma GCC diagnostic pop

// The row of a format; a blank row (no name, YCbCr, no raster) for an unnamed value.
constexpr const FrameBufferFormatFacts& FrameBufferFormatFactsOf(std::uint32_t format) {
  using namespace frame_buffer_format_rows;
  return format < kFrameBufferFormats.size() ? kFrameBufferFormats[format] : kUnnamedFormat;
}

// The formats the output engine and the test-pattern writer can fill (0, 1, 2 and 4).
constexpr bool IsWrittenFrameBufferFormat(std::uint32_t format) {
  return FrameBufferFormatFactsOf(format).written != WrittenPacking::None;
}

// The display name of a format; empty for a value without a name.
std::string_view FrameBufferFormatName(std::uint32_t format);
FrameBufferColourKind ColourKindOfFrameBufferFormat(std::uint32_t format);
