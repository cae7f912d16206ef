// Frame conversion: the steps that turn a host image (packed 8-bit B, G, R) into a frame in one of
// the card's frame-buffer formats: row reversal, bilinear scaling, the red/blue swap and the four
// packers.
//
// Images are packed 3-byte pixels; `pitch` is the byte distance between rows. Packers write row r
// of the picture at staging byte `offset` + r * `rowBytes` and leave every other byte of the
// staging frame as it was. Every function checks its geometry against the spans first and answers
// kConversionFailed (-2), touching nothing, when a size is zero or negative, a pitch is shorter
// than the row it holds, a byte count does not fit in 32 bits, or a span is too small.
#pragma once

#include <cstdint>
#include <span>

inline constexpr std::int32_t kConversionOk = 0;
inline constexpr std::int32_t kConversionFailed = -2;

// Exchanges row i with row height - 1 - i for i < height / 2; the middle row of an odd height
// stays. `rowBytes` bytes of each row are exchanged; `width` is only checked. Needs no memory of
// its own.
std::int32_t ReverseRows(std::span<std::uint8_t> image, std::int32_t width, std::int32_t height,
                         std::int32_t rowBytes);

// Bilinear scaling of a 3-channel 8-bit image from sourceWidth x sourceHeight to
// destinationWidth x destinationHeight, each axis by its own factor (the aspect ratio is not kept).
// Pixel-centre sampling with clamped edges; equal sizes copy the source unchanged. Sizes up to
// 65535.
std::int32_t ScaleImage(std::span<std::uint8_t> destination, std::int32_t destinationPitch,
                        std::int32_t destinationWidth, std::int32_t destinationHeight,
                        std::span<const std::uint8_t> source, std::int32_t sourcePitch,
                        std::int32_t sourceWidth, std::int32_t sourceHeight);

// Exchanges the first and third byte of every pixel in place: B, G, R becomes R, G, B.
std::int32_t SwapRedBlue(std::span<std::uint8_t> image, std::int32_t pitch, std::int32_t width,
                         std::int32_t height);

// Packers from R, G, B pixels into the frame-buffer formats the system writes.
// Format 0, "v219": 10-bit CbYCr 4:2:2, whole groups of 6 pixels in 4 words; pixels after the last
// whole group of a row are not written.
std::int32_t PackYuv10(std::span<std::uint8_t> staging, std::uint32_t offset, std::int32_t rowBytes,
                       std::span<const std::uint8_t> image, std::int32_t pitch, std::int32_t width,
                       std::int32_t height);
// Format 1, "2vuy": 8-bit Cb, Y0, Cr, Y1 per pixel pair (BT.601 studio range, filtered chroma).
std::int32_t PackUyvy8(std::span<std::uint8_t> staging, std::uint32_t offset, std::int32_t rowBytes,
                       std::span<const std::uint8_t> image, std::int32_t pitch, std::int32_t width,
                       std::int32_t height);
// Format 2, "bgrA": B, G, R, 255.
std::int32_t PackBgra8(std::span<std::uint8_t> staging, std::uint32_t offset, std::int32_t rowBytes,
                       std::span<const std::uint8_t> image, std::int32_t pitch, std::int32_t width,
                       std::int32_t height);
// Format 4, "10RG": one word per pixel, 0xC0000000 | B << 22 | G << 12 | R << 2.
std::int32_t PackRgb10(std::span<std::uint8_t> staging, std::uint32_t offset, std::int32_t rowBytes,
                       std::span<const std::uint8_t> image, std::int32_t pitch, std::int32_t width,
                       std::int32_t height);

// Where a converted host image lands in a staging frame of the card's layout.
struct StagingLayout {
  std::uint32_t frameBufferFormat = 0;  // 0, 1, 2 or 4
  std::uint32_t offset = 0;             // byte of the active picture's first row
  std::uint32_t rowBytes = 0;           // bytes from the start of one row to the next
  std::uint32_t width = 0;              // active picture in pixels
  std::uint32_t height = 0;             // active picture in rows
};

// The whole conversion of a host image (packed B, G, R, `pitch` bytes a row) into `staging`: the
// rows taken last to first when `reverseRows`, scaled bilinearly to the active picture when the
// sizes differ (each axis by its own factor), packed from B, G, R straight into the format, and
// every byte of `staging` no packed pixel covers (before the picture, after each row's packed
// bytes, after the picture) set to 0. The frame is complete whatever the buffer held before, so one
// staging buffer serves frame after frame without being cleared; its bytes are those of reversing,
// scaling, swapping and packing into a zero-filled frame. The host image is only read.
// kConversionFailed, touching nothing, for bad geometry, a format other than 0, 1, 2 or 4, a scaled
// size beyond kMaxScaleDimension, or no memory for the scaler's rows.
std::int32_t ConvertHostImage(std::span<std::uint8_t> staging, const StagingLayout& layout,
                              std::span<const std::uint8_t> image, std::int32_t pitch,
                              std::int32_t width, std::int32_t height, bool reverseRows);

// The 8-bit pixel layouts a whole conversion takes: the host's B, G, R, and the R, G, B and
// B, G, R, A (alpha ignored) that other sources hand.
enum class SourcePixels { Bgr8, Rgb8, Bgra8 };

// Bytes one pixel of `pixels` takes in a source image.
constexpr std::uint32_t SourcePixelBytes(SourcePixels pixels) {
  return pixels == SourcePixels::Bgra8 ? 4 : 3;
}

// An image to convert: `pitch` bytes from the start of one stored row to the next.
struct SourceImage {
  std::span<const std::uint8_t> bytes;
  std::int32_t pitch = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  SourcePixels pixels = SourcePixels::Bgr8;
};

// ConvertHostImage for a source of any of the layouts above, with the same staging bytes as
// converting the same picture handed as B, G, R. An R, G, B image is packed as it comes (the
// scaler treats the channels alike); a B, G, R, A image is first copied to B, G, R rows of its own,
// so it needs memory for one image of 3-byte pixels (kConversionFailed, touching nothing, without).
std::int32_t ConvertImage(std::span<std::uint8_t> staging, const StagingLayout& layout,
                          const SourceImage& image, bool reverseRows);
