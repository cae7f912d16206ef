/*
 * Writes a picture as a PNG by loading the writer module from the program's own folder, looking up
 * its one entry point by name and calling it. The module is closed again by ModuleHandle on every
 * return, and each failure comes back as text.
 */
#include "png_picture_file.h"

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <memory>

namespace orvik::cli {
namespace {

struct ModuleCloser {
  void operator()(void* module) const noexcept { dlclose(module); }
};
using ModuleHandle = std::unique_ptr<void, ModuleCloser>;

// The folder of the running binary, with its trailing '/'; empty when the system will not say.
std::string FolderOfThisProgram() {
  std::array<char, 4096> path{};
  // readlink writes no terminating NUL, so only `length` bytes are used. A path with no '/' makes
  // rfind give npos, and npos + 1 is 0, so the result is empty.
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (length <= 0) return {};
  std::string program(path.data(), static_cast<std::size_t>(length));
  return program.substr(0, program.rfind('/') + 1);
}

}  // namespace

std::string WritePngPicture(const std::string& path, const MonitorPicture& picture) {
  const std::string modulePath = FolderOfThisProgram() + ORVIK_CARD_PNG_MODULE;
  // RTLD_NOW resolves the module's symbols at load, so a missing dependency fails here, with
  // dlerror's text, rather than at the call.
  const ModuleHandle module(::dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL));
  if (!module) {
    const char* reason = ::dlerror();
    return "the PNG writer " + modulePath + " does not load" +
           (reason != nullptr ? ": " + std::string(reason) : std::string());
  }
  const auto write =
      reinterpret_cast<OrvikWriteRgbPngFunction>(::dlsym(module.get(), kWriteRgbPngSymbol));
  if (write == nullptr) return "the PNG writer " + modulePath + " has no " + kWriteRgbPngSymbol;
  std::array<char, 512> error{};
  if (write(path.c_str(), picture.width, picture.height, picture.rgb.data(), error.data(),
            error.size()) != 0) {
    return std::string(error.data());
  }
  return {};
}

}  // namespace orvik::cli
