/*
 * Builds one driver request in a fixed 1048-byte buffer whose visible length is the size asked
 * for; the constructor writes the 24-byte header, and the put and copy methods move bytes in and
 * out at offsets checked against that size.
 */
#include "driver/driver_request.h"

#include <algorithm>
#include <cassert>

DriverRequest::DriverRequest(const orvik::win::Guid& propertySet, std::uint32_t id,
                             std::uint32_t flags, std::size_t size) noexcept
    : size_(std::min(size, kLargestDriverRequest)) {
  assert(size >= kDriverRequestHeaderBytes && size <= kLargestDriverRequest);
  // The property set is the GUID in its Windows memory layout.
  PutU32(0, propertySet.data1);
  Put<std::uint16_t>(4, propertySet.data2);
  Put<std::uint16_t>(6, propertySet.data3);
  for (std::size_t i = 0; i < propertySet.data4.size(); ++i) PutU8(8 + i, propertySet.data4[i]);
  PutU32(16, id);
  PutU32(20, flags);
}

void DriverRequest::PutBytes(std::size_t offset, std::span<const std::byte> bytes) {
  assert(offset + bytes.size() <= size_);
  std::copy(bytes.begin(), bytes.end(), Bytes().begin() + static_cast<std::ptrdiff_t>(offset));
}

void DriverRequest::CopyOut(std::size_t offset, std::span<std::byte> destination) const {
  assert(offset + destination.size() <= size_);
  const auto source = Bytes().subspan(offset, destination.size());
  std::copy(source.begin(), source.end(), destination.begin());
}
