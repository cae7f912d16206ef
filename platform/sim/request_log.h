// The substitute driver's copy of the raw requests this process sent, for tests.
#pragma once

#include <cstddef>
#include <span>

namespace orvik::sim {

void LogRequest(std::span<const std::byte> request);

}  // namespace orvik::sim
