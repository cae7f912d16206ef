// Finding, opening and closing a local board; the error display.
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "cardmodel/capabilities.h"
#include "devices/devices.h"
#include "driver/board_types.h"
#include "driver/location_text.h"
#include "driver/vexo_win_driver_interface.h"
#include "win/events.h"

namespace {

// The interface detail begins with its size field (8, as the 64-bit system counts it); the device
// path follows directly.
constexpr std::uint32_t kInterfaceDetailHeaderSize = 8;
constexpr std::size_t kInterfaceDetailPathOffset = sizeof(std::uint32_t);

constexpr std::uint32_t kFrameGeometryRegister = 0;
constexpr std::uint32_t kChannel1ControlRegister = 1;

// A location text of the device, read with the usual size query first.
bool ReadLocationText(orvik::win::DeviceInstance deviceInstance, std::string& text) {
  std::uint32_t required = 0;
  if (orvik::win::GetLocationInformation(deviceInstance, {}, required)) {
    text.clear();
    return true;
  }
  if (orvik::win::GetLastError() != orvik::win::kErrorInsufficientBuffer || required == 0) {
    return false;
  }
  std::string buffer(required, '\0');
  if (!orvik::win::GetLocationInformation(deviceInstance, std::span(buffer.data(), buffer.size()),
                                          required)) {
    return false;
  }
  text.assign(buffer.c_str());
  return true;
}

}  // namespace

CVexoWinDriverInterface::~CVexoWinDriverInterface() {
  if (isOpen) Close();
  lockedBuffers.clear();
}

bool CVexoWinDriverInterface::Open(std::uint16_t number, bool showErrors, std::int32_t type,
                                   const char* hostName) {
  if (isOpen) {
    // The same board number is taken as the same board: type and host are not compared.
    if (number == boardNumber) return true;
    Close();
  }

  nubHandle = kLocalBoardHandle;
  device.Close();
  boardType = type == BOARDTYPE_UNKNOWN ? BOARDTYPE_DRIVER_B : type;
  displayErrors = showErrors;

  const std::optional<BoardTypeInfo> typeInfo = FindBoardType(boardType);
  if (typeInfo && typeInfo->localOpen == LocalOpen::Refused) {
    DisplayError(typeInfo->refusalText);
    return false;
  }

  if (hostName != nullptr && *hostName != '\0') {
    if (!OpenRemote(number, showErrors, boardType, hostName)) {
      DisplayError("Failed to open board on remote host.");
      return false;
    }
    // Kept for remote boards too, so that a second Open of the same number is recognised.
    boardNumber = number;
  } else {
    if (!typeInfo || typeInfo->localOpen != LocalOpen::Supported) return false;
    propertySet = typeInfo->interfaceClass;
    boardNumber = number;
    // A type-4 board outside an expansion chassis has no slot of its own to report; an object
    // reused for the next board (as the board scan does) would otherwise report the last one's.
    slotNumber = 0;
    try {
      if (!OpenLocalDevice(number)) return false;
    } catch (const std::bad_alloc&) {
      ReleaseDeviceInformation();
      device.Close();
      return false;
    }
  }

  InitialiseAfterOpen();
  return true;
}

bool CVexoWinDriverInterface::OpenLocalDevice(std::uint16_t number) {
  deviceInfoSet = orvik::win::DeviceInfoSet::PresentInterfaces(propertySet);
  if (!deviceInfoSet.Valid()) return false;
  if (!deviceInfoSet.HasInterface(number) || !ReadInterfaceDetail(number) || !ReadSlotNumber()) {
    ReleaseDeviceInformation();
    return false;
  }

  const char* devicePath = interfaceDetail.data() + kInterfaceDetailPathOffset;
  device = orvik::win::DeviceHandle::Open(devicePath, shareDevice);
  if (!device.Valid()) {
    ReleaseDeviceInformation();
    return false;
  }
  return true;
}

bool CVexoWinDriverInterface::ReadInterfaceDetail(std::uint16_t number) {
  std::uint32_t requiredSize = 0;
  orvik::win::DeviceInstance deviceInstance = 0;
  // The size query must fail for the one reason that tells the size.
  if (deviceInfoSet.GetInterfaceDetail(number, {}, requiredSize, deviceInstance) ||
      orvik::win::GetLastError() != orvik::win::kErrorInsufficientBuffer) {
    return false;
  }

  interfaceDetail.assign(kInterfaceDetailPathOffset + requiredSize, '\0');
  std::memcpy(interfaceDetail.data(), &kInterfaceDetailHeaderSize, sizeof(std::uint32_t));
  deviceInfo = DeviceInformationRecord{};
  const std::span<char> path = std::span(interfaceDetail).subspan(kInterfaceDetailPathOffset);
  if (!deviceInfoSet.GetInterfaceDetail(number, path, requiredSize, deviceInstance)) return false;
  // The path must be terminated inside the buffer whatever the system wrote.
  interfaceDetail.back() = '\0';
  deviceInfo.classGuid = propertySet;
  deviceInfo.devInst = deviceInstance;
  return true;
}

bool CVexoWinDriverInterface::ReadSlotNumber() {
  return boardType == BOARDTYPE_DRIVER_B ? ReadSlotNumberThroughParent() : ReadSlotNumberOfDevice();
}

// Boards of type 4 sit behind a bridge: the chassis slot is the bridge's location.
bool CVexoWinDriverInterface::ReadSlotNumberThroughParent() {
  orvik::win::DeviceInstance parent = 0;
  std::uint32_t idLength = 0;
  if (!orvik::win::GetParentDevice(deviceInfo.devInst, parent) ||
      !orvik::win::GetDeviceIdSize(parent, idLength)) {
    return false;
  }
  std::string parentId(2 * static_cast<std::size_t>(idLength) + 1, '\0');
  if (!orvik::win::GetDeviceId(parent, std::span(parentId.data(), parentId.size()))) return false;
  parentId.resize(std::strlen(parentId.c_str()));

  const orvik::win::DeviceInfoSet parentSet = orvik::win::DeviceInfoSet::ForDeviceId(parentId);
  orvik::win::DeviceInstance parentDevice = 0;
  if (!parentSet.Valid() || !parentSet.GetOpenedDevice(parentDevice)) return false;
  std::string location;
  if (!ReadLocationText(parentDevice, location)) return false;
  if (const std::optional<std::uint32_t> slot = ChassisSlotNumber(location)) slotNumber = *slot;
  return true;
}

bool CVexoWinDriverInterface::ReadSlotNumberOfDevice() {
  std::string location;
  if (!ReadLocationText(deviceInfo.devInst, location)) return false;
  if (const std::optional<std::uint32_t> slot = ChassisSlotNumber(location)) {
    slotNumber = *slot;
    return true;
  }
  std::uint32_t uiNumber = 0;
  if (!orvik::win::GetUINumber(deviceInfo.devInst, uiNumber)) return false;
  slotNumber = uiNumber;
  return true;
}

void CVexoWinDriverInterface::ReleaseDeviceInformation() noexcept {
  interfaceDetail.clear();
  interfaceDetail.shrink_to_fit();
  deviceInfoSet.Release();
}

void CVexoWinDriverInterface::InitialiseAfterOpen() {
  isOpen = true;
  std::uint32_t id = kNoBoardID;
  if (!ReadRegister(kBoardIDRegister, id, 0xFFFFFFFF, 0)) id = kNoBoardID;
  boardID = id;

  std::uint32_t geometry = 0;
  std::uint32_t formatLow = 0;
  std::uint32_t formatHigh = 0;
  ReadRegister(kFrameGeometryRegister, geometry, 0x78, 3);
  ReadRegister(kChannel1ControlRegister, formatLow, 0x1E, 1);
  ReadRegister(kChannel1ControlRegister, formatHigh, 0x40, 6);
  const std::uint32_t channel1Format = ((formatHigh & 1) << 4) | (formatLow & 0xF);
  frameBufferMemorySize = BoardFrameMemorySize(boardID);
  frameBytes = FrameBytesForFormat(boardID, geometry, channel1Format);
  frameCount = FrameCountForFormat(boardID, geometry, channel1Format);

  frameBufferBase = channel1FrameBase = channel2FrameBase = nullptr;
  registerMapBase = auxRegionBase = nullptr;
  mappedRegionSize = auxRegionSize = 0;
  interruptEvents.fill(orvik::win::kNullHandle);
  interruptWaitCounts.fill(0);
}

bool CVexoWinDriverInterface::Close() {
  if (IsRemote()) return CloseRemote();
  if (!isOpen) return true;

  ReleaseDeviceInformation();
  UnmapFrameBuffers();
  for (const std::uint32_t kind : kCloseUnsubscribeOrder) {
    ConfigureSubscription(false, kind, *InterruptEventFor(kind));
  }
  // An event whose unsubscription the driver refused is still ours to close.
  for (orvik::win::Handle& event : interruptEvents) {
    if (event != orvik::win::kNullHandle) orvik::win::CloseHandle(event);
    event = orvik::win::kNullHandle;
  }
  UnlockAllBuffers();
  UnmapRegisters();
  // Not left mapped past the handle that mapped it.
  UnmapAuxRegion();

  device.Close();
  nubHandle = kLocalBoardHandle;
  isOpen = false;
  return true;
}

bool CVexoWinDriverInterface::SetShareMode(bool shared) {
  shareDevice = shared;
  return true;
}

bool CVexoWinDriverInterface::DisplayError(std::string_view text) {
  if (!displayErrors) return false;
  orvik::win::ShowErrorMessageBox(kDriverErrorCaption, text);
  return true;
}

bool CVexoWinDriverInterface::QueryReserved() { return false; }

std::uint16_t CVexoWinDriverInterface::SleepMs(std::uint32_t milliseconds) {
  orvik::win::Sleep(milliseconds);
  return static_cast<std::uint16_t>(milliseconds);
}

orvik::win::Handle* CVexoWinDriverInterface::InterruptEventFor(std::uint32_t kind) noexcept {
  const std::optional<std::size_t> index = InterruptEventIndex(kind);
  return index ? &interruptEvents[*index] : nullptr;
}

std::uint32_t CVexoWinDriverInterface::InterruptWaitCount(std::uint32_t kind) const noexcept {
  const std::optional<std::size_t> index = InterruptWaitCounterIndex(kind);
  return index ? interruptWaitCounts[*index] : 0;
}
