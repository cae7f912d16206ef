// The driver interface every card object speaks: 33 operations in a fixed order. This base carries
// the remote side (a board in another computer, reached through its nub server); the local kernel
// driver is CVexoWinDriverInterface.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "driver/board_types.h"
#include "driver/driver_records.h"
#include "driver/nub_socket.h"
#include "win/win_types.h"

// nubHandle of a board that is not remote.
inline constexpr std::int32_t kLocalBoardHandle = -1;

class CVexoDriverInterface {
 public:
  CVexoDriverInterface() = default;
  CVexoDriverInterface(const CVexoDriverInterface&) = delete;
  CVexoDriverInterface& operator=(const CVexoDriverInterface&) = delete;

  // Slot 0: the nub socket closes with the object.
  virtual ~CVexoDriverInterface();
  // Slot 1. hostName may be null or empty for a local board.
  virtual bool Open(std::uint16_t boardNumber, bool displayErrors, std::int32_t boardType,
                    const char* hostName) = 0;
  virtual bool SetShareMode(bool shared) = 0;
  virtual bool Close() = 0;
  virtual bool WriteRegister(std::uint32_t registerNumber, std::uint32_t value,
                             std::uint32_t mask = 0xFFFFFFFF, std::uint32_t shift = 0);
  virtual bool ReadRegister(std::uint32_t registerNumber, std::uint32_t& value,
                            std::uint32_t mask = 0xFFFFFFFF, std::uint32_t shift = 0);
  // Reads every record in order; on failure failingRegister names the register that failed.
  virtual bool ReadRegisterMulti(std::span<RegisterReadRecord> records,
                                 std::uint32_t& failingRegister);
  virtual bool WriteDriverRegister10053() = 0;
  virtual bool DmaTransfer(std::uint32_t engine, bool toHost, std::uint32_t frame,
                           void* hostAddress, std::uint32_t byteOffset, std::uint32_t byteCount,
                           bool synchronous) = 0;
  virtual bool UnlockAllBuffers() = 0;
  virtual bool UnlockBuffer(void* hostAddress) = 0;
  virtual bool LockBuffer(void* hostAddress, std::uint32_t byteCount) = 0;
  virtual bool ConfigureInterrupt(bool enable, std::uint32_t interruptKind) = 0;
  virtual bool MapFrameBuffers() = 0;
  virtual bool UnmapFrameBuffers() = 0;
  virtual bool MapRegisters() = 0;
  virtual bool UnmapRegisters() = 0;
  virtual bool MapAuxRegion() = 0;
  virtual bool UnmapAuxRegion() = 0;
  // event is the caller's handle variable: filled on subscribe, cleared on unsubscribe.
  virtual bool ConfigureSubscription(bool subscribe, std::uint32_t interruptKind,
                                     orvik::win::Handle& event) = 0;
  virtual bool getInterruptCount(std::uint32_t interruptKind, std::uint32_t& count) = 0;
  virtual bool WaitForInterrupt(std::uint32_t interruptKind, std::uint32_t timeoutMs);
  virtual bool AutoCirculate(AutoCirculateCommand& command);
  virtual bool QueryReserved() = 0;
  virtual bool GetDriverVersion(std::uint32_t& version) = 0;
  virtual std::uint16_t SleepMs(std::uint32_t milliseconds);
  virtual bool DriverGetBitFileInformation(BitFileInfo& info, std::uint32_t bitfileKind);
  virtual bool DriverGetBuildInformation(DriverBuildInfo& info);
  virtual bool SwitchBitfile(std::uint32_t boardID, std::uint32_t bitfileNumber);
  virtual std::uint32_t GetNubProtocolVersion();
  virtual bool DisplayError(std::string_view text);
  virtual bool OpenRemote(std::uint16_t boardNumber, bool displayErrors, std::int32_t boardType,
                          const char* hostName);
  virtual bool CloseRemote();

  bool IsOpen() const noexcept { return isOpen; }
  std::uint16_t GetBoardNumber() const noexcept { return boardNumber; }
  std::uint32_t GetBoardType() const noexcept { return static_cast<std::uint32_t>(boardType); }

 protected:
  bool IsRemote() const noexcept { return nubHandle != kLocalBoardHandle; }

  std::uint16_t boardNumber = 0;
  bool isOpen = false;
  std::int32_t boardType = BOARDTYPE_UNKNOWN;
  std::uint32_t boardID = 0;
  bool displayErrors = false;
  std::uint32_t slotNumber = 0;
  NubSocket nubSocket;
  std::string nubHostName;
  std::int32_t nubHandle = kLocalBoardHandle;
  std::uint32_t nubProtocolVersion = 0;

 protected:
  // One function per nub request; each answers the request's result code (0 = success).
  std::int32_t NubOpen(std::uint16_t number, std::int32_t type);
  std::int32_t NubReadRegister(std::uint32_t registerNumber, std::uint32_t& value,
                               std::uint32_t mask, std::uint32_t shift);
  std::int32_t NubWriteRegister(std::uint32_t registerNumber, std::uint32_t value,
                                std::uint32_t mask, std::uint32_t shift);
  std::int32_t NubReadRegisterMulti(std::span<RegisterReadRecord> records,
                                    std::uint32_t& failingRegister);
  std::int32_t NubWaitForInterrupt(std::uint32_t interruptKind, std::uint32_t timeoutMs);
  std::int32_t NubAutoCirculate(AutoCirculateCommand& command);
  std::int32_t NubGetBitFileInformation(BitFileInfo& info, std::uint32_t bitfileKind);
  std::int32_t NubGetBuildInformation(DriverBuildInfo& info);
  std::int32_t NubDownloadTestPattern(std::uint32_t channel, std::uint32_t frameBufferFormat,
                                      std::uint16_t componentMask, bool useDma,
                                      std::uint32_t patternNumber);

  // The test-pattern generator's remote form: the server draws the pattern on its own board with
  // these settings. A failure goes to DisplayError.
  bool DownloadTestPatternRemote(std::uint32_t channel, std::uint32_t frameBufferFormat,
                                 std::uint16_t componentMask, bool useDma,
                                 std::uint32_t patternNumber);
};
