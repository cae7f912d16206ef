#include "image_files.h"

#include <OpenImageIO/imageio.h>

#include <cstddef>
#include <vector>

namespace orvik::host {
namespace {

namespace OIIO = OIIO_NAMESPACE;

bool SizeFits(const OIIO::ImageSpec& layout, std::string& error) {
  if (layout.width <= 0 || layout.height <= 0 || layout.width > hostsdk::Image::kMaxSide ||
      layout.height > hostsdk::Image::kMaxSide || layout.nchannels <= 0) {
    error = "its size " + std::to_string(layout.width) + " x " + std::to_string(layout.height) +
            " is not one the host can show (1 to " + std::to_string(hostsdk::Image::kMaxSide) +
            " pixels a side)";
    return false;
  }
  return true;
}

std::string OpenError() {
  std::string reason = OIIO::geterror();
  return reason.empty() ? "not a readable image file" : reason;
}

}  // namespace

std::optional<ImageFileSize> ProbeImageFile(const std::string& path, std::string& error) {
  auto input = OIIO::ImageInput::open(path);
  if (!input) {
    error = OpenError();
    return std::nullopt;
  }
  const OIIO::ImageSpec layout = input->spec_dimensions(0);
  input->close();
  if (!SizeFits(layout, error)) return std::nullopt;
  return ImageFileSize{layout.width, layout.height};
}

std::optional<hostsdk::Image> ReadImageFile(const std::string& path, std::string& error) {
  auto input = OIIO::ImageInput::open(path);
  if (!input) {
    error = OpenError();
    return std::nullopt;
  }
  const OIIO::ImageSpec layout = input->spec_dimensions(0);
  if (!SizeFits(layout, error)) return std::nullopt;

  const auto channels = static_cast<std::size_t>(layout.nchannels);
  const auto width = static_cast<std::size_t>(layout.width);
  std::vector<std::uint8_t> pixels(width * static_cast<std::size_t>(layout.height) * channels);
  if (!input->read_image(0, 0, 0, layout.nchannels, OIIO::TypeDesc::UINT8, pixels.data())) {
    error = input->geterror();
    if (error.empty()) error = "its pixels cannot be read";
    return std::nullopt;
  }
  input->close();

  // Channel order in the file is R, G, B, A (or one grey channel, or grey and alpha).
  const bool grey = channels < 3;
  const std::size_t alphaChannel = grey ? 1 : 3;
  hostsdk::Image image(layout.width, layout.height);
  for (std::int32_t y = 0; y < layout.height; ++y) {
    auto row = image.Row(y);
    const std::uint8_t* source = pixels.data() + static_cast<std::size_t>(y) * width * channels;
    for (std::size_t x = 0; x < width; ++x, source += channels) {
      const std::uint8_t red = source[0];
      const std::uint8_t green = grey ? source[0] : source[1];
      const std::uint8_t blue = grey ? source[0] : source[2];
      const std::uint8_t alpha = channels > alphaChannel ? source[alphaChannel] : 255;
      row[x * 4] = blue;
      row[x * 4 + 1] = green;
      row[x * 4 + 2] = red;
      row[x * 4 + 3] = alpha;
    }
  }
  return image;
}

}  // namespace orvik::host
