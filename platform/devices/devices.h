// Device-interface enumeration (SetupAPI and the configuration manager) and device handles
// (CreateFileA / DeviceIoControl / CloseHandle). The devices behind it are the simulated boards.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "win/win_types.h"

namespace orvik::win {

// The kernel-streaming property request: one buffer in and out, 24-byte header first.
inline constexpr std::uint32_t kIoctlKsProperty = 0x2F0003;

// A device node of the configuration manager.
using DeviceInstance = std::uint32_t;

// A set of devices (SetupDiGetClassDevs / SetupDiCreateDeviceInfoList + SetupDiOpenDeviceInfo),
// released by its destructor (SetupDiDestroyDeviceInfoList). Failures set the last error.
class DeviceInfoSet {
 public:
  DeviceInfoSet() = default;
  // The present devices that expose the device-interface class; invalid when enumeration fails.
  static DeviceInfoSet PresentInterfaces(const Guid& interfaceClass);
  // A set holding the one device with this device ID; invalid when there is none.
  static DeviceInfoSet ForDeviceId(std::string_view deviceId);

  DeviceInfoSet(DeviceInfoSet&& other) noexcept;
  DeviceInfoSet& operator=(DeviceInfoSet&& other) noexcept;
  DeviceInfoSet(const DeviceInfoSet&) = delete;
  DeviceInfoSet& operator=(const DeviceInfoSet&) = delete;
  ~DeviceInfoSet();

  bool Valid() const noexcept;
  void Release() noexcept;

  // SetupDiEnumDeviceInterfaces: false with kErrorNoMoreItems past the last interface.
  bool HasInterface(std::uint32_t index) const;
  // SetupDiGetDeviceInterfaceDetail: writes the NUL-terminated device path into pathBuffer and the
  // interface's device node into device. An empty or short buffer fails with
  // kErrorInsufficientBuffer and sets requiredSize (path length + 1).
  bool GetInterfaceDetail(std::uint32_t index, std::span<char> pathBuffer,
                          std::uint32_t& requiredSize, DeviceInstance& device) const;
  // The device of a ForDeviceId set (SetupDiOpenDeviceInfo's record).
  bool GetOpenedDevice(DeviceInstance& device) const;

 private:
  explicit DeviceInfoSet(std::uint64_t id) : id_(id) {}
  std::uint64_t id_ = 0;
};

// SetupDiGetDeviceRegistryProperty(SPDRP_LOCATION_INFORMATION): NUL-terminated text; an empty or
// short buffer fails with kErrorInsufficientBuffer and sets requiredSize. A device without the
// property fails with kErrorNotSupported.
bool GetLocationInformation(DeviceInstance device, std::span<char> buffer,
                            std::uint32_t& requiredSize);
// SetupDiGetDeviceRegistryProperty(SPDRP_UI_NUMBER).
bool GetUINumber(DeviceInstance device, std::uint32_t& uiNumber);
// CM_Get_Parent, CM_Get_Device_ID_Size (length without the NUL), CM_Get_Device_ID.
bool GetParentDevice(DeviceInstance child, DeviceInstance& parent);
bool GetDeviceIdSize(DeviceInstance device, std::uint32_t& length);
bool GetDeviceId(DeviceInstance device, std::span<char> buffer);

// An open device (CreateFileA with GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING), closed by its
// destructor. A shared open allows other read/write opens; an exclusive one allows none and is
// refused with kErrorSharingViolation while any other handle is open.
class DeviceHandle {
 public:
  DeviceHandle() = default;
  static DeviceHandle Open(std::string_view devicePath, bool shareReadWrite);

  DeviceHandle(DeviceHandle&& other) noexcept;
  DeviceHandle& operator=(DeviceHandle&& other) noexcept;
  DeviceHandle(const DeviceHandle&) = delete;
  DeviceHandle& operator=(const DeviceHandle&) = delete;
  ~DeviceHandle();

  bool Valid() const noexcept;
  void Close() noexcept;

  // DeviceIoControl(code, buffer, size, buffer, size, &bytesReturned, nullptr): the driver reads
  // the request from the buffer and answers in it. False (with the last error) when refused.
  bool IoControl(std::uint32_t code, std::span<std::byte> buffer,
                 std::uint32_t* bytesReturned = nullptr) const;

 private:
  explicit DeviceHandle(std::uint64_t id) : id_(id) {}
  std::uint64_t id_ = 0;
};

// What keeps the devices of this computer from being listed at all (the simulated rig's
// description is malformed), as a sentence for the user; nullopt when they can be listed.
std::optional<std::string> DeviceSetupProblem();

}  // namespace orvik::win
