// What a monitor on a channel's output shows: the active picture of a frame, as the card stores
// it, turned into 8-bit R, G, B pixels.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "card/raster_geometry.h"

namespace orvik::cli {

// The YCbCr matrix of the video standard: the 525- and 625-line standards use BT.601, every
// other standard BT.709.
enum class YCbCrMatrix { Bt601, Bt709 };
YCbCrMatrix MatrixOfStandard(std::uint32_t standard);

// The luma weights of red and blue; green takes the rest.
struct LumaWeights {
  double red;
  double blue;
};
LumaWeights LumaWeightsOf(YCbCrMatrix matrix);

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

// The 32-bit word at `offset`, stored little-endian as the card stores its words.
std::uint32_t LittleEndianWord(std::span<const std::byte> bytes, std::size_t offset);

// The Y, Cb and Cr code values (10-bit scale) of the first `components.size()` components of a
// 4:2:2 line in format 0 or 1, in the order they are stored: Cb0, Y0, Cr0, Y1, Cb2, ...
void UnpackComponents(std::span<const std::byte> line, std::uint32_t format,
                      std::span<std::uint16_t> components);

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

}  // namespace orvik::cli
