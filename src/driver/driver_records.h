// Records the driver interface exchanges with its callers: the bit-file information, the
// register-read list of ReadRegisterMulti, the build information and the autocirculate command.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "devices/devices.h"
#include "win/win_types.h"

// What the driver (or the configuration flash) says about a bit-file. Stored byte for byte as the
// driver answers it; the texts are fixed 16-byte fields, NUL-padded but not always NUL-terminated.
struct BitFileInfo {
  std::uint32_t checkValue = 0;
  std::uint32_t recordVersion = 0;
  std::uint32_t recordSize = 0;
  std::uint32_t bitstreamLength = 0;
  std::array<char, 16> date{};
  std::array<char, 16> time{};
  std::array<char, 16> designName{};
  // Compared with the wanted bit-file before a switch.
  std::uint32_t loadedBitfile = 0;
  std::array<char, 16> partName{};
  std::uint32_t bitfileKind = 0;
  std::array<std::uint8_t, 936> reserved{};
};
static_assert(sizeof(BitFileInfo) == 1024);
static_assert(offsetof(BitFileInfo, checkValue) == 0);
static_assert(offsetof(BitFileInfo, recordVersion) == 4);
static_assert(offsetof(BitFileInfo, recordSize) == 8);
static_assert(offsetof(BitFileInfo, bitstreamLength) == 12);
static_assert(offsetof(BitFileInfo, date) == 16);
static_assert(offsetof(BitFileInfo, time) == 32);
static_assert(offsetof(BitFileInfo, designName) == 48);
static_assert(offsetof(BitFileInfo, loadedBitfile) == 64);
static_assert(offsetof(BitFileInfo, partName) == 68);
static_assert(offsetof(BitFileInfo, bitfileKind) == 84);
static_assert(offsetof(BitFileInfo, reserved) == 88);

// A fixed text field up to its first NUL (or all 16 characters when there is none).
inline std::string_view FieldText(const std::array<char, 16>& field) {
  std::size_t length = 0;
  while (length < field.size() && field[length] != '\0') ++length;
  return {field.data(), length};
}

// One entry of ReadRegisterMulti: the caller fills register, mask and shift; the read fills value.
struct RegisterReadRecord {
  std::uint32_t registerNumber = 0;
  std::uint32_t value = 0;
  std::uint32_t mask = 0xFFFFFFFF;
  std::uint32_t shift = 0;
};
static_assert(sizeof(RegisterReadRecord) == 16);

// The driver's build information: two numbers and 1024 bytes kept as they come.
struct DriverBuildInfo {
  std::uint32_t word0 = 0;
  std::uint32_t word1 = 0;
  std::array<std::byte, 1024> data{};
};
static_assert(sizeof(DriverBuildInfo) == 1032);
static_assert(offsetof(DriverBuildInfo, data) == 8);

// An autocirculate command as callers fill it. The caller's blocks are views of the caller's
// memory; a block shorter than its command needs counts as missing.
struct AutoCirculateCommand {
  std::uint32_t command = 0;
  std::uint32_t field2 = 0;
  std::uint32_t field3 = 0;
  std::uint32_t field4 = 0;
  std::uint32_t field5 = 0;
  std::uint32_t field6 = 0;
  std::array<std::uint8_t, 8> options{};
  std::array<std::span<std::byte>, 4> blocks{};
};

// The caller blocks of the autocirculate commands, by size.
inline constexpr std::size_t kAutoCirculateStatusAnswerBytes = 80;     // command 4, first block
inline constexpr std::size_t kAutoCirculateFrameStampBytes = 128;      // commands 5 and 13
inline constexpr std::size_t kAutoCirculateTransferBytes = 168;        // transfer record
inline constexpr std::size_t kAutoCirculateTransferStatusBytes = 160;  // transfer status
inline constexpr std::size_t kAutoCirculateRoutingBytes = 244;         // command 11/12 third block
inline constexpr std::size_t kAutoCirculateTimeValuesBytes = 5 * 8;    // five u64
// Where the transfer record carries its audio buffer, read for the alignment check.
inline constexpr std::size_t kTransferAudioBufferOffset = 16;     // u64 host address
inline constexpr std::size_t kTransferAudioByteCountOffset = 24;  // u32

// The system's record of a device (SP_DEVINFO_DATA).
struct DeviceInformationRecord {
  std::uint32_t cbSize = 32;
  orvik::win::Guid classGuid{};
  orvik::win::DeviceInstance devInst = 0;
  std::uint64_t reserved = 0;
};
static_assert(sizeof(DeviceInformationRecord) == 32);
static_assert(offsetof(DeviceInformationRecord, classGuid) == 4);
static_assert(offsetof(DeviceInformationRecord, devInst) == 20);
static_assert(offsetof(DeviceInformationRecord, reserved) == 24);
