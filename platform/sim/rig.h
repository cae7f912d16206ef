// The simulated rig: which boards this machine pretends to carry, read from the environment.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvik::sim {

// One board of the rig. `number` is its board number within its type (the n-th entry of that type);
// `position` its place in the rig (0 = first entry).
struct RigBoard {
  int type = 0;
  std::uint32_t number = 0;
  std::uint32_t boardId = 0;
  // The LOCATION of the rig entry: absent when the entry has none; an empty text means the node
  // that would carry it has no location property at all.
  std::optional<std::string> location;
  std::uint32_t position = 0;
  // How far the board's own crystal is off its nominal rate, in parts per billion (positive: its
  // vertical interrupts come faster). It shows only while the board runs free of the house
  // reference.
  std::int32_t crystalOffsetPpb = 0;
};

// A crystal offset beyond this is no crystal but a broken board.
inline constexpr std::int32_t kMostCrystalOffsetPpb = 1'000'000'000 / 1000;  // 1000 ppm
// The offset of a board whose rig entry gives none: a few parts per million, fixed by its place in
// the rig, so that two free-running boards of one rig never run alike.
std::int32_t DefaultCrystalOffsetPpb(std::uint32_t position);

// Board types of the local driver families.
inline constexpr int kBoardTypes[] = {2, 4, 8};

// The scan probes board numbers upward and every probe reads the rig again, so a rig stays within
// the boards a scan of each type lists (16, as the card tool's scan through a nub does too).
inline constexpr std::uint32_t kMostRigBoardsPerType = 16;

// Parses `TYPE:BOARDID[@PPM][:LOCATION]` entries (PPM: the crystal offset in parts per million,
// signed, with decimals) separated by commas. nullopt when any entry is malformed
// or a type has more than kMostRigBoardsPerType boards; `error` then says what is wrong with which
// entry. An empty text is the default rig.
std::optional<std::vector<RigBoard>> ParseRig(std::string_view text, std::string* error = nullptr);

// The rig of ORVIK_SIM_RIG, read now. A malformed rig is reported on stderr once and is empty.
std::vector<RigBoard> CurrentRig();
// What is wrong with ORVIK_SIM_RIG as one sentence naming the variable and its value; nullopt when
// it is well formed. Tools stop with this instead of working on an empty rig.
std::optional<std::string> CurrentRigProblem();
std::optional<RigBoard> FindRigBoard(int type, std::uint32_t number);

// ORVIK_SIM_ID, "default" when unset or empty.
std::string CurrentSimId();
// The sim id as it appears inside shared-object names: only [A-Za-z0-9_-], others as %XX.
std::string EscapedSimId(std::string_view simId);

}  // namespace orvik::sim
