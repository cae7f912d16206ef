/*
 * Reads the four genlock registers in one pass into a ReferenceStatus, with helpers for the drift
 * rate and the source's display name.
 */
#include "card/reference_status.h"

#include "driver/vexo_driver_interface.h"

namespace {

// Read-only words of the genlock circuit.
constexpr std::uint32_t kReferenceStatusRegister = 3840;
constexpr std::uint32_t kReferencePhaseRegister = 3841;
constexpr std::uint32_t kReferenceDriftRegister = 3842;
constexpr std::uint32_t kReferenceDriftWindowRegister = 3843;
constexpr std::uint32_t kSelectedMask = 0x7;
constexpr std::uint32_t kLockedBit = 1u << 4;
constexpr std::uint32_t kInputMissingBit = 1u << 5;

}  // namespace

double ReferenceStatus::DriftPpm() const {
  // Nanoseconds gained per millisecond of window are parts per million.
  if (driftWindowMs == 0) return 0;
  // A nanosecond per millisecond is one part in a million: 6000 ns over a 60000 ms window gives
  // 0.1.
  return static_cast<double>(driftNs) / driftWindowMs;
}

std::optional<ReferenceStatus> ReadReferenceStatus(CVexoDriverInterface& board) {
  std::uint32_t status = 0;
  std::uint32_t phase = 0;
  std::uint32_t drift = 0;
  std::uint32_t window = 0;
  // Reads stop at the first failure, and no partial status is returned.
  if (!board.ReadRegister(kReferenceStatusRegister, status) ||
      !board.ReadRegister(kReferencePhaseRegister, phase) ||
      !board.ReadRegister(kReferenceDriftRegister, drift) ||
      !board.ReadRegister(kReferenceDriftWindowRegister, window)) {
    return std::nullopt;
  }
  ReferenceStatus result;
  // The source is the low three bits of the status word, 0 to 7.
  result.selected = status & kSelectedMask;
  result.locked = (status & kLockedBit) != 0;
  result.inputMissing = (status & kInputMissingBit) != 0;
  // Phase and drift are 32-bit two's complement, so 0xFFFFFFF6 reads as -10 ns.
  result.phaseNs = static_cast<std::int32_t>(phase);
  result.driftNs = static_cast<std::int32_t>(drift);
  result.driftWindowMs = window;
  return result;
}

std::string ReferenceSourceName(std::uint32_t source) {
  switch (source) {
    case 0:
      return "External";
    case 1:
      return "Input 1";
    case 2:
      return "Input 2";
    case 3:
      return "Free Run";
    case 4:
      return "Input Analog";
    case 5:
      return "Input HDMI";
    default:
      // Sources 6 and 7, the rest of the three-bit range, and any larger value get a numbered
      // name.
      return "reference " + std::to_string(source);
  }
}
