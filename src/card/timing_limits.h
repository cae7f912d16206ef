// Output timing limits (register 14: horizontal in bits 0-15, vertical in bits 16-31). Each board
// family has its own defaults and ranges per video format; the card answers none for a format it
// has no timing for.
#pragma once

#include <cstdint>
#include <optional>

struct TimingLimits {
  std::int32_t horizontalDefault = 0;
  std::int32_t horizontalMinimum = 0;
  std::int32_t horizontalMaximum = 0;
  std::int32_t verticalDefault = 0;
  std::int32_t verticalMinimum = 0;
  std::int32_t verticalMaximum = 0;
  friend bool operator==(const TimingLimits&, const TimingLimits&) = default;
};

// Limits for a board (ID and board type of its driver family) at a video format. Empty when the
// board has no timing registers to speak of (TARSA C3 and VEXO F1 off types 2 and 4) or the
// format has no row (an all-zero row would clamp the timing to zero, so it counts as none).
std::optional<TimingLimits> TimingLimitsFor(std::uint32_t boardID, std::uint32_t boardType,
                                            std::uint32_t videoFormat);
