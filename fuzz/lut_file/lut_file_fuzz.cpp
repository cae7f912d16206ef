// Any byte stream is a possible .lut file.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "boardsettings/lut_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  LutChannel a{}, b{}, c{};
  if (LoadLUTStream(in, a, c, b, kLutEntries) == kLutFileOk) {
    LutImage image{};
    PackLUT(&a, &b, &c, image);
  }
  return 0;
}
