// Bit-file information (from the driver, or from the configuration flash header on the boards
// that keep it there) and switching the loaded bit-file.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "cardmodel/capabilities.h"
#include "driver/byte_order.h"
#include "driver/driver_request.h"
#include "driver/flash_header.h"
#include "driver/interrupt_kinds.h"
#include "driver/vexo_win_driver_interface.h"

namespace {

constexpr std::size_t kBitFileInfoOffset = 24;

// The flash interface: command/status, byte address, data.
constexpr std::uint32_t kFlashControlRegister = 58;
constexpr std::uint32_t kFlashAddressRegister = 59;
constexpr std::uint32_t kFlashDataRegister = 61;
constexpr std::uint32_t kFlashReadCommand = 11;
constexpr std::uint32_t kFlashBusy = 0x100;

bool ReadsHeaderFromFlash(std::uint32_t id) { return BoardHasConfigurationFlash(id); }

// Registers a bit-file switch must not restore: they belong to the new bit-file or the driver.
bool KeptAcrossBitfileSwitch(std::uint32_t registerNumber) {
  return registerNumber == 17 || registerNumber == 48 ||
         (registerNumber >= 51 && registerNumber <= 63) ||
         (registerNumber >= 70 && registerNumber <= 125);
}

}  // namespace

bool CVexoWinDriverInterface::ReadFlashWord(std::uint32_t wordIndex, std::uint32_t& word) {
  if (!WriteRegister(kFlashAddressRegister, wordIndex * 4, 0xFFFFFFFF, 0) ||
      !WriteRegister(kFlashControlRegister, kFlashReadCommand, 0xFFFFFFFF, 0)) {
    return false;
  }
  // A flash that never leaves busy must not hang the caller: after the bound the word is lost.
  bool busy = true;
  for (std::uint32_t poll = 0; busy && poll < kFlashBusyPollLimit; ++poll) {
    std::uint32_t status = kFlashBusy;
    if (!ReadRegister(kFlashControlRegister, status, 0xFFFFFFFF, 0)) return false;
    busy = (status & kFlashBusy) != 0;
  }
  if (busy) return false;
  return ReadRegister(kFlashDataRegister, word, 0xFFFFFFFF, 0);
}

bool CVexoWinDriverInterface::ReadFlashHeader(BitFileInfo& info) {
  std::array<std::byte, kFlashHeaderBytes> header{};
  for (std::uint32_t i = 0; i < kFlashHeaderBytes / 4; ++i) {
    std::uint32_t word = 0;
    if (!ReadFlashWord(i, word)) return false;
    driver_bytes::StoreLittleEndian<std::uint32_t>(header, i * 4, word);
  }
  return ParseFlashHeader(header, info);
}

bool CVexoWinDriverInterface::DriverGetBitFileInformation(BitFileInfo& info,
                                                          std::uint32_t bitfileKind) {
  if (IsRemote()) {
    if (CVexoDriverInterface::DriverGetBitFileInformation(info, bitfileKind)) return true;
    DisplayError("VexoDriverGetBitFileInformationRemote failed");
    return false;
  }

  if (ReadsHeaderFromFlash(boardID)) {
    // A header that does not parse leaves the caller's record as it was; the answer is still
    // true, with no bit-file loaded as far as the caller can tell.
    ReadFlashHeader(info);
    info.recordSize = sizeof(BitFileInfo);
    info.checkValue = 0;
    info.recordVersion = 0;
    info.loadedBitfile = 0;
    info.bitfileKind = 0;
    return true;
  }

  DriverRequest request(propertySet, kRequestBitFileInformation, kRequestGet,
                        kBitFileInformationRequestBytes);
  if (!Send(request)) {
    DisplayError("DriverGetBitFileInformation failed");
    return false;
  }
  std::array<std::byte, sizeof(BitFileInfo)> answer{};
  request.CopyOut(kBitFileInfoOffset, answer);
  std::memcpy(&info, answer.data(), sizeof(BitFileInfo));
  return true;
}

bool CVexoWinDriverInterface::SwitchBitfile(std::uint32_t id, std::uint32_t bitfileNumber) {
  if (bitfileNumber == 0) return true;

  const std::uint32_t registerCount = BoardRegisterCount(id);
  std::vector<std::uint32_t> saved;
  std::vector<bool> readBack;
  try {
    saved.assign(registerCount, 0);
    readBack.assign(registerCount, false);
  } catch (const std::bad_alloc&) {
    DisplayError(
        "CVexoWinDriverInterface::SwitchBitfile() failed to download new bitfile: out of memory.");
    return false;
  }

  for (std::uint32_t reg = 0; reg < registerCount; ++reg) {
    readBack[reg] = ReadRegister(reg, saved[reg], 0xFFFFFFFF, 0);
  }
  for (std::uint32_t kind = 0; kind < kInterruptKindCount; ++kind) {
    ConfigureInterrupt(false, kind);
  }
  const bool switched = WriteRegister(kBitfileSwitchRegister, bitfileNumber, 0xFFFFFFFF, 0);
  for (std::uint32_t reg = 0; reg < registerCount; ++reg) {
    // A register whose value never came back is not overwritten with a guess.
    if (readBack[reg] && !KeptAcrossBitfileSwitch(reg)) {
      WriteRegister(reg, saved[reg], 0xFFFFFFFF, 0);
    }
  }
  return switched;
}
