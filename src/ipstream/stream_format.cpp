/*
 * Helpers around StreamFormat: the fmtp sampling names, the frame interval, a readable one-line
 * description, and the check that a picture fits a format before it is packed.
 */
#include "stream_format.h"

#include <cstdio>

namespace orvik::ipstream {

std::string_view SamplingName(StreamSampling sampling) {
  switch (sampling) {
    case StreamSampling::YCbCr422:
      return "YCbCr-4:2:2";
    case StreamSampling::YCbCr444:
      return "YCbCr-4:4:4";
    case StreamSampling::Rgb444:
      return "RGB";
  }
  // Reached only when the value is none of the three enumerators.
  return "RGB";
}

std::int64_t StreamFormat::FrameNanoseconds() const noexcept {
  if (rateNumerator == 0) return 0;
  // Integer division truncates. Example: 30000/1001 gives 1001000000000 / 30000 = 33366666 ns.
  return static_cast<std::int64_t>(1'000'000'000LL * rateDenominator / rateNumerator);
}

std::string FormatText(const StreamFormat& format) {
  char rate[32];
  const double fps =
      format.rateDenominator == 0 ? 0.0 : double(format.rateNumerator) / format.rateDenominator;
  // Whole rates print as integers; others print with two decimals, so 30000/1001 gives "29.97".
  if (format.rateDenominator != 0 && format.rateNumerator % format.rateDenominator == 0) {
    std::snprintf(rate, sizeof rate, "%u", format.rateNumerator / format.rateDenominator);
  } else {
    std::snprintf(rate, sizeof rate, "%.2f", fps);
  }
  return std::to_string(format.width) + "x" + std::to_string(format.height) + " " +
         std::string(SamplingName(format.sampling)) + " 10-bit " + rate +
         (format.Interlaced() ? "i" : "p");
}

// The checks run in order (size, whole groups, even rows, chroma width, plane lengths), and the
// first that fails is reported. An empty answer means the picture can be packed.
std::string PictureProblem(const StreamFormat& format, const PictureView& picture) {
  if (picture.width != format.width || picture.height != format.height)
    return "the picture is " + std::to_string(picture.width) + "x" +
           std::to_string(picture.height) + ", the stream " + std::to_string(format.width) + "x" +
           std::to_string(format.height);
  const PixelGroup group = PixelGroupOf(format.sampling);
  if (format.width == 0 || format.height == 0 || format.width % group.pixels != 0)
    return "a row of " + std::to_string(format.width) + " pixels is no whole number of " +
           std::to_string(group.pixels) + "-pixel groups";
  if (format.Interlaced() && format.height % 2 != 0)
    return "an interlaced picture needs an even number of rows";
  const std::size_t luma = std::size_t{format.width} * format.height;
  // 4:2:2 chroma is half the width. The group check above has already made the width even.
  const std::uint32_t chromaWidth =
      format.sampling == StreamSampling::YCbCr422 ? format.width / 2 : format.width;
  if (picture.chromaWidth != chromaWidth) return "the chroma planes are not the sampling's width";
  const std::size_t chroma = std::size_t{chromaWidth} * format.height;
  // Planes may be longer than needed; only a plane that is too short is rejected.
  if (picture.planes[0].size() < luma || picture.planes[1].size() < chroma ||
      picture.planes[2].size() < chroma)
    return "a plane holds fewer samples than the picture has";
  return {};
}

}  // namespace orvik::ipstream
