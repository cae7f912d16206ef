// Image files in: whatever OpenImageIO reads (PNG, TGA, TIFF, EXR, DPX, JPEG, ...), converted to
// 8 bits a channel and laid into a host image as B, G, R, A. Grey images fill all three colours;
// images without alpha are opaque.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "hostsdk/image.h"

namespace orvik::host {

struct ImageFileSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// The most pixels an image may claim unless the user says otherwise: 8192 x 8192, twice the side of
// the largest picture any video format here carries (8K is 7680 x 4320), so no real frame is near
// it, while a file that merely claims 32767 x 32767 is refused before its 4 GB are allocated. At
// the limit the read takes at most 512 MB (four 8-bit channels, then the host image).
inline constexpr std::uint64_t kDefaultMaxPixels = 8192ull * 8192ull;

// Only a regular file is opened (a FIFO or a device would hold the reader), and only its header is
// read before the size is checked against `maxPixels` and the host's limits.

// The size of the file's first image; nullopt with the reason in `error` when it cannot be read or
// is larger than a host image can be.
std::optional<ImageFileSize> ProbeImageFile(const std::string& path, std::string& error,
                                            std::uint64_t maxPixels = kDefaultMaxPixels);

// The file's first image; nullopt with the reason in `error`, also when the file ends before its
// pixels do or a part of it cannot be decoded.
std::optional<hostsdk::Image> ReadImageFile(const std::string& path, std::string& error,
                                            std::uint64_t maxPixels = kDefaultMaxPixels);

// The frame rate the file's header carries (an OpenEXR file's FramesPerSecond, a DPX file's
// frame rate), as the renderer wrote it; nullopt when it carries none, or none that is a rate.
std::optional<double> ImageFileFrameRate(const std::string& path);

}  // namespace orvik::host
