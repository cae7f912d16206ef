// Any text is a possible ORVIK_SIM_RIG: parsed, enumerated as the device layer presents it, and
// each board's location text read back and taken apart as the driver reads a chassis slot.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "devices/devices.h"
#include "driver/location_text.h"
#include "sim/board_catalogue.h"
#include "sim/rig.h"

namespace {

void ReadLocations(int type) {
  const auto interfaceClass = orvik::sim::InterfaceClassOfType(type);
  if (!interfaceClass) std::abort();
  const orvik::win::DeviceInfoSet set =
      orvik::win::DeviceInfoSet::PresentInterfaces(*interfaceClass);
  for (std::uint32_t index = 0; set.Valid() && set.HasInterface(index); ++index) {
    std::vector<char> path(512);
    std::uint32_t required = 0;
    orvik::win::DeviceInstance device = 0;
    if (!set.GetInterfaceDetail(index, path, required, device)) continue;
    for (const bool parent : {false, true}) {
      orvik::win::DeviceInstance node = device;
      if (parent && !orvik::win::GetParentDevice(device, node)) continue;
      std::vector<char> text(1);
      if (!orvik::win::GetLocationInformation(node, text, required)) {
        if (required == 0 || required > 1 << 20) continue;
        text.resize(required);
        if (!orvik::win::GetLocationInformation(node, text, required)) continue;
      }
      ChassisSlotNumber(std::string_view(text.data()));
      ParseNumberAutoBase(std::string_view(text.data()));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  if (text.find('\0') != std::string::npos) return 0;  // an environment value ends at its NUL
  std::string error;
  const auto rig = orvik::sim::ParseRig(text, &error);
  if (!rig && error.empty()) std::abort();  // a refusal always says why
  if (!rig) return 0;
  ::setenv("ORVIK_SIM_RIG", text.c_str(), 1);
  for (const int type : orvik::sim::kBoardTypes) ReadLocations(type);
  return 0;
}
