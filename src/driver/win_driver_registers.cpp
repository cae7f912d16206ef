// Masked register access, local or through the nub.
#include "devices/devices.h"
#include "driver/driver_request.h"
#include "driver/vexo_win_driver_interface.h"

namespace {
// Register record: number, value, mask, shift.
constexpr std::size_t kRegisterNumberOffset = 24;
constexpr std::size_t kRegisterValueOffset = 28;
constexpr std::size_t kRegisterMaskOffset = 32;
constexpr std::size_t kRegisterShiftOffset = 36;
}  // namespace

// Every request goes out as a single KS property ioctl over the whole record, and the reply comes
// back in the same bytes, so the request is taken as non-const. With no valid device, the call
// fails at once and sets an invalid-handle error.
bool CVexoWinDriverInterface::Send(DriverRequest& request) const {
  if (!device.Valid()) {
    orvik::win::SetLastError(orvik::win::kErrorInvalidHandle);
    return false;
  }
  return device.IoControl(orvik::win::kIoctlKsProperty, request.Bytes());
}

// Remote boards go through the base class. Locally, the mask and shift travel with the register
// number, and the result is read back from offset 28 of the reply.
bool CVexoWinDriverInterface::ReadRegister(std::uint32_t registerNumber, std::uint32_t& value,
                                           std::uint32_t mask, std::uint32_t shift) {
  if (IsRemote()) {
    if (CVexoDriverInterface::ReadRegister(registerNumber, value, mask, shift)) return true;
    DisplayError("VexoReadRegisterRemote failed");
    return false;
  }
  DriverRequest request(propertySet, kRequestRegister, kRequestGet, kRegisterRequestBytes);
  request.PutU32(kRegisterNumberOffset, registerNumber);
  request.PutU32(kRegisterMaskOffset, mask);
  request.PutU32(kRegisterShiftOffset, shift);
  if (!Send(request)) {
    DisplayError("ReadRegister failed");
    return false;
  }
  value = request.GetU32(kRegisterValueOffset);
  return true;
}

// A failed local write returns false without an error display, unlike ReadRegister.
bool CVexoWinDriverInterface::WriteRegister(std::uint32_t registerNumber, std::uint32_t value,
                                            std::uint32_t mask, std::uint32_t shift) {
  if (IsRemote()) {
    if (CVexoDriverInterface::WriteRegister(registerNumber, value, mask, shift)) return true;
    DisplayError("VexoWriteRegisterRemote failed");
    return false;
  }
  DriverRequest request(propertySet, kRequestRegister, kRequestSet, kRegisterRequestBytes);
  request.PutU32(kRegisterNumberOffset, registerNumber);
  request.PutU32(kRegisterValueOffset, value);
  request.PutU32(kRegisterMaskOffset, mask);
  request.PutU32(kRegisterShiftOffset, shift);
  return Send(request);
}

bool CVexoWinDriverInterface::WriteDriverRegister10053() {
  // Writes zero across the full 32-bit mask with no shift.
  return WriteRegister(kDriverRegister10053, 0, 0xFFFFFFFF, 0);
}

bool CVexoWinDriverInterface::GetDriverVersion(std::uint32_t& version) {
  // Reads the whole version word; ReadDriverVersionForSubscription tests one bit of it.
  return ReadRegister(kDriverVersionRegister, version, 0xFFFFFFFF, 0);
}
