// The driver interface on the local kernel driver: finds the board among the system's device
// interfaces, holds a handle to it and performs every operation as a kernel-streaming property
// request on that handle. A board opened with a host name goes through the nub instead.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "devices/devices.h"
#include "driver/driver_records.h"
#include "driver/interrupt_kinds.h"
#include "driver/vexo_driver_interface.h"
#include "win/win_types.h"

class DriverRequest;

// Caption of the driver's error message boxes.
inline constexpr std::string_view kDriverErrorCaption = "CVexoWinDriverInterface";

// Register numbers from 10000 up are values the driver holds, not card registers.
inline constexpr std::uint32_t kBoardIDRegister = 50;
inline constexpr std::uint32_t kDriverVersionRegister = 10002;
inline constexpr std::uint32_t kBitfileSwitchRegister = 10050;
inline constexpr std::uint32_t kDriverRegister10053 = 10053;
// Bit 13 of the driver version: subscriptions carry the event handle itself, not its address.
inline constexpr std::uint32_t kDriverVersionEventByValue = 0x2000;
// How many times the flash read polls its busy bit before it gives the header up.
inline constexpr std::uint32_t kFlashBusyPollLimit = 500;

class CVexoWinDriverInterface : public CVexoDriverInterface {
 public:
  CVexoWinDriverInterface() = default;
  ~CVexoWinDriverInterface() override;

  bool Open(std::uint16_t boardNumber, bool displayErrors, std::int32_t boardType,
            const char* hostName) override;
  bool SetShareMode(bool shared) override;
  bool Close() override;
  bool WriteRegister(std::uint32_t registerNumber, std::uint32_t value,
                     std::uint32_t mask = 0xFFFFFFFF, std::uint32_t shift = 0) override;
  bool ReadRegister(std::uint32_t registerNumber, std::uint32_t& value,
                    std::uint32_t mask = 0xFFFFFFFF, std::uint32_t shift = 0) override;
  bool WriteDriverRegister10053() override;
  bool DmaTransfer(std::uint32_t engine, bool toHost, std::uint32_t frame, void* hostAddress,
                   std::uint32_t byteOffset, std::uint32_t byteCount, bool synchronous) override;
  bool UnlockAllBuffers() override;
  bool UnlockBuffer(void* hostAddress) override;
  bool LockBuffer(void* hostAddress, std::uint32_t byteCount) override;
  bool ConfigureInterrupt(bool enable, std::uint32_t interruptKind) override;
  bool MapFrameBuffers() override;
  bool UnmapFrameBuffers() override;
  bool MapRegisters() override;
  bool UnmapRegisters() override;
  bool MapAuxRegion() override;
  bool UnmapAuxRegion() override;
  bool ConfigureSubscription(bool subscribe, std::uint32_t interruptKind,
                             orvik::win::Handle& event) override;
  bool getInterruptCount(std::uint32_t interruptKind, std::uint32_t& count) override;
  bool WaitForInterrupt(std::uint32_t interruptKind, std::uint32_t timeoutMs) override;
  bool AutoCirculate(AutoCirculateCommand& command) override;
  bool QueryReserved() override;
  bool GetDriverVersion(std::uint32_t& version) override;
  std::uint16_t SleepMs(std::uint32_t milliseconds) override;
  bool DriverGetBitFileInformation(BitFileInfo& info, std::uint32_t bitfileKind) override;
  bool SwitchBitfile(std::uint32_t boardID, std::uint32_t bitfileNumber) override;
  bool DisplayError(std::string_view text) override;

  // The event field of a subscribable interrupt kind; null for the others.
  orvik::win::Handle* InterruptEventFor(std::uint32_t interruptKind) noexcept;
  // Successful waits on a counted interrupt kind; 0 for the others.
  std::uint32_t InterruptWaitCount(std::uint32_t interruptKind) const noexcept;

 protected:
  std::array<orvik::win::Handle, 15> interruptEvents{};
  std::array<std::uint32_t, 8> interruptWaitCounts{};
  std::byte* frameBufferBase = nullptr;
  std::byte* channel1FrameBase = nullptr;
  std::byte* channel2FrameBase = nullptr;
  std::byte* registerMapBase = nullptr;
  std::uint32_t mappedRegionSize = 0;
  std::byte* auxRegionBase = nullptr;
  std::uint32_t frameBufferMemorySize = 0;
  std::uint32_t frameBytes = 0;
  std::uint32_t frameCount = 0;
  // The interface detail of the open board: cbSize word, then the NUL-terminated device path.
  std::vector<char> interfaceDetail;
  DeviceInformationRecord deviceInfo{};
  orvik::win::DeviceInfoSet deviceInfoSet;
  orvik::win::DeviceHandle device;
  bool shareDevice = true;
  orvik::win::Guid propertySet{};
  std::vector<void*> lockedBuffers;

 private:
  std::uint32_t auxRegionSize = 0;

  // Open, step by step.
  bool OpenLocalDevice(std::uint16_t number);
  bool ReadInterfaceDetail(std::uint16_t number);
  bool ReadSlotNumber();
  bool ReadSlotNumberThroughParent();
  bool ReadSlotNumberOfDevice();
  void ReleaseDeviceInformation() noexcept;
  void InitialiseAfterOpen();

  // One kernel-streaming property request on the open device.
  bool Send(DriverRequest& request) const;
  bool ReadDriverVersionForSubscription(std::uint32_t& requestId);
  bool MapRegion(std::uint8_t region, std::uint64_t& address, std::uint32_t& size);
  bool UnmapRegion(std::uint8_t region, std::uint64_t address);
  bool ReadFlashWord(std::uint32_t wordIndex, std::uint32_t& word);
  bool ReadFlashHeader(BitFileInfo& info);
  bool SendAutoCirculate(AutoCirculateCommand& command);
  bool SendAutoCirculateTransfer(AutoCirculateCommand& command, std::uint32_t requestId,
                                 std::size_t recordBytes);
};
