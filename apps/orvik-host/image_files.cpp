#include "image_files.h"

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <memory>
#include <span>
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

// An IEEE half float's value: sign, five bits of exponent, ten of fraction.
float HalfValue(std::uint16_t bits) {
  const int exponent = (bits >> 10) & 0x1F;
  const int fraction = bits & 0x3FF;
  float magnitude = 0;
  if (exponent == 0) {
    magnitude = std::ldexp(static_cast<float>(fraction), -24);  // subnormal
  } else if (exponent == 31) {
    magnitude = fraction == 0 ? INFINITY : NAN;
  } else {
    magnitude = std::ldexp(static_cast<float>(fraction + 1024), exponent - 25);
  }
  return (bits & 0x8000) != 0 ? -magnitude : magnitude;
}

// The byte each half-float value turns into: 0 to 1 scaled to 0 to 255 and rounded, below 0 (and
// not-a-number) 0, above 1 255, as the library converts a float into a byte.
const std::array<std::uint8_t, 65536>& ByteOfEveryHalf() {
  static const std::array<std::uint8_t, 65536> table = [] {
    std::array<std::uint8_t, 65536> bytes{};
    for (std::uint32_t bits = 0; bits < bytes.size(); ++bits) {
      const float f = HalfValue(static_cast<std::uint16_t>(bits));
      const float scaled = f * 255.0f + 0.5f;
      bytes[bits] = !(scaled > 0.0f)   ? std::uint8_t{0}
                    : scaled >= 255.0f ? std::uint8_t{255}
                                       : static_cast<std::uint8_t>(scaled);
    }
    return bytes;
  }();
  return table;
}

// The file's samples (R, G, B, A in the file's order, or grey, or grey and alpha) laid into a host
// image as B, G, R, A, each sample turned into a byte by `toByte`. Grey fills all three colours;
// without alpha the image is opaque.
template <typename Sample, typename ToByte>
hostsdk::Image LaidIntoHostImage(std::span<const Sample> samples, const OIIO::ImageSpec& layout,
                                 int channelsRead, ToByte toByte) {
  const auto channels = static_cast<std::size_t>(channelsRead);
  const auto width = static_cast<std::size_t>(layout.width);
  const bool grey = channels < 3;
  const std::size_t alphaChannel = grey ? 1 : 3;
  hostsdk::Image image(layout.width, layout.height);
  for (std::int32_t y = 0; y < layout.height; ++y) {
    auto row = image.Row(y);
    const Sample* source = samples.data() + static_cast<std::size_t>(y) * width * channels;
    for (std::size_t x = 0; x < width; ++x, source += channels) {
      const std::uint8_t red = toByte(source[0]);
      row[x * 4] = grey ? red : toByte(source[2]);
      row[x * 4 + 1] = grey ? red : toByte(source[1]);
      row[x * 4 + 2] = red;
      row[x * 4 + 3] = channels > alphaChannel ? toByte(source[alphaChannel]) : std::uint8_t{255};
    }
  }
  return image;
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

// One named item of the file's header, metadata included, as the library read it.
const OIIO::ParamValue* FileAttribute(const OIIO::ImageInput& input, const char* name) {
  return input.spec().find_attribute(name);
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

std::optional<double> ImageFileFrameRate(const std::string& path) {
  std::string error;
  auto input = OpenImage(path, error);
  if (!input) return std::nullopt;
  std::optional<double> rate;
  // OpenEXR keeps a rational; the DPX reader gives its film header's and its television header's
  // rates as floats (an unset one is left out, or all ones in its bits: not a finite rate).
  for (const char* name : {"FramesPerSecond", "dpx:FramesPerSecond", "dpx:FrameRate"}) {
    const OIIO::ParamValue* value = FileAttribute(*input, name);
    if (value == nullptr) continue;
    double found = 0;
    if (value->type() == OIIO::TypeRational) {
      const auto* parts = static_cast<const int*>(value->data());
      if (parts[1] != 0) found = static_cast<double>(parts[0]) / static_cast<double>(parts[1]);
    } else {
      found = static_cast<double>(value->get_float(0.0f));
    }
    if (std::isfinite(found) && found > 0) {
      rate = found;
      break;
    }
  }
  input->close();
  return rate;
}

std::optional<hostsdk::Image> ReadImageFile(const std::string& path, std::string& error,
                                            std::uint64_t maxPixels) {
  auto input = OpenImage(path, error);
  if (!input) return std::nullopt;
  const OIIO::ImageSpec layout = input->spec_dimensions(0);
  if (!SizeFits(layout, maxPixels, error)) return std::nullopt;

  const int channelsRead = std::min(layout.nchannels, kMostChannels);
  const auto samples = static_cast<std::size_t>(layout.width) *
                       static_cast<std::size_t>(layout.height) *
                       static_cast<std::size_t>(channelsRead);
  // Some readers fill what a cut-short file lacks and still answer true: an error left behind
  // means the same as a false answer.
  const auto readFailed = [&](bool read) {
    if (read && !input->has_error()) return false;
    error = input->geterror();
    if (error.empty()) error = "its pixels cannot be read (the file may be cut short)";
    return true;
  };
  // The dimensions' copy carries the sample type too: no second look at the header is needed.
  if (layout.format == OIIO::TypeDesc::HALF && layout.channelformats.empty()) {
    // Half floats (most OpenEXR renders) are read as they are stored and turned into bytes through
    // a table of every half value: the library's own conversion takes several times longer than
    // decoding the file, too long for a 1080 sequence at 25 frames a second.
    std::vector<std::uint16_t> halves(samples);
    const bool read = input->read_image(0, 0, 0, channelsRead, OIIO::TypeDesc::HALF, halves.data());
    if (readFailed(read)) return std::nullopt;
    input->close();
    const std::array<std::uint8_t, 65536>& bytes = ByteOfEveryHalf();
    return LaidIntoHostImage(std::span<const std::uint16_t>(halves), layout, channelsRead,
                             [&bytes](std::uint16_t half) { return bytes[half]; });
  }
  if (layout.format == OIIO::TypeDesc::UINT16 && layout.channelformats.empty()) {
    // 16-bit files (and 10- or 12-bit DPX, which the reader widens to 16 bits) likewise: read as
    // stored, each sample scaled to a byte and rounded as the library would.
    std::vector<std::uint16_t> words(samples);
    const bool read =
        input->read_image(0, 0, 0, channelsRead, OIIO::TypeDesc::UINT16, words.data());
    if (readFailed(read)) return std::nullopt;
    input->close();
    return LaidIntoHostImage(
        std::span<const std::uint16_t>(words), layout, channelsRead, [](std::uint16_t word) {
          return static_cast<std::uint8_t>((std::uint32_t{word} * 255u + 32767u) / 65535u);
        });
  }
  std::vector<std::uint8_t> pixels(samples);
  const bool read = input->read_image(0, 0, 0, channelsRead, OIIO::TypeDesc::UINT8, pixels.data());
  if (readFailed(read)) return std::nullopt;
  input->close();
  return LaidIntoHostImage(std::span<const std::uint8_t>(pixels), layout, channelsRead,
                           [](std::uint8_t byte) { return byte; });
}

}  // namespace orvik::host
