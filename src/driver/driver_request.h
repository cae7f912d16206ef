// One kernel-streaming property request as bytes: the 24-byte DriverRequestHeader (property set,
// request Id, flags) followed by the request's record, zero-filled, little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "driver/byte_order.h"
#include "win/win_types.h"

// Request Ids the driver answers.
enum DriverRequestId : std::uint32_t {
  kRequestRegister = 0,
  kRequestMemoryMap = 2,
  kRequestInterruptControl = 3,
  kRequestSubscriptionByAddress = 4,
  kRequestDma = 5,
  kRequestAutoCirculateControl = 6,
  kRequestAutoCirculateStatus = 7,
  kRequestAutoCirculateFrameStamp = 8,
  kRequestAutoCirculateTransfer = 9,
  kRequestSubscriptionByValue = 11,
  kRequestAutoCirculateTransferRouted = 12,
  kRequestAutoCirculateTransferTimed = 14,
  kRequestAutoCirculateFrameStampTimed = 15,
  kRequestAutoCirculateSetTime = 16,
  kRequestBitFileInformation = 17,
  kRequestAutoCirculateInit = 18,
};

// Flags of the header: the direction of the request.
inline constexpr std::uint32_t kRequestGet = 1;  // get, enable, map, subscribe, toward the host
inline constexpr std::uint32_t kRequestSet =
    2;  // set, disable, unmap, unsubscribe, toward the card

inline constexpr std::size_t kDriverRequestHeaderBytes = 24;
inline constexpr std::size_t kLargestDriverRequest = 1048;

// Record sizes.
inline constexpr std::size_t kRegisterRequestBytes = 40;
inline constexpr std::size_t kMemoryMapRequestBytes = 48;
inline constexpr std::size_t kInterruptControlRequestBytes = 32;
inline constexpr std::size_t kDmaRequestBytes = 80;
inline constexpr std::size_t kSubscriptionRequestBytes = 40;
inline constexpr std::size_t kBitFileInformationRequestBytes = 1048;

class DriverRequest {
 public:
  DriverRequest(const orvik::win::Guid& propertySet, std::uint32_t id, std::uint32_t flags,
                std::size_t size) noexcept;

  std::span<std::byte> Bytes() noexcept { return std::span(bytes_).first(size_); }
  std::span<const std::byte> Bytes() const noexcept { return std::span(bytes_).first(size_); }

  void PutU8(std::size_t offset, std::uint8_t value) { Put(offset, value); }
  void PutU32(std::size_t offset, std::uint32_t value) { Put(offset, value); }
  void PutU64(std::size_t offset, std::uint64_t value) { Put(offset, value); }
  void PutBytes(std::size_t offset, std::span<const std::byte> bytes);
  std::uint32_t GetU32(std::size_t offset) const {
    return driver_bytes::LoadLittleEndian<std::uint32_t>(Bytes(), offset);
  }
  std::uint64_t GetU64(std::size_t offset) const {
    return driver_bytes::LoadLittleEndian<std::uint64_t>(Bytes(), offset);
  }
  void CopyOut(std::size_t offset, std::span<std::byte> destination) const;

 private:
  template <typename T>
  void Put(std::size_t offset, T value) {
    driver_bytes::StoreLittleEndian<T>(Bytes(), offset, value);
  }

  std::array<std::byte, kLargestDriverRequest> bytes_{};
  std::size_t size_;
};

// A host address as the driver's records carry it.
inline std::uint64_t HostAddressWord(const void* address) noexcept {
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(address));
}
