#include "cardmodel/frame_buffer_formats.h"

#include <array>

// A row names only the columns that differ from their defaults; GCC warns about the rest
// even though designated initializers give them their default member initializers.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using K = FrameBufferColourKind;
using L = LineWords;
using W = WrittenPacking;

// Slot counts of the formats of more than 4 bytes a pixel on the quad-geometry boards.
constexpr QuadBoardSlots kFourBytesAPixel{1, 2, 4, 8};
constexpr QuadBoardSlots kDeepRgb{2, 2, 8, 8};
constexpr QuadBoardSlots kSixteenBitArgb{2, 4, 4, 4};

constexpr std::array<FrameBufferFormatFacts, kNamedFrameBufferFormats> kFrameBufferFormats = {{
    {.name = "10 Bit YCbCr",
     .lineWords = L::Padded10Bit,
     .wideWordsPerLine = 1376,
     .written = W::Yuv10},
    {.name = "8 Bit YCbCr - UYVY",
     .lineWords = L::PerPixel,
     .wordsPerPixel = {1, 2},
     .wideWordsPerLine = 1024,
     .written = W::Uyvy8},
    {.name = "8 Bit ARGB",
     .colourKind = K::RGB,
     .lineWords = L::PerPixel,
     .wordsPerPixel = {1, 1},
     .shortVanc1080 = true,
     .wideWordsPerLine = 2048,
     .quadBoardSlots = kFourBytesAPixel,
     .written = W::Bgra8},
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
     .written = W::Rgb10},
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

constexpr FrameBufferFormatFacts kUnnamedFormat{};

}  // namespace

const FrameBufferFormatFacts& FrameBufferFormatFactsOf(std::uint32_t format) {
  return format < kFrameBufferFormats.size() ? kFrameBufferFormats[format] : kUnnamedFormat;
}

std::string_view FrameBufferFormatName(std::uint32_t format) {
  return FrameBufferFormatFactsOf(format).name;
}

FrameBufferColourKind ColourKindOfFrameBufferFormat(std::uint32_t format) {
  return FrameBufferFormatFactsOf(format).colourKind;
}

bool IsWrittenFrameBufferFormat(std::uint32_t format) {
  return FrameBufferFormatFactsOf(format).written != WrittenPacking::None;
}
