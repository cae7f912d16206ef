// The substitute kernel driver: answers the kernel-streaming property requests of a device handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace orvik::sim {

class DeviceConnection;

inline constexpr std::uint32_t kKsPropertyControlCode = 0x2F0003;

// Reads the request from `buffer` and answers in it. False with the last error set when refused.
bool HandleRequest(const DeviceConnection& connection, std::span<std::byte> buffer);

}  // namespace orvik::sim
