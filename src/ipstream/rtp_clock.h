// The stream's 90 kHz media clock: one count for every frame and field, read from the wall clock
// once when the stream starts (so that receivers see RTP timestamps from the reference's epoch, as
// `a=mediaclk:direct=0` says) and advanced by exactly a frame interval for each frame interval of
// the board, so no two frames share a timestamp and none drifts from the board's own count.
#pragma once

#include <cstdint>

#include "stream_format.h"

namespace orvik::ipstream {

inline constexpr std::uint64_t kRtpVideoClockHz = 90'000;

class RtpClock {
 public:
  // The first frame at `wallClockNs` (nanoseconds since the epoch), in the format's frame rate.
  RtpClock(const StreamFormat& format, std::int64_t wallClockNs);

  // The timestamp of frame `frames` intervals after the first; with `field` 1, of its second
  // field, half an interval later.
  std::uint32_t Timestamp(std::uint64_t frames, std::uint32_t field = 0) const noexcept;

 private:
  std::uint64_t startTicks_ = 0;
  std::uint64_t rateNumerator_ = 1;
  std::uint64_t rateDenominator_ = 1;
};

}  // namespace orvik::ipstream
