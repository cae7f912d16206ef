// Any bytes are a possible picture file: the first byte picks the file name's extension (which
// OpenImageIO tries first), the rest is the file. It is loaded through the host's loading path,
// with a pixel limit that keeps a claimed size from costing more than the fuzzer may use, and the
// picture then goes through the frame conversion a play puts it through: scaled to a small
// raster, red and blue exchanged, and packed into each frame-buffer format.
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "frame_conversion.h"
#include "image_files.h"

namespace {

constexpr std::array<const char*, 8> kExtensions = {"png", "tif", "dpx", "tga",
                                                    "bmp", "jpg", "exr", "ppm"};
// Far below the default, so that every claimed size is either refused at once or cheap to read:
// the fuzzer spends its time in the readers' parsing, not in decoding large blank pictures.
constexpr std::uint64_t kMaxPixels = 512ull * 512ull;
constexpr std::int32_t kRasterWidth = 96;
constexpr std::int32_t kRasterHeight = 54;

const std::string& Folder() {
  static const std::string folder = [] {
    char pattern[] = "/dev/shm/orvik-fuzz-image-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    return std::string(made == nullptr ? "/tmp" : made);
  }();
  return folder;
}

void Convert(const orvik::hostsdk::Image& image) {
  // The plug-in hands the engine packed B, G, R rows.
  const std::int32_t width = image.Width();
  const std::int32_t height = image.Height();
  std::vector<std::uint8_t> packed(static_cast<std::size_t>(width) *
                                   static_cast<std::size_t>(height) * 3);
  for (std::int32_t y = 0; y < height; ++y) {
    const auto row = image.Row(y);
    for (std::int32_t x = 0; x < width; ++x) {
      for (std::size_t c = 0; c < 3; ++c) {
        packed[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                static_cast<std::size_t>(x)) *
                   3 +
               c] = row[static_cast<std::size_t>(x) * 4 + c];
      }
    }
  }
  std::vector<std::uint8_t> scaled(kRasterWidth * kRasterHeight * 3);
  if (ScaleImage(scaled, kRasterWidth * 3, kRasterWidth, kRasterHeight, packed, width * 3, width,
                 height) != kConversionOk) {
    std::abort();  // any size the loader accepts must scale
  }
  SwapRedBlue(scaled, kRasterWidth * 3, kRasterWidth, kRasterHeight);
  std::vector<std::uint8_t> staging(kRasterWidth * 4 * kRasterHeight);
  const std::int32_t rowBytes = kRasterWidth * 4;
  PackYuv10(staging, 0, rowBytes, scaled, kRasterWidth * 3, kRasterWidth, kRasterHeight);
  PackUyvy8(staging, 0, rowBytes, scaled, kRasterWidth * 3, kRasterWidth, kRasterHeight);
  PackBgra8(staging, 0, rowBytes, scaled, kRasterWidth * 3, kRasterWidth, kRasterHeight);
  PackRgb10(staging, 0, rowBytes, scaled, kRasterWidth * 3, kRasterWidth, kRasterHeight);
}

}  // namespace

// OpenImageIO 2.4's PNG reader hands libpng an error text held in a temporary string, and libpng
// leaves through longjmp, so that string is never freed (31 bytes per cut-short PNG; the input
// that showed it is kept in corpus/). It is the library's, not ours: the leak check passes it over.
// Allocation stacks are taken the slow way so that they reach through the uninstrumented library
// to the frame the suppression names.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
extern "C" const char* __lsan_default_suppressions() {
  return "leak:OpenImageIO_v2_4::PNGInput::PngReadCallback\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string path = Folder() + "/input." + kExtensions[data[0] % kExtensions.size()];
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    if (!out) return 0;
  }
  std::string error;
  const auto probed = orvik::host::ProbeImageFile(path, error, kMaxPixels);
  const auto image = orvik::host::ReadImageFile(path, error, kMaxPixels);
  if (!image) {
    if (error.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  if (probed && (probed->width != image->Width() || probed->height != image->Height()))
    std::abort();
  Convert(*image);
  ::unlink(path.c_str());
  return 0;
}
