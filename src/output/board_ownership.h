// Who owns a board: its number, the names of its three cross-process locks, taking and giving
// them back, which boards the output engine drives, and who else drives a board now.
//
// The one board numbering. A board's number is its position in the board scan (CVexoBoardScanner
// over the output engine's board-type mask, in scan order, from 0). The output engine's card
// output carries it as BoardNumber, `orvik-card --board N` and `orvik-host prefs --board N` take
// it, the statistics records carry it, and the locks are named by it. The output manager's table
// slot is never a board number: it differs from the scan position as soon as an earlier board of
// the scan fails to open.
//
// The locks. Per board number there are three named semaphores shared by every process of the
// computer: the card lock "TarsaCard" + n, the control lock "TarsaControl" + n and the audio lock
// "TarsaAudio" + n. A process owns the board's output while it holds all three; the card lock
// alone is also held while a board's settings are changed. They are taken card, control, audio,
// each without waiting, given back in the reverse order, and a take that finds one busy gives
// back what it took. Nothing waits for them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "card/board_info.h"
#include "win/semaphores.h"

namespace orvik::output {

// The output engine drives at most this many boards.
inline constexpr int kMaxDrivenBoards = 8;

// ---- the lock names ----

enum class BoardLockKind { Card, Control, Audio };

struct BoardLockName {
  BoardLockKind kind;
  std::string_view prefix;  // the semaphore's name without the board number
  std::string_view word;    // how the tools name it: "card", "control", "audio"
};

// In the order a board's locks are taken.
inline constexpr std::array<BoardLockName, 3> kBoardLockNames{{
    {BoardLockKind::Card, "TarsaCard", "card"},
    {BoardLockKind::Control, "TarsaControl", "control"},
    {BoardLockKind::Audio, "TarsaAudio", "audio"},
}};

// "TarsaCard3" for the card lock of board 3.
std::string BoardLockNameOf(BoardLockKind kind, std::uint32_t boardNumber);

// Opens (creating when no process has it yet) one lock of a board; invalid when the system
// refuses the name or the runtime folder.
win::Semaphore OpenBoardLock(BoardLockKind kind, std::uint32_t boardNumber);

// ---- taking and giving back ----

// The three locks of one board number, open for as long as this lives.
class BoardLocks {
 public:
  BoardLocks() = default;
  // Opens the card, the audio and the control lock of `boardNumber`, in this order.
  explicit BoardLocks(std::uint32_t boardNumber);

  std::uint32_t BoardNumber() const { return boardNumber_; }
  bool IsOpen() const { return opened_; }
  // Closes one of the three; the manager closes every board's control locks, then the audio
  // locks, then the card locks.
  void Close(BoardLockKind kind);

 private:
  friend class BoardHold;
  win::Semaphore& Lock(BoardLockKind kind);

  std::uint32_t boardNumber_ = 0;
  bool opened_ = false;
  win::Semaphore card_;
  win::Semaphore control_;
  win::Semaphore audio_;
};

// A hold on a board's three locks: taken without waiting (card, control, audio) when made, given
// back (audio, control, card) by Release or when destroyed. Owned() only when all three were had;
// otherwise nothing is held.
class BoardHold {
 public:
  explicit BoardHold(BoardLocks& locks);
  ~BoardHold() { Release(); }
  BoardHold(const BoardHold&) = delete;
  BoardHold& operator=(const BoardHold&) = delete;

  bool Owned() const { return locks_ != nullptr; }
  void Release();

 private:
  BoardLocks* locks_ = nullptr;
};

// Whether another holder has the board's card lock now: tried without waiting and given back at
// once. A lock that cannot be opened counts as busy, since no change could take it either.
bool CardLockBusy(std::uint32_t boardNumber);

// ---- which boards the engine drives ----

enum class OpenOutcome { Opened, NotOpened, StopOpening };

// The engine's rule: the boards of the scan are offered to `open` in scan order, with their
// board number (the scan position), until kMaxDrivenBoards have opened or `open` says to stop;
// a board that does not open is passed over and the next takes its place. Answers the numbers of
// the boards that opened, which are the boards driven.
std::vector<std::uint32_t> OpenDrivenBoards(
    std::span<const BoardInfo> scan,
    const std::function<OpenOutcome(const BoardInfo& board, std::uint32_t boardNumber)>& open);

// ---- who drives a board ----

// The holder of a named lock: its process id (0 when it left none or is gone) and command name.
struct LockHolder {
  std::uint32_t pid = 0;
  std::string command;
};
// Nullopt when the lock is free.
std::optional<LockHolder> NamedLockHolder(std::string_view name);
std::optional<LockHolder> BoardLockHolder(BoardLockKind kind, std::uint32_t boardNumber);

struct BoardDriver {
  LockHolder process;
  std::string how;  // "which holds its card lock", ...
};

// Another process than this one whose output engine drives the board: its live statistics record
// of the board says that its engine has offered the board frames and not ended, at whatever rate
// (a play at one frame in four seconds drives the board between its frames as much as one at 60).
// A writer that ended or died drives nothing. Nullopt when no other engine drives it.
std::optional<BoardDriver> OtherEngineDriver(const BoardInfo& board);

// Another process than this one that drives the board `board` of number `boardNumber`: it holds
// the board's card lock now, or its output engine drives the board (OtherEngineDriver; the engine
// takes the card lock only for each frame, so a lock test alone misses a playing host). Seen
// without taking any lock, so the answer can be out of date the moment after; it is for telling
// the user and for leaving the board alone, not for ordering. Nullopt when no other process
// drives it.
std::optional<BoardDriver> OtherBoardDriver(const BoardInfo& board, std::uint32_t boardNumber);

// The output engine leaves a board that another process's engine drives alone: it sends it no
// frame, not even the black one at its end, and publishes no record for it. A process started
// with this variable set to 1 (`orvik-host play --force`) drives such boards all the same.
inline constexpr std::string_view kDriveTakenBoardsVariable = "ORVIK_DRIVE_TAKEN_BOARDS";
bool EngineDrivesTakenBoards();

// ---- engines of one process ----

// A board one output engine of this process drives, for as long as this lives. A second engine of
// the process does not get the claim and leaves the board alone, forced or not: the two would write
// one statistics record (it is named by board and process) and take turns on the output. Boards
// are told apart as their statistics records are: by type and number.
class EngineBoardClaim {
 public:
  // Nullopt when another engine of this process holds the board's claim.
  static std::optional<EngineBoardClaim> Take(const BoardInfo& board);
  EngineBoardClaim(EngineBoardClaim&& other) noexcept;
  EngineBoardClaim& operator=(EngineBoardClaim&& other) noexcept;
  EngineBoardClaim(const EngineBoardClaim&) = delete;
  EngineBoardClaim& operator=(const EngineBoardClaim&) = delete;
  ~EngineBoardClaim();

 private:
  EngineBoardClaim(std::uint32_t boardType, std::uint32_t boardNumber);
  void Release();

  bool held_ = false;
  std::uint32_t boardType_ = 0;
  std::uint32_t boardNumber_ = 0;
};

// What a command that changes a board says when another process drives it: refused, unless
// forced, naming the process and how it drives the board, the same way on every surface.
std::string DrivenBoardRefusal(std::string_view command, std::uint32_t boardNumber,
                               const BoardDriver& driver);
std::string DrivenBoardForcedNote(std::string_view command, std::uint32_t boardNumber,
                                  const BoardDriver& driver);

// "process 1234 (orvik-host)", or "a process that left no id" for a holder without one.
std::string DescribeProcess(const LockHolder& holder);

}  // namespace orvik::output
