#include "frame_store_view.h"

#include <bit>
#include <cstring>

namespace orvik::outputpath {
namespace {

constexpr std::uint32_t kFbf10BitYCbCr = 0;
constexpr std::uint32_t kFbf8BitYCbCr = 1;
constexpr std::uint32_t kFbf8BitBgra = 2;
constexpr std::uint32_t kFbf10BitRgb = 4;
constexpr std::uint32_t kField = 0x3FF;

std::size_t UsedBytes(std::uint32_t format, std::uint32_t pixels) {
  switch (format) {
    case kFbf10BitYCbCr:
      return (std::size_t{pixels} + 5) / 6 * 16;
    case kFbf8BitYCbCr:
      return (std::size_t{pixels} + 1) / 2 * 4;
    default:
      return std::size_t{pixels} * 4;
  }
}

// Cb0 Y0 Cr0 Y1 Cb2 ... of one line into full planes, chroma at the even pixels only.
void UnpackYCbCrLine(const std::byte* line, std::uint32_t format, std::uint32_t width,
                     std::uint16_t* y, std::uint16_t* cb, std::uint16_t* cr) {
  const std::size_t components = (std::size_t{width} + 1) / 2 * 4;
  const auto store = [&](std::size_t index, std::uint16_t value) {
    const std::size_t pair = index / 4;
    switch (index % 4) {
      case 0:
        cb[2 * pair] = value;
        break;
      case 1:
        y[2 * pair] = value;
        break;
      case 2:
        cr[2 * pair] = value;
        break;
      default:
        if (2 * pair + 1 < width) y[2 * pair + 1] = value;
        break;
    }
  };
  if (format == kFbf10BitYCbCr) {
    for (std::size_t index = 0, offset = 0; index < components; offset += 4) {
      const std::uint32_t word = LittleEndianWordAt(line + offset);
      for (std::uint32_t field = 0; field < 3 && index < components; ++field, ++index)
        store(index, static_cast<std::uint16_t>((word >> (10 * field)) & kField));
    }
  } else {
    for (std::size_t index = 0; index < components; ++index)
      store(index, static_cast<std::uint16_t>(std::to_integer<std::uint16_t>(line[index]) << 2));
  }
  // The odd pixels' chroma, between their neighbours'.
  for (std::uint32_t x = 1; x < width; x += 2) {
    if (x + 1 < width) {
      cb[x] = static_cast<std::uint16_t>((cb[x - 1] + cb[x + 1] + 1) / 2);
      cr[x] = static_cast<std::uint16_t>((cr[x - 1] + cr[x + 1] + 1) / 2);
    } else {
      cb[x] = cb[x - 1];
      cr[x] = cr[x - 1];
    }
  }
}

}  // namespace

bool IsReadableFrameBufferFormat(std::uint32_t format) {
  return format == kFbf10BitYCbCr || format == kFbf8BitYCbCr || format == kFbf8BitBgra ||
         format == kFbf10BitRgb;
}

bool IsRgbFrameBufferFormat(std::uint32_t format) {
  switch (format) {
    case 2:
    case 3:
    case 4:
    case 6:
    case 7:
    case 12:
    case 13:
    case 15:
    case 16:
    case 20:
    case 21:
    case 22:
      return true;
    default:
      return false;
  }
}

bool ReadFrameStore(std::span<const std::byte> frame, const FrameStoreLayout& layout,
                    RgbRange rgbRange, ComponentPicture& picture, std::string& failure) {
  const std::uint32_t format = layout.frameBufferFormat;
  if (!IsReadableFrameBufferFormat(format)) {
    failure =
        "the output path reads frame-buffer formats 0, 1, 2 and 4, not " + std::to_string(format);
    return false;
  }
  const RasterShape& shape = layout.shape;
  const std::size_t lineBytes = std::size_t{shape.wordsPerLine} * 4;
  if (shape.lines <= shape.firstActiveLine || shape.pixelsPerLine == 0 ||
      UsedBytes(format, shape.pixelsPerLine) > lineBytes ||
      frame.size() / lineBytes < shape.lines) {
    failure = "the frame does not hold a picture of the raster";
    return false;
  }
  const std::uint32_t width = shape.pixelsPerLine;
  const std::uint32_t height = shape.lines - shape.firstActiveLine;
  const bool rgb = IsRgbFrameBufferFormat(format);
  picture.Resize(rgb ? ColourModel::Rgb : ColourModel::YCbCr, width, height);
  if (format == kFbf8BitBgra) {
    picture.alpha.resize(picture.PixelCount());
  } else {
    picture.alpha.clear();
  }
  for (std::uint32_t row = 0; row < height; ++row) {
    const std::uint32_t rasterLine = shape.firstActiveLine + row;
    const std::uint32_t storedLine = layout.bottomUp ? shape.lines - 1 - rasterLine : rasterLine;
    const std::byte* line = frame.data() + storedLine * lineBytes;
    const std::size_t at = std::size_t{row} * width;
    std::uint16_t* c0 = picture.planes[0].data() + at;
    std::uint16_t* c1 = picture.planes[1].data() + at;
    std::uint16_t* c2 = picture.planes[2].data() + at;
    switch (format) {
      case kFbf10BitYCbCr:
      case kFbf8BitYCbCr:
        UnpackYCbCrLine(line, format, width, c0, c1, c2);
        break;
      case kFbf8BitBgra: {
        std::uint16_t* a = picture.alpha.data() + at;
        const std::uint16_t fill = rgbRange == RgbRange::Cgr ? 1 : 0;
        const auto level = [fill](std::byte value) {
          const auto n = std::to_integer<std::uint16_t>(value);
          return static_cast<std::uint16_t>(n << 2 | (n >> 6) * fill);
        };
        for (std::uint32_t x = 0; x < width; ++x) {
          const std::byte* pixel = line + std::size_t{x} * 4;
          c2[x] = level(pixel[0]);
          c1[x] = level(pixel[1]);
          c0[x] = level(pixel[2]);
          const auto alpha = std::to_integer<std::uint16_t>(pixel[3]);
          a[x] = static_cast<std::uint16_t>(alpha << 2 | alpha >> 6);
        }
        break;
      }
      default:  // 10-bit R, G, B: R in bits 0-9, G in 10-19, B in 20-29
        for (std::uint32_t x = 0; x < width; ++x) {
          const std::uint32_t word = LittleEndianWordAt(line + std::size_t{x} * 4);
          c0[x] = static_cast<std::uint16_t>(word & kField);
          c1[x] = static_cast<std::uint16_t>((word >> 10) & kField);
          c2[x] = static_cast<std::uint16_t>((word >> 20) & kField);
        }
        break;
    }
  }
  return true;
}

}  // namespace orvik::outputpath
