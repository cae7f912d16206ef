// Who else drives a board, and the refusal of the board commands whose change would not stick.
//
// A process drives a board when it holds the board's card lock now, or when a live output engine's
// statistics record shows it sending frames to the board: the engine takes the card lock only for
// each frame, so a lock test alone misses a playing host. Seen without taking any lock, so the
// answer can be out of date the moment after; it is for telling the user, not for ordering.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "card/board_info.h"

namespace orvik::cli {

// A plug-in counts as sending frames when its last frame for the board came this recently.
inline constexpr std::int64_t kSendingWindowNs = 2'000'000'000;

// The holder of a named lock: its process id (0 when it left none) and command name.
struct LockHolder {
  std::uint32_t pid = 0;
  std::string command;
};
// Nullopt when the lock is free.
std::optional<LockHolder> NamedLockHolder(std::string_view name);

struct BoardDriver {
  LockHolder process;
  std::string how;  // "which holds its card lock", ...
};
// Another process that drives the board at scan position `position`; nullopt when none does.
std::optional<BoardDriver> OtherBoardDriver(const BoardInfo& board, std::uint32_t position);

// "process 1234 (orvik-host)", or "a process that left no id" for a holder without one.
std::string DescribeProcess(const LockHolder& holder);

// Set once by main for the commands that change a board: --force was given.
void SetForcedChange(bool forced);

// Called by a board command right before it changes the board at `position` of this computer:
// false, with the reason printed, when another process drives the board and --force was not
// given; with --force, true and a warning that the driver may undo the change.
bool MayChangeBoard(std::uint32_t position, std::string_view command);

}  // namespace orvik::cli
