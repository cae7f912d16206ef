// Any byte stream is a possible LUT file: as the system's own .lut text, and as the file of the
// OpenColorIO format its content announces (a .cube, .spi1d, .csp, ... as a user would name it),
// read from a file as the card output reads it. The seed inputs are in corpus/.
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "boardsettings/lut_file.h"
#include "boardsettings/lut_file_formats.h"

namespace {

struct FormatMark {
  std::string_view mark;       // text the format's files carry
  std::string_view extension;  // the name a user would give such a file
};
constexpr std::array<FormatMark, 7> kFormatMarks{{
    {"LUT_1D_SIZE", ".cube"},
    {"LUT_3D_SIZE", ".cube"},
    {"CSPLUTV100", ".csp"},
    {"SPILUT", ".spi3d"},
    {"Components", ".spi1d"},
    {"<ProcessList", ".clf"},
    {"<ColorCorrection", ".cc"},
}};
constexpr std::array<std::string_view, 6> kOtherExtensions{".cube", ".spi1d",  ".csp",
                                                           ".3dl",  ".spimtx", ".vf"};

std::string_view ExtensionFor(std::string_view bytes) {
  for (const FormatMark& format : kFormatMarks) {
    if (bytes.find(format.mark) != std::string_view::npos) return format.extension;
  }
  return kOtherExtensions[bytes.empty()
                              ? 0
                              : static_cast<unsigned char>(bytes[0]) % kOtherExtensions.size()];
}

const std::filesystem::path& Folder() {
  static const std::filesystem::path folder = [] {
    std::string name = (std::filesystem::temp_directory_path() / "orvik-lut-fuzz-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) std::abort();
    return std::filesystem::path(name);
  }();
  return folder;
}

}  // namespace

// OpenColorIO 2.1's Discreet 1D LUT parser (tried on any file whose extension OpenColorIO does not
// know) leaks its line buffers when it gives up on a file; that is the library's, not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libOpenColorIO.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  {
    std::istringstream in(bytes);
    LutChannel a{}, b{}, c{};
    if (LoadLUTStream(in, a, c, b, kLutEntries) == kLutFileOk) {
      LutImage image{};
      PackLUT(&a, &b, &c, image);
    }
  }
  // A new name for every input: readings are kept by file, and each input is a new file.
  static std::uint64_t count = 0;
  const std::filesystem::path path =
      Folder() / ("input" + std::to_string(count++) + std::string(ExtensionFor(bytes)));
  std::ofstream(path, std::ios::binary) << bytes;
  LutChannel a{}, b{}, c{};
  for (const ChannelMixing mixing : {ChannelMixing::Refuse, ChannelMixing::GreyAxis}) {
    if (LoadLutFileOfAnyFormat(path.wstring(), a, c, b, mixing).result == kLutFileOk) {
      LutImage image{};
      PackLUT(&a, &b, &c, image);
    }
  }
  std::filesystem::remove(path);
  return 0;
}
