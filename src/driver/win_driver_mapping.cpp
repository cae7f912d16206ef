// Mapping the card's frame memory, register space and auxiliary region into the process.
#include "cardmodel/capabilities.h"
#include "driver/driver_request.h"
#include "driver/vexo_win_driver_interface.h"

namespace {

// Memory-map record fields.
constexpr std::size_t kMapAddressOffset = 24;
constexpr std::size_t kMapSizeOffset = 32;
constexpr std::size_t kMapRegionOffset = 40;

// Region selector, written as one byte at kMapRegionOffset in both map and unmap records.
enum MappedRegion : std::uint8_t {
  kFrameBufferRegion = 0,
  kRegisterSpaceRegion = 1,
  kAuxRegion = 2,
};

bool HasSecondChannelArea(std::uint32_t id) { return BoardHasSecondChannelArea(id); }

// Turns the 64-bit address that the driver returns into a byte pointer in this process.
std::byte* MappedAddress(std::uint64_t address) {
  return reinterpret_cast<std::byte*>(static_cast<std::uintptr_t>(address));
}

}  // namespace

// Sends a Get with only the region set. The driver fills the address and size into the same
// record, and both outputs are left untouched on failure.
bool CVexoWinDriverInterface::MapRegion(std::uint8_t region, std::uint64_t& address,
                                        std::uint32_t& size) {
  DriverRequest request(propertySet, kRequestMemoryMap, kRequestGet, kMemoryMapRequestBytes);
  request.PutU8(kMapRegionOffset, region);
  if (!Send(request)) return false;
  address = request.GetU64(kMapAddressOffset);
  size = request.GetU32(kMapSizeOffset);
  return true;
}

// Unmapping sends a Set that names both the region and the address it was mapped at.
bool CVexoWinDriverInterface::UnmapRegion(std::uint8_t region, std::uint64_t address) {
  DriverRequest request(propertySet, kRequestMemoryMap, kRequestSet, kMemoryMapRequestBytes);
  request.PutU64(kMapAddressOffset, address);
  request.PutU8(kMapRegionOffset, region);
  return Send(request);
}

bool CVexoWinDriverInterface::MapFrameBuffers() {
  // These are cleared first, so a failed map leaves them null and UnmapFrameBuffers then sends
  // nothing.
  frameBufferBase = nullptr;
  channel1FrameBase = nullptr;
  std::uint64_t address = 0;
  std::uint32_t size = 0;
  if (!MapRegion(kFrameBufferRegion, address, size)) {
    DisplayError("MapFrameBuffers failed");
    return false;
  }
  std::uint32_t id = boardID;
  // The board ID is read again, and the cached boardID is used if that read fails.
  if (!ReadRegister(kBoardIDRegister, id, 0xFFFFFFFF, 0)) id = boardID;
  frameBufferBase = channel1FrameBase = MappedAddress(address);
  // With a second-channel area, channel 2 starts frameBufferMemorySize bytes past the base; for
  // example, a size of 0x1000000 puts it 16 MiB in. Otherwise both channels share one base.
  channel2FrameBase =
      HasSecondChannelArea(id) ? frameBufferBase + frameBufferMemorySize : frameBufferBase;
  return true;
}

bool CVexoWinDriverInterface::UnmapFrameBuffers() {
  if (frameBufferBase == nullptr) return true;
  const bool unmapped = UnmapRegion(kFrameBufferRegion, HostAddressWord(frameBufferBase));
  // The pointers are cleared even when the driver refuses, so a later call does not retry the
  // unmap.
  frameBufferBase = channel1FrameBase = channel2FrameBase = nullptr;
  if (!unmapped) {
    DisplayError("UnmapFrameBuffers failed");
    return false;
  }
  return true;
}

bool CVexoWinDriverInterface::MapRegisters() {
  registerMapBase = nullptr;
  mappedRegionSize = 0;
  std::uint64_t address = 0;
  std::uint32_t size = 0;
  if (!MapRegion(kRegisterSpaceRegion, address, size)) return false;
  registerMapBase = MappedAddress(address);
  mappedRegionSize = size;
  return true;
}

bool CVexoWinDriverInterface::UnmapRegisters() {
  if (registerMapBase == nullptr) return true;
  const bool unmapped = UnmapRegion(kRegisterSpaceRegion, HostAddressWord(registerMapBase));
  registerMapBase = nullptr;
  mappedRegionSize = 0;
  // Unlike UnmapFrameBuffers, a failure here is returned without an error display.
  return unmapped;
}

// The auxiliary region keeps its size apart: mappedRegionSize bounds register-space addresses,
// and an auxiliary mapping must not widen or zero that bound.
bool CVexoWinDriverInterface::MapAuxRegion() {
  auxRegionBase = nullptr;
  auxRegionSize = 0;
  std::uint64_t address = 0;
  std::uint32_t size = 0;
  if (!MapRegion(kAuxRegion, address, size)) return false;
  auxRegionBase = MappedAddress(address);
  auxRegionSize = size;
  return true;
}

bool CVexoWinDriverInterface::UnmapAuxRegion() {
  if (auxRegionBase == nullptr) return true;
  const bool unmapped = UnmapRegion(kAuxRegion, HostAddressWord(auxRegionBase));
  auxRegionBase = nullptr;
  auxRegionSize = 0;
  return unmapped;
}
