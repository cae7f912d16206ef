#include "image_files.h"

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "exr_header.h"
#include "image_data_extent.h"
#include "win/regular_file.h"

namespace orvik::host {
namespace {

namespace OIIO = OIIO_NAMESPACE;

// The channels read: R, G, B and A at most (or grey and alpha); any further ones are left in the
// file.
constexpr int kMostChannels = 4;

bool SizeFits(const OIIO::ImageSpec& layout, std::uint64_t maxPixels, std::string& error) {
  if (layout.width <= 0 || layout.height <= 0 || layout.width > hostsdk::Image::kMaxSide ||
      layout.height > hostsdk::Image::kMaxSide || layout.nchannels <= 0) {
    error = "its size " + std::to_string(layout.width) + " x " + std::to_string(layout.height) +
            " is not one the host can show (1 to " + std::to_string(hostsdk::Image::kMaxSide) +
            " pixels a side)";
    return false;
  }
  const std::uint64_t pixels = std::uint64_t(layout.width) * std::uint64_t(layout.height);
  if (pixels > maxPixels) {
    error = "it claims " + std::to_string(layout.width) + " x " + std::to_string(layout.height) +
            " = " + std::to_string(pixels) + " pixels, more than the limit of " +
            std::to_string(maxPixels) + " (--max-pixels)";
    return false;
  }
  return true;
}

std::string OpenError() {
  std::string reason = OIIO::geterror();
  return reason.empty() ? "not a readable image file" : reason;
}

// Opens the file for its header only, after making sure it is a regular file.
std::unique_ptr<OIIO::ImageInput> OpenImage(const std::string& path, std::string& error) {
  if (const std::string problem = orvik::win::RegularFileProblem(path); !problem.empty()) {
    error = "it " + problem;
    return nullptr;
  }
  if (std::string problem = ExrHeaderProblem(path); !problem.empty()) {
    error = std::move(problem);
    return nullptr;
  }
  // Before any reader opens the file: an uncompressed picture whose header puts its pixels
  // beyond the file's end would be read as whatever memory held, and the DPX reader allocates
  // what the header declares as it opens.
  if (std::string problem = PixelDataProblem(path); !problem.empty()) {
    error = std::move(problem);
    return nullptr;
  }
  auto input = OIIO::ImageInput::open(path);
  if (!input) {
    error = OpenError();
    return nullptr;
  }
  // A TGA file is known only once a reader takes it; still before its pixels are allocated.
  if (std::string_view(input->format_name()) == "targa") {
    if (std::string problem = TgaPixelDataProblem(path); !problem.empty()) {
      error = std::move(problem);
      return nullptr;
    }
  }
  return input;
}

}  // namespace

std::optional<ImageFileSize> ProbeImageFile(const std::string& path, std::string& error,
                                            std::uint64_t maxPixels) {
  auto input = OpenImage(path, error);
  if (!input) return std::nullopt;
  const OIIO::ImageSpec layout = input->spec_dimensions(0);
  input->close();
  if (!SizeFits(layout, maxPixels, error)) return std::nullopt;
  return ImageFileSize{layout.width, layout.height};
}

std::optional<hostsdk::Image> ReadImageFile(const std::string& path, std::string& error,
                                            std::uint64_t maxPixels) {
  auto input = OpenImage(path, error);
  if (!input) return std::nullopt;
  const OIIO::ImageSpec layout = input->spec_dimensions(0);
  if (!SizeFits(layout, maxPixels, error)) return std::nullopt;

  const int channelsRead = std::min(layout.nchannels, kMostChannels);
  const auto channels = static_cast<std::size_t>(channelsRead);
  const auto width = static_cast<std::size_t>(layout.width);
  std::vector<std::uint8_t> pixels(width * static_cast<std::size_t>(layout.height) * channels);
  // Some readers fill what a cut-short file lacks and still answer true: an error left behind
  // means the same as a false answer.
  const bool read = input->read_image(0, 0, 0, channelsRead, OIIO::TypeDesc::UINT8, pixels.data());
  if (!read || input->has_error()) {
    error = input->geterror();
    if (error.empty()) error = "its pixels cannot be read (the file may be cut short)";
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
