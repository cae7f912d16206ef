// DMA between host memory and card frames, and the host-buffer locks that speed it up.
#include <algorithm>

#include "driver/driver_request.h"
#include "driver/vexo_win_driver_interface.h"

namespace {

// DMA record fields.
constexpr std::size_t kDmaEngineOffset = 24;
constexpr std::size_t kDmaHostAddressOffset = 32;
constexpr std::size_t kDmaFrameOffset = 40;
constexpr std::size_t kDmaByteCountOffset = 44;
constexpr std::size_t kDmaByteOffsetOffset = 48;
// The synchronous flag is a single byte at offset 72, written as 1 or 0.
constexpr std::size_t kDmaSynchronousOffset = 72;
// Engine 0 is not a transfer: it locks and unlocks host buffers.
constexpr std::uint32_t kBufferLockEngine = 0;

// Values for one DMA record. flags carries kRequestGet or kRequestSet, which chooses the direction
// for transfers and lock or unlock for engine 0.
struct DmaFields {
  std::uint32_t engine;
  std::uint32_t flags;
  std::uint32_t frame;
  const void* hostAddress;
  std::uint32_t byteOffset;
  std::uint32_t byteCount;
  bool synchronous;
};

// Builds a record of kDmaRequestBytes and writes each field at its fixed offset, turning the host
// pointer into a 64-bit word.
DriverRequest MakeDmaRequest(const orvik::win::Guid& propertySet, const DmaFields& fields) {
  DriverRequest request(propertySet, kRequestDma, fields.flags, kDmaRequestBytes);
  request.PutU32(kDmaEngineOffset, fields.engine);
  request.PutU64(kDmaHostAddressOffset, HostAddressWord(fields.hostAddress));
  request.PutU32(kDmaFrameOffset, fields.frame);
  request.PutU32(kDmaByteCountOffset, fields.byteCount);
  request.PutU32(kDmaByteOffsetOffset, fields.byteOffset);
  request.PutU8(kDmaSynchronousOffset, fields.synchronous ? 1 : 0);
  return request;
}

}  // namespace

bool CVexoWinDriverInterface::DmaTransfer(std::uint32_t engine, bool toHost, std::uint32_t frame,
                                          void* hostAddress, std::uint32_t byteOffset,
                                          std::uint32_t byteCount, bool synchronous) {
  // toHost selects kRequestGet; otherwise kRequestSet is sent for the same frame and host range.
  DriverRequest request =
      MakeDmaRequest(propertySet, {engine, toHost ? kRequestGet : kRequestSet, frame, hostAddress,
                                   byteOffset, byteCount, synchronous});
  if (!Send(request)) {
    DisplayError("DmaTransfer failed");
    return false;
  }
  return true;
}

bool CVexoWinDriverInterface::LockBuffer(void* hostAddress, std::uint32_t byteCount) {
  // A lock is engine 0 with kRequestGet and no frame or offset, and it is sent without waiting for
  // completion.
  DriverRequest request = MakeDmaRequest(
      propertySet, {kBufferLockEngine, kRequestGet, 0, hostAddress, 0, byteCount, false});
  if (!Send(request)) return false;
  // The address is recorded only after the driver accepts the lock. Locking the same address twice
  // records it twice, and each UnlockBuffer removes one entry.
  lockedBuffers.push_back(hostAddress);
  return true;
}

bool CVexoWinDriverInterface::UnlockBuffer(void* hostAddress) {
  // An unlock carries no byte count and is sent synchronously.
  DriverRequest request =
      MakeDmaRequest(propertySet, {kBufferLockEngine, kRequestSet, 0, hostAddress, 0, 0, true});
  // If the driver refuses, the address stays listed. A successful unlock of an address that was
  // never locked changes nothing in the list.
  if (!Send(request)) return false;
  const auto locked = std::find(lockedBuffers.begin(), lockedBuffers.end(), hostAddress);
  if (locked != lockedBuffers.end()) lockedBuffers.erase(locked);
  return true;
}

bool CVexoWinDriverInterface::UnlockAllBuffers() {
  // Take the list over first: UnlockBuffer edits it while we walk.
  std::vector<void*> toUnlock;
  toUnlock.swap(lockedBuffers);
  // UnlockBuffer's result is ignored, so addresses the driver fails to unlock are still dropped
  // from the list and the method returns true.
  for (void* hostAddress : toUnlock) UnlockBuffer(hostAddress);
  lockedBuffers.clear();
  return true;
}
