// Any byte stream is a possible .lut file on disk: written to a file and loaded through its path,
// as the card output loads the LUT the user chose.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "boardsettings/lut_file.h"

namespace {

const std::wstring& LutPath() {
  static const std::wstring path = [] {
    char pattern[] = "/tmp/orvik-fuzz-lut-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    const std::string narrow =
        made == nullptr ? std::string("/nonexistent") : std::string(made) + "/input.lut";
    return std::wstring(narrow.begin(), narrow.end());
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::wstring& path = LutPath();
  {
    std::ofstream out(std::string(path.begin(), path.end()), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) return 0;
  }
  LutChannel a{}, b{}, c{};
  if (LoadLUTFile(path, a, c, b, kLutEntries) == kLutFileOk) {
    LutImage image{};
    PackLUT(&a, &b, &c, image);
  }
  return 0;
}
