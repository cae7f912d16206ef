/*
 * Reads one channel's stored frame into a ComponentPicture at the 10-bit scale. It first checks
 * the format and that the frame covers the raster, then unpacks each active line, taking lines
 * from the far end when the card stores the frame bottom-up. For 4:2:2 YCbCr, the unpacker gives
 * one Cb and one Cr per pixel pair; these go to the even pixels and are interpolated onto the odd
 * ones. For RGB, the three planes and any alpha are unpacked directly, and 8-bit values are then
 * widened where the rules call for it.
 */
#include "frame_store_view.h"

#include <bit>
#include <cstring>
#include <vector>

#include "cardmodel/frame_buffer_formats.h"
#include "cpu_dispatch.h"

namespace orvik::outputpath {
namespace {

// The odd pixels' chroma, between their neighbours': the even ones hold the pairs' own.
void FillOddChroma(std::uint32_t width, std::uint16_t* cb, std::uint16_t* cr) {
  // Only odd x is written, so x - 1 and x + 1 are always stored samples. For example, Cb 500 and
  // 503 give (1003 + 1) / 2 = 502.
  for (std::uint32_t x = 1; x < width; x += 2) {
    if (x + 1 < width) {
      cb[x] = static_cast<std::uint16_t>((cb[x - 1] + cb[x + 1] + 1) / 2);
      cr[x] = static_cast<std::uint16_t>((cr[x - 1] + cr[x + 1] + 1) / 2);
    } else {
      // With an even width, the last pixel has no right neighbour and copies its left one. With
      // width 4, x = 3 takes x = 2's value.
      cb[x] = cb[x - 1];
      cr[x] = cr[x - 1];
    }
  }
}

// An 8-bit level the unpacker gave as n << 2, over the whole 10-bit range: 4n + n / 64.
void SpreadToFullRange(std::span<std::uint16_t> plane) {
  // On a value n << 2, OR-ing in its top two bits adds n / 64. For n = 255 this gives 1020 | 3 =
  // 1023; for n = 128 it gives 512 | 2 = 514.
  for (std::uint16_t& code : plane) code = static_cast<std::uint16_t>(code | code >> 8);
}

}  // namespace

bool IsReadableFrameBufferFormat(std::uint32_t format) {
  return IsWrittenFrameBufferFormat(format);
}

bool IsRgbFrameBufferFormat(std::uint32_t format) {
  return ColourKindOfFrameBufferFormat(format) == FrameBufferColourKind::RGB;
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
  // Rejects a raster with no active line, a zero width, a row needing more bytes than a stored
  // line holds, or a frame holding fewer whole lines than the raster. The subspan calls below
  // depend on these checks.
  if (shape.lines <= shape.firstActiveLine || shape.pixelsPerLine == 0 ||
      LayoutRowBytes(FrameBufferFormatFactsOf(format).layout, shape.pixelsPerLine) > lineBytes ||
      frame.size() / lineBytes < shape.lines) {
    failure = "the frame does not hold a picture of the raster";
    return false;
  }
  const std::uint32_t width = shape.pixelsPerLine;
  const std::uint32_t height = shape.lines - shape.firstActiveLine;
  const bool rgb = IsRgbFrameBufferFormat(format);
  picture.Resize(rgb ? ColourModel::Rgb : ColourModel::YCbCr, width, height);
  // Only four-component layouts keep an alpha plane. Clearing it otherwise stops a reused picture
  // from carrying a stale one.
  if (ComponentCount(FrameBufferFormatFactsOf(format).layout) == 4) {
    picture.alpha.resize(picture.PixelCount());
  } else {
    picture.alpha.clear();
  }
  const orvik::conversion::RowUnpacker unpack = orvik::conversion::ActiveRowUnpacker(format);
  const bool fourTwoTwo = !rgb;
  // Scratch space for one chroma sample per pixel pair, empty for RGB. A width of 1921 needs 961
  // pairs.
  std::vector<std::uint16_t> pairCb(fourTwoTwo ? (std::size_t{width} + 1) / 2 : 0);
  std::vector<std::uint16_t> pairCr(pairCb.size());
  for (std::uint32_t row = 0; row < height; ++row) {
    const std::uint32_t rasterLine = shape.firstActiveLine + row;
    const std::uint32_t storedLine = layout.bottomUp ? shape.lines - 1 - rasterLine : rasterLine;
    const std::span<const std::byte> line =
        frame.subspan(std::size_t{storedLine} * lineBytes, lineBytes);
    const std::size_t at = std::size_t{row} * width;
    const auto plane = [&](std::vector<std::uint16_t>& whole) {
      return std::span(whole).subspan(at, width);
    };
    if (fourTwoTwo) {
      // Luma goes straight into plane 0. Chroma goes to the pair buffers first, because planes 1
      // and 2 hold one value for every pixel.
      unpack(line, width, {{plane(picture.planes[0]), pairCb, pairCr, {}}});
      std::uint16_t* cb = picture.planes[1].data() + at;
      std::uint16_t* cr = picture.planes[2].data() + at;
      for (std::size_t pair = 0; pair < pairCb.size(); ++pair) {
        cb[2 * pair] = pairCb[pair];
        cr[2 * pair] = pairCr[pair];
      }
      FillOddChroma(width, cb, cr);
      continue;
    }
    // R, G, B (and alpha) planes.
    const std::span<std::uint16_t> alpha =
        picture.alpha.empty() ? std::span<std::uint16_t>{} : plane(picture.alpha);
    unpack(line, width,
           {{plane(picture.planes[0]), plane(picture.planes[1]), plane(picture.planes[2]), alpha}});
    // Only 8-bit layouts are widened. SMPTE-range RGB stays at 4n, while alpha is always widened;
    // for an empty alpha span this does nothing.
    if (FrameBufferFormatFactsOf(format).layout.bitDepth == 8) {
      if (rgbRange == RgbRange::Cgr) {
        for (std::size_t c = 0; c < 3; ++c) SpreadToFullRange(plane(picture.planes[c]));
      }
      SpreadToFullRange(alpha);
    }
  }
  return true;
}

}  // namespace orvik::outputpath
