// Output timing: register 14 holds the horizontal (bits 0-15) and vertical (bits 16-31) position
// of the output against the reference. The card takes a one-step horizontal change only after
// overshooting it, so such a step is written in two moves with an echo wait between them.
#include <algorithm>
#include <chrono>

#include "card/vexo_card.h"
#include "win/win_types.h"

namespace {

constexpr std::uint32_t kTimingRegister = 14;
constexpr std::uint32_t kTimingEchoRegister = 18;
constexpr std::uint32_t kHorizontalMask = 0xFFFF;
constexpr std::uint32_t kVerticalMask = 0xFFFF0000;
constexpr std::uint32_t kVerticalShift = 16;

// The card latches register 14 into register 18 at its next vertical interrupt. A board that
// never echoes must not hold the caller: the wait gives up after this many vertical intervals
// and the final value is written anyway.
constexpr int kEchoWaitIntervals = 4;
// Slowest frame rate the card runs; rate codes it does not name count as this.
constexpr double kSlowestFramesPerSecond = 14.0;

double FramesPerSecondOfRateCode(std::uint32_t rateCode) {
  switch (rateCode) {
    case 1:
      return 60.0;
    case 2:
      return 60000.0 / 1001.0;
    case 3:
      return 30.0;
    case 4:
      return 30000.0 / 1001.0;
    case 5:
      return 25.0;
    case 6:
      return 24.0;
    case 7:
      return 24000.0 / 1001.0;
    case 8:
      return 50.0;
    default:
      return kSlowestFramesPerSecond;
  }
}

// Offsets move the output later on boards with mixer registers and earlier on the others.
std::int64_t TimingValue(std::int32_t defaultValue, std::int32_t offset, bool mixer) {
  return mixer ? std::int64_t{defaultValue} + offset : std::int64_t{defaultValue} - offset;
}

std::uint32_t Clamped(std::int64_t value, std::int32_t minimum, std::int32_t maximum) {
  if (value > maximum) value = maximum;  // the maximum is checked first
  if (value < minimum) value = minimum;
  // Register halves are 16 bits: never let a negative limit wrap into a huge timing.
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(value, 0, 0xFFFF));
}

}  // namespace

bool CVexoCard::GetTimingLimits(TimingLimits& limits) {
  std::uint32_t format = 0;
  if (!GetVideoFormat(format)) return false;
  const auto found = TimingLimitsFor(boardID, GetBoardType(), format);
  if (!found) return false;
  limits = *found;
  return true;
}

bool CVexoCard::GetTimingLimits(std::int32_t& horizontalDefault, std::int32_t& horizontalMinimum,
                                std::int32_t& horizontalMaximum, std::int32_t& verticalDefault,
                                std::int32_t& verticalMinimum, std::int32_t& verticalMaximum) {
  TimingLimits limits;
  if (!GetTimingLimits(limits)) return false;
  horizontalDefault = limits.horizontalDefault;
  horizontalMinimum = limits.horizontalMinimum;
  horizontalMaximum = limits.horizontalMaximum;
  verticalDefault = limits.verticalDefault;
  verticalMinimum = limits.verticalMinimum;
  verticalMaximum = limits.verticalMaximum;
  return true;
}

bool CVexoCard::WriteHorizontalTiming(std::uint32_t horizontal) {
  return WriteRegister(kTimingRegister, horizontal, kHorizontalMask, 0);
}

void CVexoCard::WaitForTimingEcho(std::uint32_t horizontal) {
  std::uint32_t rateCode = 0;
  if (!GetFrameRate(rateCode)) rateCode = 0;
  const auto bound =
      std::chrono::duration<double>(kEchoWaitIntervals / FramesPerSecondOfRateCode(rateCode));
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(bound);

  std::uint32_t echo = 0;
  while (ReadRegister(kTimingEchoRegister, echo, kHorizontalMask, 0) && echo != horizontal) {
    if (std::chrono::steady_clock::now() >= deadline) return;
    orvik::win::Sleep(1);
  }
}

bool CVexoCard::SetHorizontalTiming(std::int32_t offset) {
  TimingLimits limits;
  if (!GetTimingLimits(limits)) return false;
  const std::uint32_t value =
      Clamped(TimingValue(limits.horizontalDefault, offset, BoardHasMixerRegisters(boardID)),
              limits.horizontalMinimum, limits.horizontalMaximum);

  std::uint32_t timing = 0;
  if (!ReadRegister(kTimingRegister, timing)) return false;
  const std::uint32_t current = timing & kHorizontalMask;
  if (current == value) return true;

  const bool overshoots = BoardOvershootsTimingSteps(boardID);
  if (overshoots && (value == current + 1 || value + 1 == current)) {
    // One step up is taken as two up and one back; one step down as two down and one back.
    const std::int64_t past =
        value == current + 1 ? std::int64_t{value} + 2 : std::int64_t{value} - 2;
    const std::uint32_t overshoot =
        static_cast<std::uint32_t>(std::clamp<std::int64_t>(past, 0, 0xFFFF));
    if (!WriteHorizontalTiming(overshoot)) return false;
    WaitForTimingEcho(overshoot);
  }
  return WriteHorizontalTiming(value);
}

bool CVexoCard::GetHorizontalTiming(std::int32_t& offset) {
  TimingLimits limits;
  std::uint32_t current = 0;
  if (!GetTimingLimits(limits) || !ReadRegister(kTimingRegister, current, kHorizontalMask, 0))
    return false;
  const std::int32_t value = static_cast<std::int32_t>(current);
  offset = BoardHasMixerRegisters(boardID) ? value - limits.horizontalDefault
                                           : limits.horizontalDefault - value;
  return true;
}

bool CVexoCard::SetVerticalTiming(std::int32_t offset) {
  TimingLimits limits;
  if (!GetTimingLimits(limits)) return false;
  const std::uint32_t value =
      Clamped(TimingValue(limits.verticalDefault, offset, BoardHasMixerRegisters(boardID)),
              limits.verticalMinimum, limits.verticalMaximum);
  return WriteRegister(kTimingRegister, value, kVerticalMask, kVerticalShift);
}

bool CVexoCard::GetVerticalTiming(std::int32_t& offset) {
  TimingLimits limits;
  std::uint32_t current = 0;
  if (!GetTimingLimits(limits) ||
      !ReadRegister(kTimingRegister, current, kVerticalMask, kVerticalShift))
    return false;
  const std::int32_t value = static_cast<std::int32_t>(current);
  offset = BoardHasMixerRegisters(boardID) ? value - limits.verticalDefault
                                           : limits.verticalDefault - value;
  return true;
}
