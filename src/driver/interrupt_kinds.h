// Interrupt kinds (0-25) and which of them the driver object keeps an event or a wait counter for.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

inline constexpr std::uint32_t kInterruptKindCount = 26;
// Not an interrupt: the kind field value that turns a subscription request into a count query.
inline constexpr std::uint32_t kInterruptCountSelector = 12;
// The vertical interrupt the card layer waits on.
inline constexpr std::uint32_t kVerticalInterruptKind = 0;

// One event field per subscribable kind, in the order of the interruptEvents fields.
inline constexpr std::array<std::uint32_t, 15> kSubscribableInterruptKinds = {
    0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14, 15, 24, 25};
// One wait counter per counted kind, in the order of the interruptWaitCounts fields.
inline constexpr std::array<std::uint32_t, 8> kCountedInterruptKinds = {0, 2, 3, 24, 25, 4, 5, 6};
// The order in which Close gives up the subscriptions.
inline constexpr std::array<std::uint32_t, 15> kCloseUnsubscribeOrder = {
    0, 2, 3, 24, 25, 11, 4, 5, 6, 14, 15, 7, 8, 9, 10};

template <std::size_t N>
constexpr std::optional<std::size_t> IndexOfKind(const std::array<std::uint32_t, N>& kinds,
                                                 std::uint32_t kind) {
  for (std::size_t i = 0; i < N; ++i) {
    if (kinds[i] == kind) return i;
  }
  return std::nullopt;
}

constexpr std::optional<std::size_t> InterruptEventIndex(std::uint32_t kind) {
  return IndexOfKind(kSubscribableInterruptKinds, kind);
}
constexpr std::optional<std::size_t> InterruptWaitCounterIndex(std::uint32_t kind) {
  return IndexOfKind(kCountedInterruptKinds, kind);
}
