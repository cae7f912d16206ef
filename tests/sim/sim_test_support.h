// Request records built by hand at their byte offsets, and board opens through the device layer.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "devices/devices.h"
#include "win/win_types.h"

namespace orvik::test {

// Any type other than 2 or 8 falls back to the type-4 class, so an unsupported type still
// addresses type-4 boards.
inline win::Guid InterfaceClassOf(int boardType) {
  switch (boardType) {
    case 2:
      return {0x3280A641, 0x5159, 0x4F43, {0xB5, 0x5D, 0xE0, 0x5A, 0xBB, 0x47, 0xC3, 0x50}};
    case 8:
      return {0x2BFA1669, 0x17F7, 0x4CF9, {0x8E, 0x05, 0x50, 0x0B, 0x8C, 0xB8, 0x14, 0x97}};
    default:
      return {0x84963F56, 0x67FC, 0x461C, {0x80, 0x40, 0xCC, 0x89, 0x1B, 0x87, 0x19, 0x5B}};
  }
}

// A zero-filled request: property set GUID at 0 (Windows layout), Id at 16, flags at 20.
class Request {
 public:
  // The GUID is written in Windows byte order: data1, data2 and data3 little-endian, data4 as
  // given. size must be at least 24, or at() throws std::out_of_range; bytes after the header stay
  // zero.
  Request(int boardType, std::uint32_t id, std::uint32_t flags, std::size_t size) : bytes_(size) {
    const win::Guid guid = InterfaceClassOf(boardType);
    Put32(0, guid.data1);
    Put8(4, static_cast<std::uint8_t>(guid.data2));
    Put8(5, static_cast<std::uint8_t>(guid.data2 >> 8));
    Put8(6, static_cast<std::uint8_t>(guid.data3));
    Put8(7, static_cast<std::uint8_t>(guid.data3 >> 8));
    for (std::size_t i = 0; i < 8; ++i) Put8(8 + i, guid.data4[i]);
    Put32(16, id);
    Put32(20, flags);
  }

  void Put8(std::size_t offset, std::uint8_t value) { bytes_.at(offset) = std::byte{value}; }
  // Little-endian: 0x12345678 is stored as 78 56 34 12.
  void Put32(std::size_t offset, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i)
      Put8(offset + i, static_cast<std::uint8_t>(value >> (8 * i)));
  }
  // The low word goes first, at offset.
  void Put64(std::size_t offset, std::uint64_t value) {
    Put32(offset, static_cast<std::uint32_t>(value));
    Put32(offset + 4, static_cast<std::uint32_t>(value >> 32));
  }
  std::uint8_t Get8(std::size_t offset) const {
    return std::to_integer<std::uint8_t>(bytes_.at(offset));
  }
  std::uint32_t Get32(std::size_t offset) const {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t{Get8(offset + i)} << (8 * i);
    return value;
  }
  std::uint64_t Get64(std::size_t offset) const {
    return Get32(offset) | (std::uint64_t{Get32(offset + 4)} << 32);
  }
  // Gives direct access to the bytes so a built request can be cut short afterwards.
  std::vector<std::byte>& Bytes() { return bytes_; }
  std::span<std::byte> Span() { return bytes_; }

 private:
  std::vector<std::byte> bytes_;
};

// The board number is used as the interface index, so numbers within a type must match enumeration
// order. A path that does not fit in 512 bytes, or a missing board, gives "".
inline std::string DevicePathOf(int boardType, std::uint32_t boardNumber) {
  const auto set = win::DeviceInfoSet::PresentInterfaces(InterfaceClassOf(boardType));
  std::vector<char> path(512);
  std::uint32_t required = 0;
  win::DeviceInstance device = 0;
  if (!set.GetInterfaceDetail(boardNumber, path, required, device)) return {};
  return path.data();
}

inline win::DeviceHandle OpenBoard(int boardType, std::uint32_t boardNumber, bool share = true) {
  return win::DeviceHandle::Open(DevicePathOf(boardType, boardNumber), share);
}

// One register request through a device handle; the register record is 40 bytes.
struct RegisterAccess {
  // Only a reference is held: the handle must outlive this object.
  const win::DeviceHandle& device;
  int boardType = 4;

  bool Read(std::uint32_t reg, std::uint32_t& value, std::uint32_t mask = 0xFFFFFFFF,
            std::uint32_t shift = 0) const {
    Request request(boardType, 0, 1, 40);
    request.Put32(24, reg);
    request.Put32(32, mask);
    request.Put32(36, shift);
    if (!device.IoControl(win::kIoctlKsProperty, request.Span())) return false;
    // The answer comes from offset 28; when the call fails, value keeps its old contents.
    value = request.Get32(28);
    return true;
  }
  bool Write(std::uint32_t reg, std::uint32_t value, std::uint32_t mask = 0xFFFFFFFF,
             std::uint32_t shift = 0) const {
    Request request(boardType, 0, 2, 40);
    request.Put32(24, reg);
    // The value is sent unshifted; the tests above show the driver shifting it and applying the
    // mask.
    request.Put32(28, value);
    request.Put32(32, mask);
    request.Put32(36, shift);
    return device.IoControl(win::kIoctlKsProperty, request.Span());
  }
};

}  // namespace orvik::test
