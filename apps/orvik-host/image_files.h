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

// The size of the file's first image; nullopt with the reason in `error` when it cannot be read or
// is larger than a host image can be.
std::optional<ImageFileSize> ProbeImageFile(const std::string& path, std::string& error);

// The file's first image; nullopt with the reason in `error`.
std::optional<hostsdk::Image> ReadImageFile(const std::string& path, std::string& error);

}  // namespace orvik::host
