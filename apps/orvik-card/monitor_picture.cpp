#include "monitor_picture.h"

#include <algorithm>
#include <cmath>

namespace orvik::cli {
namespace {

constexpr std::uint32_t kFormat10BitYCbCr = 0;
constexpr std::uint32_t kFormat8BitYCbCr = 1;
constexpr std::uint32_t kFormat8BitBgra = 2;
constexpr std::uint32_t kFormat10BitRgb = 4;

constexpr std::uint32_t k525LineStandard = 2;
constexpr std::uint32_t k625LineStandard = 3;

// Studio range of 10-bit video: black 64, white 940; chroma 512 ± 448.
constexpr double kLumaBlack = 64.0;
constexpr double kLumaSpan = 876.0;
constexpr double kChromaZero = 512.0;
constexpr double kChromaSpan = 896.0;

// The luma weights of red and blue; green takes the rest.
struct LumaWeights {
  double red;
  double blue;
};
constexpr LumaWeights kBt601Weights{0.299, 0.114};
constexpr LumaWeights kBt709Weights{0.2126, 0.0722};

std::uint8_t ToByte(double unit) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(unit * 255.0), 0L, 255L));
}

std::uint32_t LittleEndianWord(std::span<const std::byte> bytes, std::size_t offset) {
  return std::to_integer<std::uint32_t>(bytes[offset]) |
         std::to_integer<std::uint32_t>(bytes[offset + 1]) << 8 |
         std::to_integer<std::uint32_t>(bytes[offset + 2]) << 16 |
         std::to_integer<std::uint32_t>(bytes[offset + 3]) << 24;
}

// Both 4:2:2 formats store one stream of components Cb0, Y0, Cr0, Y1, Cb2, Y2, ...: format 0 as
// 10-bit fields three to a word (bits 0-9, 10-19, 20-29), format 1 as bytes.
std::uint32_t Component(std::span<const std::byte> line, std::uint32_t format, std::size_t index) {
  if (format == kFormat10BitYCbCr) {
    const std::uint32_t word = LittleEndianWord(line, index / 3 * 4);
    return (word >> (index % 3 * 10)) & 0x3FF;
  }
  return std::to_integer<std::uint32_t>(line[index]) << 2;
}

// Bytes of a line that the picture's pixels occupy (4:2:2 counts whole pairs).
std::size_t UsedLineBytes(std::uint32_t format, std::uint32_t pixels) {
  const std::size_t components = (std::size_t{pixels} + 1) / 2 * 4;
  switch (format) {
    case kFormat10BitYCbCr: return (components + 2) / 3 * 4;
    case kFormat8BitYCbCr: return components;
    default: return 4 * std::size_t{pixels};
  }
}

// The pixels of one 4:2:2 line; both pixels of a pair take the pair's Cb and Cr.
void DecodeYCbCrLine(std::span<const std::byte> line, std::uint32_t format, YCbCrMatrix matrix,
                     std::span<std::uint8_t> rgb) {
  for (std::size_t x = 0; x < rgb.size() / 3; ++x) {
    const std::size_t pair = x / 2 * 4;
    const std::uint32_t y = Component(line, format, pair + 1 + (x % 2) * 2);
    const std::array<std::uint8_t, 3> pixel = StudioYCbCrToRgb(
        y, Component(line, format, pair), Component(line, format, pair + 2), matrix);
    std::copy(pixel.begin(), pixel.end(), rgb.begin() + static_cast<std::ptrdiff_t>(3 * x));
  }
}

// 8-bit B, G, R, A bytes: the alpha is not shown.
void DecodeBgraLine(std::span<const std::byte> line, std::span<std::uint8_t> rgb) {
  for (std::size_t x = 0; x < rgb.size() / 3; ++x) {
    rgb[3 * x] = std::to_integer<std::uint8_t>(line[4 * x + 2]);
    rgb[3 * x + 1] = std::to_integer<std::uint8_t>(line[4 * x + 1]);
    rgb[3 * x + 2] = std::to_integer<std::uint8_t>(line[4 * x]);
  }
}

// One word a pixel: R in bits 0-9, G in 10-19, B in 20-29; the two low bits of each are below
// what 8 bits show.
void DecodeRgb10Line(std::span<const std::byte> line, std::span<std::uint8_t> rgb) {
  for (std::size_t x = 0; x < rgb.size() / 3; ++x) {
    const std::uint32_t word = LittleEndianWord(line, 4 * x);
    rgb[3 * x] = static_cast<std::uint8_t>((word & 0x3FF) >> 2);
    rgb[3 * x + 1] = static_cast<std::uint8_t>(((word >> 10) & 0x3FF) >> 2);
    rgb[3 * x + 2] = static_cast<std::uint8_t>(((word >> 20) & 0x3FF) >> 2);
  }
}

}  // namespace

YCbCrMatrix MatrixOfStandard(std::uint32_t standard) {
  return standard == k525LineStandard || standard == k625LineStandard ? YCbCrMatrix::Bt601
                                                                      : YCbCrMatrix::Bt709;
}

std::array<std::uint8_t, 3> StudioYCbCrToRgb(std::uint32_t y, std::uint32_t cb, std::uint32_t cr,
                                             YCbCrMatrix matrix) {
  const LumaWeights k = matrix == YCbCrMatrix::Bt601 ? kBt601Weights : kBt709Weights;
  const double luma = (static_cast<double>(y) - kLumaBlack) / kLumaSpan;
  const double pb = (static_cast<double>(cb) - kChromaZero) / kChromaSpan;
  const double pr = (static_cast<double>(cr) - kChromaZero) / kChromaSpan;
  const double red = luma + 2.0 * (1.0 - k.red) * pr;
  const double blue = luma + 2.0 * (1.0 - k.blue) * pb;
  const double green = (luma - k.red * red - k.blue * blue) / (1.0 - k.red - k.blue);
  return {ToByte(red), ToByte(green), ToByte(blue)};
}

bool IsMonitorFrameBufferFormat(std::uint32_t format) {
  return format == kFormat10BitYCbCr || format == kFormat8BitYCbCr || format == kFormat8BitBgra ||
         format == kFormat10BitRgb;
}

PictureLines PictureLinesOf(const RasterShape& shape) {
  if (shape.lines <= shape.firstActiveLine) return {};
  return {shape.firstActiveLine, shape.lines - shape.firstActiveLine};
}

std::optional<MonitorPicture> DecodeMonitorPicture(std::span<const std::byte> frame,
                                                   std::uint32_t standard,
                                                   std::uint32_t frameBufferFormat,
                                                   const RasterShape& shape) {
  if (!IsMonitorFrameBufferFormat(frameBufferFormat)) return std::nullopt;
  const std::size_t lineBytes = std::size_t{shape.wordsPerLine} * 4;
  const PictureLines lines = PictureLinesOf(shape);
  if (lines.count == 0 || shape.pixelsPerLine == 0 || lineBytes == 0 ||
      UsedLineBytes(frameBufferFormat, shape.pixelsPerLine) > lineBytes ||
      frame.size() / lineBytes < shape.lines) {
    return std::nullopt;
  }

  MonitorPicture picture;
  picture.width = shape.pixelsPerLine;
  picture.height = lines.count;
  const std::size_t rowBytes = std::size_t{picture.width} * 3;
  picture.rgb.resize(rowBytes * picture.height);
  const YCbCrMatrix matrix = MatrixOfStandard(standard);
  for (std::uint32_t row = 0; row < picture.height; ++row) {
    const std::span<const std::byte> line =
        frame.subspan((std::size_t{lines.first} + row) * lineBytes, lineBytes);
    const std::span<std::uint8_t> rgb = std::span(picture.rgb).subspan(row * rowBytes, rowBytes);
    switch (frameBufferFormat) {
      case kFormat8BitBgra: DecodeBgraLine(line, rgb); break;
      case kFormat10BitRgb: DecodeRgb10Line(line, rgb); break;
      default: DecodeYCbCrLine(line, frameBufferFormat, matrix, rgb); break;
    }
  }
  return picture;
}

}  // namespace orvik::cli
