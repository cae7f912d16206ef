// The PNG writer module of orvik-card (see png_picture_file.h): OpenImageIO behind one C entry
// point, so that nothing of it is loaded until a picture is written.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include <OpenImageIO/imageio.h>

namespace {

// Copies at most errorBytes - 1 characters and then a NUL: with errorBytes 4, "no picture to
// write" is stored as "no ". Always answers 1, the failure result.
int Fail(char* error, std::size_t errorBytes, const std::string& reason) {
  if (error != nullptr && errorBytes > 0) {
    const std::size_t length = std::min(reason.size(), errorBytes - 1);
    std::copy_n(reason.data(), length, error);
    error[length] = '\0';
  }
  return 1;
}

}  // namespace

// C linkage and default visibility keep the name unmangled and exported, so dlsym finds it. The
// catch keeps any std::exception from crossing the C boundary.
extern "C" __attribute__((visibility("default"))) int orvik_write_rgb8_png(
    const char* path, std::uint32_t width, std::uint32_t height, const std::uint8_t* rgb,
    char* error, std::size_t errorBytes) {
  try {
    if (path == nullptr || rgb == nullptr || width == 0 || height == 0) {
      return Fail(error, errorBytes, "no picture to write");
    }
    std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create("png");
    if (!out) return Fail(error, errorBytes, OIIO::geterror());
    // Three UINT8 channels, so `rgb` is read as width × height × 3 bytes; a 2 × 2 picture takes
    // 12.
    const OIIO::ImageSpec layout(static_cast<int>(width), static_cast<int>(height), 3,
                                 OIIO::TypeDesc::UINT8);
    if (!out->open(path, layout) || !out->write_image(OIIO::TypeDesc::UINT8, rgb) ||
        !out->close()) {
      return Fail(error, errorBytes, out->geterror());
    }
    return 0;
  } catch (const std::exception& failure) {
    return Fail(error, errorBytes, failure.what());
  }
}
