// What a monitor on a channel's output shows: the active picture of a frame, as the card stores
// it, turned into 8-bit R, G, B pixels.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "card/raster_geometry.h"
#include "cardmodel/colour_matrix.h"

namespace orvik::cli {

// The YCbCr matrix of the video standard, from the card's colour-matrix table.
using colour::MatrixOfStandard;
using colour::YCbCrMatrix;

// The luma weights of red, green and blue, as the table's doubles.
using colour::LumaWeights;
using colour::LumaWeightsOf;

// Studio-range 10-bit Y (64-940), Cb and Cr (64-960, 512 neutral) to 8-bit R, G, B, rounded to
// nearest and clamped to 0-255.
std::array<std::uint8_t, 3> StudioYCbCrToRgb(std::uint32_t y, std::uint32_t cb, std::uint32_t cr,
                                             YCbCrMatrix matrix);

// The frame-buffer formats a monitor picture can be made from: 0 (10-bit YCbCr 4:2:2),
// 1 (8-bit Cb, Y, Cr, Y bytes), 2 (8-bit B, G, R, A bytes), 4 (10-bit R, G, B words).
bool IsMonitorFrameBufferFormat(std::uint32_t format);

// Bytes of a line that `pixels` pixels occupy in a monitor format (4:2:2 counts whole pairs).
std::size_t UsedLineBytes(std::uint32_t format, std::uint32_t pixels);

// Rows of `width` R, G, B byte triples, top row first.
struct MonitorPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgb;
};

// The 32-bit word at `offset`, stored little-endian as the card stores its words. Inline: the
// decoder and the scopes read millions of them a frame.
inline std::uint32_t LittleEndianWord(std::span<const std::byte> bytes, std::size_t offset) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint32_t word;
    std::memcpy(&word, bytes.data() + offset, sizeof word);
    return word;
  } else {
    return std::to_integer<std::uint32_t>(bytes[offset]) |
           std::to_integer<std::uint32_t>(bytes[offset + 1]) << 8 |
           std::to_integer<std::uint32_t>(bytes[offset + 2]) << 16 |
           std::to_integer<std::uint32_t>(bytes[offset + 3]) << 24;
  }
}

// The Y, Cb and Cr code values (10-bit scale) of the first `components.size()` components of a
// 4:2:2 line in format 0 or 1, in the order they are stored: Cb0, Y0, Cr0, Y1, Cb2, ...
void UnpackComponents(std::span<const std::byte> line, std::uint32_t format,
                      std::span<std::uint16_t> components);

// Calls visit(x, cb, y0, cr, y1, second) for each pixel pair of the first `pixels` pixels of a
// 4:2:2 line in format 0 or 1, left to right, with the code values UnpackComponents gives; x is
// the pair's left pixel, and `second` is false for a last pair that holds only that one pixel.
// The line must hold UsedLineBytes(format, pixels) bytes. Read straight from the stored words,
// without a components line in between: the decoder and the scopes each walk every pair of a
// frame, and an inlined visitor costs no call.
template <class PairVisitor>
void ForEachYCbCrPair(std::span<const std::byte> line, std::uint32_t format, std::uint32_t pixels,
                      PairVisitor&& visit);

// Which raster lines a monitor shows: the lines before the first active line carry VANC and are
// not picture; every line from there on is, all 486 of a 525-line raster included, since the
// output carries every one of them.
struct PictureLines {
  std::uint32_t first = 0;
  std::uint32_t count = 0;
};
PictureLines PictureLinesOf(const RasterShape& shape);

// The picture of a frame in `frameBufferFormat` with the raster `shape` of `standard`. Empty when
// the format is not one of IsMonitorFrameBufferFormat, the shape is empty or the frame holds fewer
// than lines × words per line words.
std::optional<MonitorPicture> DecodeMonitorPicture(std::span<const std::byte> frame,
                                                   std::uint32_t standard,
                                                   std::uint32_t frameBufferFormat,
                                                   const RasterShape& shape);
// The same into `picture`, whose storage is reused: a monitor decodes frame after frame. False,
// with `picture` unchanged, where DecodeMonitorPicture gives nothing.
bool DecodeMonitorPictureInto(std::span<const std::byte> frame, std::uint32_t standard,
                              std::uint32_t frameBufferFormat, const RasterShape& shape,
                              MonitorPicture& picture);

// The pixels at `columns` (each below the line's pixel count) of one picture line in a monitor
// format, as R, G, B byte triples at `rgb`, each exactly the pixel the full decode makes: a grid
// cell shows every n-th pixel of every n-th line and decodes nothing else. A 4:2:2 pixel takes
// its own Y and its pair's Cb and Cr. The line must hold the used bytes of its pixels.
void DecodeLinePixelsAt(std::span<const std::byte> line, std::uint32_t standard,
                        std::uint32_t frameBufferFormat, std::span<const std::uint32_t> columns,
                        std::uint8_t* rgb);

// Takes the code values of each 4:2:2 line a decode reads, so that the scopes measure a frame in
// the pass that decodes it, reading each line once.
class LineCodesSink {
 public:
  virtual ~LineCodesSink() = default;
  // Where the next line's Y codes (one a pixel) and its pairs' vectorscope cells,
  // (cr / 4) × 256 + cb / 4, go.
  virtual std::uint16_t* LineLuma() = 0;
  virtual std::uint16_t* LineChromaCells() = 0;
  // The line is decoded: the codes of its first `unpacked` pixels (whole pairs) are in that
  // storage, and the rest of the line the sink reads itself.
  virtual void EndLine(std::span<const std::byte> line, std::uint32_t unpacked) = 0;
};
// DecodeMonitorPictureInto, handing each line's codes to `codes` too. Formats 0 and 1 only: false,
// and nothing done, for any other.
bool DecodeMonitorPictureInto(std::span<const std::byte> frame, std::uint32_t standard,
                              std::uint32_t frameBufferFormat, const RasterShape& shape,
                              MonitorPicture& picture, LineCodesSink& codes);

template <class PairVisitor>
void ForEachYCbCrPair(std::span<const std::byte> line, std::uint32_t format, std::uint32_t pixels,
                      PairVisitor&& visit) {
  constexpr std::uint32_t kFormat10BitYCbCr = 0;
  constexpr std::uint32_t kField = 0x3FF;
  std::uint32_t x = 0;
  if (format == kFormat10BitYCbCr) {
    // Three 10-bit fields a word (bits 0-9, 10-19, 20-29), so four words hold three pairs:
    // Cb0 Y0 Cr0 | Y1 Cb2 Y2 | Cr2 Y3 Cb4 | Y4 Cr4 Y5.
    std::size_t offset = 0;
    for (; x + 6 <= pixels; x += 6, offset += 16) {
      const std::uint32_t w0 = LittleEndianWord(line, offset);
      const std::uint32_t w1 = LittleEndianWord(line, offset + 4);
      const std::uint32_t w2 = LittleEndianWord(line, offset + 8);
      const std::uint32_t w3 = LittleEndianWord(line, offset + 12);
      visit(x, w0 & kField, (w0 >> 10) & kField, (w0 >> 20) & kField, w1 & kField, true);
      visit(x + 2, (w1 >> 10) & kField, (w1 >> 20) & kField, w2 & kField, (w2 >> 10) & kField,
            true);
      visit(x + 4, (w2 >> 20) & kField, w3 & kField, (w3 >> 10) & kField, (w3 >> 20) & kField,
            true);
    }
    if (x == pixels) return;
    // The last one or two pairs, from a word group the line may not fill.
    std::array<std::uint16_t, 12> rest{};
    const std::size_t restComponents = (std::size_t{pixels - x} + 1) / 2 * 4;
    UnpackComponents(line.subspan(offset), format, std::span(rest).first(restComponents));
    for (std::size_t pair = 0; pair < restComponents; pair += 4, x += 2) {
      visit(x, std::uint32_t{rest[pair]}, std::uint32_t{rest[pair + 1]},
            std::uint32_t{rest[pair + 2]}, std::uint32_t{rest[pair + 3]}, x + 1 < pixels);
    }
    return;
  }
  // Cb, Y, Cr, Y bytes, on the 10-bit scale.
  const auto code = [&line](std::size_t at) {
    return std::to_integer<std::uint32_t>(line[at]) << 2;
  };
  for (std::size_t offset = 0; x < pixels; x += 2, offset += 4) {
    visit(x, code(offset), code(offset + 1), code(offset + 2), code(offset + 3), x + 1 < pixels);
  }
}

}  // namespace orvik::cli
