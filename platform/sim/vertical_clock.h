// The vertical interrupt of a simulated board: a count derived from a shared epoch and the frame
// period of the format in register 0, and, per process, one thread that signals the events
// subscribed to interrupt kind 0 once per vertical interval.
#pragma once

#include <cstdint>
#include <memory>

#include "shared_board.h"
#include "win/win_types.h"

namespace orvik::sim {

inline constexpr std::uint32_t kVerticalInterruptKind = 0;
inline constexpr std::uint32_t kInterruptKindCount = 26;

std::int64_t MonotonicNanoseconds();
// Nanoseconds per vertical interrupt of the format register 0 holds now.
std::int64_t VerticalPeriodNs(const SharedBoard& board);
// Vertical interrupts since the board was created. The caller holds the board lock (a change of
// frame rate re-bases the clock so that the count never goes back).
std::uint64_t VerticalInterruptCount(const SharedBoard& board, std::int64_t nowNs);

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
