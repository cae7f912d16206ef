// The vertical interrupt of a simulated board: a count derived from the monotonic clock, the frame
// rate of the format in register 0 and the reference the board follows (the house reference, or
// its own crystal with its own phase and small rate offset), and, per process, one thread that
// signals the events subscribed to interrupt kind 0 once per vertical interval.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "shared_board.h"
#include "win/win_types.h"

namespace orvik::sim {

inline constexpr std::uint32_t kVerticalInterruptKind = 0;
inline constexpr std::uint32_t kInterruptKindCount = 26;

std::int64_t MonotonicNanoseconds();

// The reference sources of register 0 bits 10-12.
inline constexpr std::uint32_t kReferenceExternal = 0;
inline constexpr std::uint32_t kReferenceFreeRun = 3;

// The rig's house reference: one black burst for every board whose reference is External. Its
// interrupts of a format fall at whole multiples of the format's period from the monotonic clock's
// origin, so boards of one format family (25 and 50, 29.97 and 59.94, ...) share their phase, in
// every process of the machine.
inline constexpr std::int64_t kHouseReferenceAnchorNs = 0;

// Vertical interrupts since the board was created. The caller holds the board lock: a change of
// the format or of the reference in register 0 re-anchors the clock, and the count never goes back.
std::uint64_t VerticalInterruptCount(const SharedBoard& board, std::int64_t nowNs);
// When the next vertical interrupt after `nowNs` falls. The caller holds the board lock.
std::int64_t NextVerticalInterruptNs(const SharedBoard& board, std::int64_t nowNs);

// What the board's genlock circuit reports about its reference (read-only registers 3840-3843).
struct ReferenceStatus {
  std::uint32_t selected = 0;  // register 0 bits 10-12
  bool locked = false;         // following the house reference
  bool inputMissing = false;   // an input was chosen as reference, but it carries no signal
  std::int32_t phaseNs = 0;    // the board's vertical against the house reference's, +-half a frame
  std::int32_t driftNs = 0;    // how much the board gained on the house reference in the window
  std::uint32_t driftWindowMs = 0;  // the last minute, or the time since the timing last changed
};
// The caller holds the board lock.
ReferenceStatus ReadReferenceStatus(const SharedBoard& board, std::int64_t nowNs);

inline constexpr std::uint32_t kReferenceStatusRegister = 3840;
inline constexpr std::uint32_t kReferencePhaseRegister = 3841;
inline constexpr std::uint32_t kReferenceDriftRegister = 3842;
inline constexpr std::uint32_t kReferenceDriftWindowRegister = 3843;
// Register 3840: bits 0-2 the reference selected, bit 4 locked to the house reference, bit 5 the
// selected input has no signal (the board runs free).
inline constexpr std::uint32_t kReferenceLockedBit = 1u << 4;
inline constexpr std::uint32_t kReferenceInputMissingBit = 1u << 5;
// The value the board answers for one of the four registers above; nullopt for other registers.
std::optional<std::uint32_t> ReferenceRegisterValue(const SharedBoard& board, std::uint32_t reg,
                                                    std::int64_t nowNs);

// An event subscription of this process. `handleAddress` is set for the older driver interface,
// which is given the caller's variable and signals whatever event that variable holds.
struct InterruptSubscription {
  std::shared_ptr<SharedBoard> board;
  std::uint64_t connection = 0;
  std::uint32_t kind = 0;
  win::Handle handle = win::kNullHandle;
  std::uint64_t handleAddress = 0;
};

// Adds a subscription (a repeated one is kept once) and starts the clock thread with the first one
// of kind 0.
void Subscribe(const InterruptSubscription& subscription);
// Removes the matching subscription; false when there is none. The clock thread stops with the
// last kind-0 subscription.
bool Unsubscribe(const InterruptSubscription& subscription);
// Drops every subscription made through a device handle that closes.
void UnsubscribeConnection(std::uint64_t connection);
std::size_t SubscriptionCount();

}  // namespace orvik::sim
