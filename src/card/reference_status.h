// What a board's genlock circuit reports about the reference its output timing follows: the
// reference chosen (register 0 bits 10-12), whether the board is locked to the house reference
// (External), whether a chosen input carries no signal (the board then runs free), the phase of
// its vertical interrupt against the house reference's, and how much it gained on the house
// reference over the last minute (or since its timing last changed, when that is shorter).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class CVexoDriverInterface;

struct ReferenceStatus {
  std::uint32_t selected = 0;
  bool locked = false;
  bool inputMissing = false;
  std::int32_t phaseNs = 0;
  std::int32_t driftNs = 0;
  std::uint32_t driftWindowMs = 0;

  // Parts per million by which the board runs fast (+) or slow (-) against the house reference;
  // 0 when the window is too short to tell.
  double DriftPpm() const;
};

// nullopt when a register cannot be read.
std::optional<ReferenceStatus> ReadReferenceStatus(CVexoDriverInterface& board);

// The words a user knows the reference by: "External", "Free Run", "Input 1", ...
std::string ReferenceSourceName(std::uint32_t source);
