#include "rtp_clock.h"

namespace orvik::ipstream {

RtpClock::RtpClock(const StreamFormat& format, std::int64_t wallClockNs)
    : startTicks_(static_cast<std::uint64_t>(wallClockNs) / 100'000 * 9 +
                  static_cast<std::uint64_t>(wallClockNs) % 100'000 * 9 / 100'000),
      rateNumerator_(format.rateNumerator == 0 ? 1 : format.rateNumerator),
      rateDenominator_(format.rateNumerator == 0 ? 1 : format.rateDenominator) {}

std::uint32_t RtpClock::Timestamp(std::uint64_t frames, std::uint32_t field) const noexcept {
  // Ticks of frames.field: (2 frames + field) half intervals, each 90000 den / (2 num) ticks;
  // within 64 bits for years of frames.
  const std::uint64_t halves = 2 * frames + field;
  const std::uint64_t ticks = halves * kRtpVideoClockHz * rateDenominator_ / (2 * rateNumerator_);
  return static_cast<std::uint32_t>(startTicks_ + ticks);
}

}  // namespace orvik::ipstream
