// The control side of the simulated boards, for tests and tools: an isolated rig per test process,
// direct access to a board's own state (no driver semantics, nothing logged), fault injection, and
// the log of the raw requests the substitute driver received in this process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace orvik::sim {

class SharedBoard;

// Gives this process its own rig: sets ORVIK_SIM_ID to a fresh unique id and ORVIK_SIM_RIG to `rig`
// (empty = default rig); the destructor removes the rig's shared state and restores both variables.
class ScopedTestRig {
 public:
  explicit ScopedTestRig(std::string rig = "");
  ~ScopedTestRig();
  ScopedTestRig(const ScopedTestRig&) = delete;
  ScopedTestRig& operator=(const ScopedTestRig&) = delete;
  const std::string& id() const;

 private:
  std::string id_;
  std::optional<std::string> previousId_;
  std::optional<std::string> previousRig_;
};

// Removes every shared object of a rig (shm_unlink); safe when nothing exists.
void DestroyRig(const std::string& simId);

// The board's own state, read and written directly (no driver semantics, no request log entry).
class BoardView {
 public:
  // A board of the current rig (its state is created when nobody has touched it yet); nullopt
  // when the rig has no such board.
  static std::optional<BoardView> Attach(int boardType, std::uint32_t boardNumber);

  std::uint32_t BoardID() const;
  // Card registers (0-4095) and driver-held registers (10000-11023); 0 outside them.
  std::uint32_t Register(std::uint32_t reg) const;
  void SetRegister(std::uint32_t reg, std::uint32_t value);
  std::span<const std::byte> FrameMemory() const;
  std::span<std::byte> MutableFrameMemory();
  std::span<const std::byte> AuxRegion() const;
  std::uint32_t LoadedBitfile() const;
  std::size_t LockedBufferCount() const;
  std::uint32_t OpenHandleCount() const;
  void SetDriverVersion(std::uint32_t version);
  void FailRegister(std::optional<std::uint32_t> reg);  // nullopt clears
  void FailDma(bool fail);
  // Lets the next `opensFirst` opens of the board through and refuses the one after them, once
  // (nullopt disarms): the board scan sees the board, the open that follows it fails.
  void FailOneOpen(std::optional<std::uint32_t> opensFirst);
  // Whether an open armed by FailOneOpen is still to be refused.
  bool OpenFailurePending() const;
  // Every frame transfer of the board takes this much longer (0 ends it): a slow bus or card.
  // With `transfers`, only that many more transfers do.
  void DelayDma(std::uint32_t microseconds, std::uint32_t transfers = 0);

  // Keeps the configuration flash busy (register 58 bit 8) for as long as this is set.
  void HoldFlashBusy(bool busy);
  // Interrupt kinds enabled through the interrupt-control request, one bit per kind.
  std::uint32_t EnabledInterrupts() const;
  // Vertical interrupts of the board so far (kind 0).
  std::uint64_t VerticalInterruptCount() const;
  // The vertical interrupt count at each switch of channel 1's output frame, oldest first (at most
  // the last 8192): a frame switched in the same interval as the one before replaced it unseen, a
  // gap of more than one interval showed the earlier frame again.
  std::vector<std::uint64_t> OutputFrameSwitches() const;
  // The board's reference as its registers 3840-3843 report it.
  bool LockedToHouseReference() const;
  std::int32_t ReferencePhaseNs() const;
  std::int32_t ReferenceDriftNs() const;  // gained on the house reference in the window
  std::uint32_t ReferenceDriftWindowMs() const;
  // Takes the board mutex and never gives it back: a test process does this and dies, to show that
  // a dead holder does not wedge the board. False when the mutex could not be taken.
  bool LockAndAbandon();

 private:
  explicit BoardView(std::shared_ptr<SharedBoard> board) : board_(std::move(board)) {}
  std::shared_ptr<SharedBoard> board_;
};

void FailOpens(bool fail);                         // current rig
std::vector<std::vector<std::byte>> RequestLog();  // raw request buffers received, oldest first
void ClearRequestLog();

}  // namespace orvik::sim
