// Test rigs, direct board access and fault injection.
#include "sim_control.h"

#include <dirent.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>

#include "rig.h"
#include "shared_board.h"
#include "sim_devices.h"
#include "vertical_clock.h"

namespace orvik::sim {

namespace {

// Returns nullopt for an unset variable, which is not the same as one set to empty text, so that
// RestoreEnvironment can tell which of the two to put back.
std::optional<std::string> GetEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

// Puts a variable back as GetEnvironment found it: set again, overwriting, when it had a value,
// and removed when it had none.
void RestoreEnvironment(const char* name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

// Combines the pid, a per-process counter and the current nanoseconds, e.g. "test-4242-0-1a2b3c".
// The counter keeps two rigs of one process apart and the pid keeps processes apart.
// RemoveRigsOfDeadTestProcesses reads the pid back out of the shared object names.
std::string FreshRigId() {
  static std::atomic<unsigned> counter{0};
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  char id[64] = {};
  std::snprintf(id, sizeof id, "test-%d-%u-%lx", static_cast<int>(getpid()), counter++,
                static_cast<unsigned long>(now.tv_nsec));
  return id;
}

constexpr const char* kSharedMemoryDirectory = "/dev/shm";
constexpr std::string_view kTestRigPrefix = "orvik-sim.test-";

// Lists the entries of /dev/shm whose name the predicate accepts; readdir also yields "." and
// "..", which the predicates here reject. A directory that cannot be opened gives an empty list.
// Names are collected first and the callers unlink them after closedir, so the directory is not
// changed while it is read.
std::vector<std::string> SharedObjectsWhere(const std::function<bool(std::string_view)>& match) {
  std::vector<std::string> names;
  DIR* directory = opendir(kSharedMemoryDirectory);
  if (!directory) return names;
  while (const dirent* entry = readdir(directory)) {
    if (match(entry->d_name)) names.emplace_back(entry->d_name);
  }
  closedir(directory);
  return names;
}

// Test rigs of processes that were killed before they could clean up are removed by the next test
// process (a test rig's name carries the pid of its process).
void RemoveRigsOfDeadTestProcesses() {
  // A name qualifies only when the prefix is followed by decimal digits and then a '-':
  // "orvik-sim.test-4242-0-..." gives pid 4242. A name whose digits are not followed by '-', or
  // whose pid is still alive, is kept.
  const auto stale = SharedObjectsWhere([](std::string_view name) {
    if (!name.starts_with(kTestRigPrefix)) return false;
    name.remove_prefix(kTestRigPrefix.size());
    std::int32_t pid = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    return error == std::errc{} && end != name.data() && *end == '-' && !ProcessIsAlive(pid);
  });
  // shm_unlink takes the name with a leading slash, while /dev/shm lists it without one.
  for (const std::string& name : stale) shm_unlink(("/" + name).c_str());
}

}  // namespace

// Both variables are read before they are overwritten, so the destructor can restore them. Stale
// rigs are cleared before this rig's id is published.
ScopedTestRig::ScopedTestRig(std::string rig)
    : id_(FreshRigId()),
      previousId_(GetEnvironment("ORVIK_SIM_ID")),
      previousRig_(GetEnvironment("ORVIK_SIM_RIG")) {
  RemoveRigsOfDeadTestProcesses();
  setenv("ORVIK_SIM_ID", id_.c_str(), 1);
  setenv("ORVIK_SIM_RIG", rig.c_str(), 1);
}

// The shared objects are removed first and the variables restored after, so the id being destroyed
// is still the current one throughout.
ScopedTestRig::~ScopedTestRig() {
  DestroyRig(id_);
  RestoreEnvironment("ORVIK_SIM_ID", previousId_);
  RestoreEnvironment("ORVIK_SIM_RIG", previousRig_);
}

const std::string& ScopedTestRig::id() const { return id_; }

// Every /dev/shm entry that starts with the rig's prefix is unlinked; with none, nothing happens.
// Unlinking removes only the name, so mappings that processes already hold stay usable until they
// are unmapped.
void DestroyRig(const std::string& simId) {
  const std::string prefix = SharedObjectPrefix(simId);
  const auto names =
      SharedObjectsWhere([&](std::string_view name) { return name.starts_with(prefix); });
  for (const std::string& name : names) shm_unlink(("/" + name).c_str());
}

// Returns nullopt both when the rig lists no such board and when the board's shared state cannot
// be opened.
std::optional<BoardView> BoardView::Attach(int boardType, std::uint32_t boardNumber) {
  const auto rigBoard = FindRigBoard(boardType, boardNumber);
  if (!rigBoard) return std::nullopt;
  auto board = SharedBoard::Open(CurrentSimId(), *rigBoard);
  if (!board) return std::nullopt;
  return BoardView(std::move(board));
}

std::uint32_t BoardView::BoardID() const { return board_->BoardId(); }

// LoadRegister gives nothing for a number outside the board's register ranges, and that is
// reported here as 0. No fault injection and no driver behaviour apply to this read.
std::uint32_t BoardView::Register(std::uint32_t reg) const {
  return board_->LoadRegister(reg).value_or(0);
}

void BoardView::SetRegister(std::uint32_t reg, std::uint32_t value) {
  board_->StoreRegister(reg, value);
}

std::span<const std::byte> BoardView::FrameMemory() const { return board_->FrameMemory(); }

std::span<std::byte> BoardView::MutableFrameMemory() { return board_->FrameMemory(); }

std::span<const std::byte> BoardView::AuxRegion() const { return board_->AuxRegion(); }

std::uint32_t BoardView::LoadedBitfile() const {
  return LoadShared(board_->Header().loadedBitfile);
}

// A slot counts only while its pid names a live process; empty slots hold pid 0, which
// ProcessIsAlive rejects.
std::size_t BoardView::LockedBufferCount() const {
  std::size_t count = 0;
  for (const LockedBufferSlot& slot : board_->Header().lockedBuffers) {
    if (ProcessIsAlive(slot.pid)) ++count;
  }
  return count;
}

std::uint32_t BoardView::OpenHandleCount() const {
  std::uint32_t count = 0;
  for (const OpenSlot& slot : board_->Header().opens) {
    if (ProcessIsAlive(slot.pid)) ++count;
  }
  return count;
}

// Register 10002 is the driver version. RegisterFile::Write ignores writes to it, so it is stored
// directly here. HandleSubscription reads its bit 0x2000 to choose which subscription request form
// it accepts.
void BoardView::SetDriverVersion(std::uint32_t version) { board_->StoreRegister(10002, version); }

void BoardView::FailRegister(std::optional<std::uint32_t> reg) {
  BoardHeader& header = board_->Header();
  // The register number is stored before the flag that arms it.
  StoreShared(header.failRegister, reg.value_or(0));
  StoreShared(header.failRegisterActive, reg ? 1 : 0);
}

void BoardView::FailDma(bool fail) { StoreShared(board_->Header().failDma, fail ? 1 : 0); }

// Taken under the board lock because OpenDevice reads and decrements these fields under it. With
// opensFirst = 2, the first two opens count 2 down to 0, and the third is refused and disarms the
// failure.
void BoardView::FailOneOpen(std::optional<std::uint32_t> opensFirst) {
  const auto lock = board_->Acquire();
  BoardHeader& header = board_->Header();
  StoreShared(header.opensBeforeFailure, opensFirst.value_or(0));
  StoreShared(header.openFailureArmed, opensFirst ? 1 : 0);
}

bool BoardView::OpenFailurePending() const {
  return LoadShared(board_->Header().openFailureArmed) != 0;
}

void BoardView::DelayDma(std::uint32_t microseconds, std::uint32_t transfers) {
  // With microseconds 0 the transfer count is forced to 0, which ends any delay. Otherwise a count
  // of 0 delays every transfer; with 3, HandleDma delays three transfers and clears the delay on
  // the third.
  StoreShared(board_->Header().dmaDelayTransfersLeft, microseconds != 0 ? transfers : 0u);
  StoreShared(board_->Header().dmaDelayMicroseconds, microseconds);
}

void BoardView::HoldFlashBusy(bool busy) {
  StoreShared(board_->Header().flashHeldBusy, busy ? 1 : 0);
}

std::uint32_t BoardView::EnabledInterrupts() const {
  return LoadShared(board_->Header().interruptsEnabled);
}

std::uint64_t BoardView::VerticalInterruptCount() const {
  const auto lock = board_->Acquire();
  if (!lock) return 0;
  return sim::VerticalInterruptCount(*board_, MonotonicNanoseconds());
}

// The log is a ring of kOutputSwitchLogSize entries indexed by the running count. With a total of
// 10000 and a size of 8192, i runs from 1808 to 9999 and reads slots i % 8192, oldest first.
std::vector<std::uint64_t> BoardView::OutputFrameSwitches() const {
  const auto lock = board_->Acquire();
  if (!lock) return {};
  const BoardHeader& header = board_->Header();
  const std::uint64_t total = header.outputSwitchCount;
  const std::uint64_t kept = std::min<std::uint64_t>(total, kOutputSwitchLogSize);
  std::vector<std::uint64_t> switches;
  switches.reserve(static_cast<std::size_t>(kept));
  for (std::uint64_t i = total - kept; i < total; ++i) {
    switches.push_back(header.outputSwitchVertical[i % kOutputSwitchLogSize]);
  }
  return switches;
}

namespace {

// Reference registers are computed for the time of the call, under the board lock. The result is 0
// when the lock fails or when the register is not one of them.
std::uint32_t ReadReferenceRegister(const SharedBoard& board, std::uint32_t reg) {
  const auto lock = board.Acquire();
  if (!lock) return 0;
  return ReferenceRegisterValue(board, reg, MonotonicNanoseconds()).value_or(0);
}

}  // namespace

bool BoardView::LockedToHouseReference() const {
  return (ReadReferenceRegister(*board_, kReferenceStatusRegister) & kReferenceLockedBit) != 0;
}

// The register holds a signed value in 32 bits; the cast turns e.g. 0xFFFFFFF6 into -10.
std::int32_t BoardView::ReferencePhaseNs() const {
  return static_cast<std::int32_t>(ReadReferenceRegister(*board_, kReferencePhaseRegister));
}

std::int32_t BoardView::ReferenceDriftNs() const {
  return static_cast<std::int32_t>(ReadReferenceRegister(*board_, kReferenceDriftRegister));
}

std::uint32_t BoardView::ReferenceDriftWindowMs() const {
  return ReadReferenceRegister(*board_, kReferenceDriftWindowRegister);
}

bool BoardView::LockAndAbandon() {
  auto lock = board_->Acquire();
  if (!lock) return false;
  lock->Abandon();
  // The board stays mapped for the rest of the process: the kernel can hand a robust mutex to the
  // next owner at this process's death only while the mutex is still mapped.
  static std::mutex mutex;
  // Each shared_ptr kept here holds its board's mapping until the process exits.
  static std::vector<std::shared_ptr<SharedBoard>> abandoned;
  std::lock_guard guard(mutex);
  abandoned.push_back(board_);
  return true;
}

// While this flag is set, OpenDevice refuses every open with kErrorGenFailure. Nothing changes
// when the rig's shared state cannot be opened.
void FailOpens(bool fail) {
  const auto rig = SharedRig::Open(CurrentSimId());
  if (rig) StoreShared(rig->Header().failOpens, fail ? 1 : 0);
}

}  // namespace orvik::sim
