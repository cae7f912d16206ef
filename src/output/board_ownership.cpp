// Board ownership: the lock names, the hold on a board's locks, the engine's choice of the boards
// it drives, and the look at who else drives a board.
#include "board_ownership.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "frame_statistics.h"

namespace orvik::output {
namespace {

std::uint32_t ThisProcess() { return static_cast<std::uint32_t>(::getpid()); }

std::string_view PrefixOf(BoardLockKind kind) {
  for (const BoardLockName& name : kBoardLockNames) {
    if (name.kind == kind) return name.prefix;
  }
  return {};
}

bool TryTake(win::Semaphore& lock) { return lock.Wait(0) == win::WaitResult::Signaled; }

// The boards (type, number) the engines of this process hold claims on. Engines on several threads
// decide at their first frames, so the table has its own lock; nothing else is taken under it.
struct ClaimedBoards {
  std::mutex inUse;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> boards;
};

// Constant-initialised, so it outlives every engine, the process-wide one ended at exit included.
constinit ClaimedBoards claimedBoards;

ClaimedBoards& Claims() { return claimedBoards; }

}  // namespace

std::string BoardLockNameOf(BoardLockKind kind, std::uint32_t boardNumber) {
  return std::string(PrefixOf(kind)) + std::to_string(boardNumber);
}

win::Semaphore OpenBoardLock(BoardLockKind kind, std::uint32_t boardNumber) {
  return win::CreateNamedSemaphore(BoardLockNameOf(kind, boardNumber));
}

// Each Semaphore may still be invalid after this, since opened_ is set whatever the opens give; an
// invalid card, control or audio lock just makes BoardHold's TryTake fail.
BoardLocks::BoardLocks(std::uint32_t boardNumber) : boardNumber_(boardNumber), opened_(true) {
  card_ = OpenBoardLock(BoardLockKind::Card, boardNumber);
  audio_ = OpenBoardLock(BoardLockKind::Audio, boardNumber);
  control_ = OpenBoardLock(BoardLockKind::Control, boardNumber);
}

// opened_ drops only once all three are closed, so closing the control and audio locks leaves
// IsOpen true until the card lock goes too.
void BoardLocks::Close(BoardLockKind kind) {
  Lock(kind).Close();
  if (!card_ && !control_ && !audio_) opened_ = false;
}

// Audio, and any value outside the three kinds, falls through to audio_.
win::Semaphore& BoardLocks::Lock(BoardLockKind kind) {
  switch (kind) {
    case BoardLockKind::Card:
      return card_;
    case BoardLockKind::Control:
      return control_;
    case BoardLockKind::Audio:
      break;
  }
  return audio_;
}

// Each failed take gives back, in reverse order, only what was already taken. locks_ is set only
// after all three succeed, so Owned() is the one sign of success and the destructor releases
// nothing after a partial take.
BoardHold::BoardHold(BoardLocks& locks) {
  if (!TryTake(locks.card_)) return;
  if (!TryTake(locks.control_)) {
    locks.card_.Release();
    return;
  }
  if (!TryTake(locks.audio_)) {
    locks.control_.Release();
    locks.card_.Release();
    return;
  }
  locks_ = &locks;
}

// Clearing locks_ makes a second Release, or the destructor after an explicit Release, a no-op
// rather than a double give-back.
void BoardHold::Release() {
  if (locks_ == nullptr) return;
  locks_->audio_.Release();
  locks_->control_.Release();
  locks_->card_.Release();
  locks_ = nullptr;
}

// The probe gives the lock back at once when it gets it, so it never keeps the card lock. An
// invalid lock and a lock already taken both answer busy.
bool CardLockBusy(std::uint32_t boardNumber) {
  win::Semaphore lock = OpenBoardLock(BoardLockKind::Card, boardNumber);
  if (!lock || !TryTake(lock)) return true;
  lock.Release();
  return false;
}

// Board numbers stay scan positions even when boards are passed over. For example, with a
// three-board scan where `open` answers NotOpened for board 1, the result is {0, 2}. The loop ends
// at the scan's end, at kMaxDrivenBoards opened, or at StopOpening.
std::vector<std::uint32_t> OpenDrivenBoards(
    std::span<const BoardInfo> scan,
    const std::function<OpenOutcome(const BoardInfo& board, std::uint32_t boardNumber)>& open) {
  std::vector<std::uint32_t> driven;
  for (std::size_t position = 0;
       position < scan.size() && driven.size() < static_cast<std::size_t>(kMaxDrivenBoards);
       ++position) {
    const auto boardNumber = static_cast<std::uint32_t>(position);
    const OpenOutcome outcome = open(scan[position], boardNumber);
    if (outcome == OpenOutcome::StopOpening) break;
    if (outcome == OpenOutcome::Opened) driven.push_back(boardNumber);
  }
  return driven;
}

// Nullopt from the system means the lock is free. A held lock whose noted id is 0 or dead still
// answers a holder, with pid 0 and an empty command.
std::optional<LockHolder> NamedLockHolder(std::string_view name) {
  const std::optional<std::uint32_t> pid = win::NamedSemaphoreHolder(name);
  if (!pid) return std::nullopt;
  LockHolder holder;
  // A noted id whose process is gone (or was never noted) names nobody.
  if (*pid != 0 && ProcessAlive(*pid, 0)) {
    holder.pid = *pid;
    holder.command = ProcessCommandName(*pid);
  }
  return holder;
}

std::optional<LockHolder> BoardLockHolder(BoardLockKind kind, std::uint32_t boardNumber) {
  return NamedLockHolder(BoardLockNameOf(kind, boardNumber));
}

// Records that are not Live, and this process's own records, are skipped. Of the rest, the
// smallest createdUnixNs wins; on a tie the earlier record is kept because the test is strict.
// `first` points into `records`, so the holder is built before they go out of scope.
std::optional<BoardDriver> OtherEngineDriver(const BoardInfo& board) {
  const std::vector<FrameStatisticsSnapshot> records =
      ReadBoardFrameStatistics(board.boardType, board.boardNumber);
  const FrameStatisticsSnapshot* first = nullptr;
  for (const FrameStatisticsSnapshot& record : records) {
    if (record.state != RecordState::Live || record.writerPid == ThisProcess()) continue;
    // Of two engines driving one board (one forced), the one that came first is named.
    if (first == nullptr || record.statistics.createdUnixNs < first->statistics.createdUnixNs) {
      first = &record;
    }
  }
  if (first == nullptr) return std::nullopt;
  LockHolder writer{first->writerPid, ProcessCommandName(first->writerPid)};
  return BoardDriver{writer, "whose output engine is sending it frames"};
}

// The card lock is asked first. When this process holds it, or it is free, the answer falls to the
// statistics records.
std::optional<BoardDriver> OtherBoardDriver(const BoardInfo& board, std::uint32_t boardNumber) {
  if (auto holder = BoardLockHolder(BoardLockKind::Card, boardNumber);
      holder && holder->pid != ThisProcess()) {
    return BoardDriver{*holder, "which holds its card lock"};
  }
  return OtherEngineDriver(board);
}

// The search and the push happen under one lock, so two engines that decide at the same moment
// cannot both find the key absent and both claim the board.
std::optional<EngineBoardClaim> EngineBoardClaim::Take(const BoardInfo& board) {
  ClaimedBoards& claims = Claims();
  const std::lock_guard<std::mutex> guard(claims.inUse);
  const std::pair<std::uint32_t, std::uint32_t> key{board.boardType, board.boardNumber};
  if (std::find(claims.boards.begin(), claims.boards.end(), key) != claims.boards.end()) {
    return std::nullopt;
  }
  claims.boards.push_back(key);
  return EngineBoardClaim(board.boardType, board.boardNumber);
}

EngineBoardClaim::EngineBoardClaim(std::uint32_t boardType, std::uint32_t boardNumber)
    : held_(true), boardType_(boardType), boardNumber_(boardNumber) {}

// Clearing other.held_ keeps the moved-from claim's destructor from erasing the entry this one now
// owns.
EngineBoardClaim::EngineBoardClaim(EngineBoardClaim&& other) noexcept
    : held_(std::exchange(other.held_, false)),
      boardType_(other.boardType_),
      boardNumber_(other.boardNumber_) {}

// The claim held before is released first, so assigning over it does not strand its entry in the
// table.
EngineBoardClaim& EngineBoardClaim::operator=(EngineBoardClaim&& other) noexcept {
  if (this != &other) {
    Release();
    held_ = std::exchange(other.held_, false);
    boardType_ = other.boardType_;
    boardNumber_ = other.boardNumber_;
  }
  return *this;
}

EngineBoardClaim::~EngineBoardClaim() { Release(); }

// held_ is cleared before the table is touched. Only the first match is erased, and Take allows at
// most one entry per (type, number).
void EngineBoardClaim::Release() {
  if (!held_) return;
  held_ = false;
  ClaimedBoards& claims = Claims();
  const std::lock_guard<std::mutex> guard(claims.inUse);
  const std::pair<std::uint32_t, std::uint32_t> key{boardType_, boardNumber_};
  if (const auto at = std::find(claims.boards.begin(), claims.boards.end(), key);
      at != claims.boards.end()) {
    claims.boards.erase(at);
  }
}

// Only the exact text "1" turns it on; "true", "01" or an empty value leave it off.
bool EngineDrivesTakenBoards() {
  const char* value = std::getenv(std::string(kDriveTakenBoardsVariable).c_str());
  return value != nullptr && std::string_view(value) == "1";
}

std::string DrivenBoardRefusal(std::string_view command, std::uint32_t boardNumber,
                               const BoardDriver& driver) {
  return std::string(command) + ": board " + std::to_string(boardNumber) + " is driven by " +
         DescribeProcess(driver.process) + ", " + driver.how +
         ": the change would not stick. Stop that process or wait for it to end, or give "
         "--force to change the board anyway";
}

std::string DrivenBoardForcedNote(std::string_view command, std::uint32_t boardNumber,
                                  const BoardDriver& driver) {
  return std::string(command) + ": --force: board " + std::to_string(boardNumber) +
         " is driven by " + DescribeProcess(driver.process) + ", " + driver.how +
         "; changing it anyway, but that process may undo the change";
}

// For example, {1234, "orvik-host"} gives "process 1234 (orvik-host)", and an empty command shows
// as "?".
std::string DescribeProcess(const LockHolder& holder) {
  if (holder.pid == 0) return "a process that left no id";
  return "process " + std::to_string(holder.pid) + " (" +
         (holder.command.empty() ? std::string("?") : holder.command) + ")";
}

}  // namespace orvik::output
