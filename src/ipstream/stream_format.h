// What a stream carries, as ST 2110-20 names it: the sampling, the picture size, the frame rate,
// whether it goes as fields, and how receivers read its code values. Every sample is 10 bits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace orvik::ipstream {

enum class StreamSampling { YCbCr422, YCbCr444, Rgb444 };

// "YCbCr-4:2:2", "YCbCr-4:4:4", "RGB": the fmtp's sampling names.
std::string_view SamplingName(StreamSampling sampling);

// The order in which a field's lines are taken from the picture: the first field (field bit 0)
// holds the top row of the picture, or the second row.
enum class ScanMode { Progressive, TopFieldFirst, BottomFieldFirst };

enum class Colorimetry { Bt601, Bt709 };
enum class SampleRange { Narrow, Full };

inline constexpr std::uint32_t kSampleBits = 10;

struct StreamFormat {
  StreamSampling sampling = StreamSampling::YCbCr422;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Frames a second as a fraction (30000/1001); fields go at twice that.
  std::uint32_t rateNumerator = 0;
  std::uint32_t rateDenominator = 1;
  ScanMode scan = ScanMode::Progressive;
  Colorimetry colorimetry = Colorimetry::Bt709;
  SampleRange range = SampleRange::Narrow;

  bool Interlaced() const noexcept { return scan != ScanMode::Progressive; }
  std::uint32_t FieldsPerFrame() const noexcept { return Interlaced() ? 2 : 1; }
  // The frame interval in nanoseconds (0 without a rate).
  std::int64_t FrameNanoseconds() const noexcept;
  friend bool operator==(const StreamFormat&, const StreamFormat&) = default;
};

// "1920x1080 YCbCr-4:2:2 10-bit 25p", "720x486 ... 29.97i".
std::string FormatText(const StreamFormat& format);

// RFC 4175's pixel group: the fewest pixels whose samples end on a byte boundary.
struct PixelGroup {
  std::uint32_t bytes;
  std::uint32_t pixels;
};
// 4:2:2 at 10 bits: Cb Y0 Cr Y1 in 5 bytes; 4:4:4: four pixels of three samples in 15 bytes.
constexpr PixelGroup PixelGroupOf(StreamSampling sampling) {
  return sampling == StreamSampling::YCbCr422 ? PixelGroup{5, 2} : PixelGroup{15, 4};
}

// A picture to send: three planes of 10-bit code values, top row first. YCbCr: Y, Cb, Cr; RGB:
// R, G, B. With 4:2:2, planes 1 and 2 hold `chromaWidth` samples a row, co-sited with the even
// pixels; with 4:4:4 every plane holds `width` a row.
struct PictureView {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t chromaWidth = 0;
  std::array<std::span<const std::uint16_t>, 3> planes;
};

// Empty when the picture has the planes the format needs; else what is wrong.
std::string PictureProblem(const StreamFormat& format, const PictureView& picture);

}  // namespace orvik::ipstream
