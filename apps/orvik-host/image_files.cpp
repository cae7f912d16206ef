#include "image_files.h"

#include <OpenImageIO/imageio.h>

#include <cstddef>
#include <vector>

namespace orvik::host {
namespace {

namespace OIIO = OIIO_NAMESPACE;

bool SizeFits(const OIIO::ImageSpec& spec, std::string& error) {
  if (spec.width <= 0 || spec.height <= 0 || spec.width > hostsdk::Image::kMaxSide ||
      spec.height > hostsdk::Image::kMaxSide || spec.nchannels <= 0) {
    error = "its size " + std::to_string(spec.width) + " x " + std::to_string(spec.height) +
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
  const OIIO::ImageSpec spec = input->spec();
  input->close();
  if (!SizeFits(spec, error)) return std::nullopt;
  return ImageFileSize{spec.width, spec.height};
}

std::optional<hostsdk::Image> ReadImageFile(const std::string& path, std::string& error) {
  auto input = OIIO::ImageInput::open(path);
  if (!input) {
    error = OpenError();
    return std::nullopt;
  }
  const OIIO::ImageSpec spec = input->spec();
  if (!SizeFits(spec, error)) return std::nullopt;

  const auto channels = static_cast<std::size_t>(spec.nchannels);
  const auto width = static_cast<std::size_t>(spec.width);
  std::vector<std::uint8_t> pixels(width * static_cast<std::size_t>(spec.height) * channels);
  if (!input->read_image(0, 0, 0, spec.nchannels, OIIO::TypeDesc::UINT8, pixels.data())) {
    error = input->geterror();
    if (error.empty()) error = "its pixels cannot be read";
    return std::nullopt;
  }
  input->close();

  // Channel order in the file is R, G, B, A (or one grey channel, or grey and alpha).
  const bool grey = channels < 3;
  const std::size_t alphaChannel = grey ? 1 : 3;
  hostsdk::Image image(spec.width, spec.height);
  for (std::int32_t y = 0; y < spec.height; ++y) {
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
