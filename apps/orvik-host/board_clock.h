// The player's clock: the vertical interrupt of one board the plug-in drives, waited on through
// the driver's interrupt wait as a real card offers it. Frame i goes out right after the interrupt
// at which it is due, so the write has a whole frame interval to reach every board that shares
// that board's timing. Boards that do not share it (another reference, a free-running crystal)
// are named once, with how far they are from the clock board and how fast they drift.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class CVexoCard;

namespace orvik::host {

// The boards the plug-in drives: the first eight of the scan.
std::uint32_t DrivenBoardCount();

class BoardClock {
 public:
  // nullptr with the reason in `error` when the board at scan position `position` cannot be
  // opened or offers no vertical interrupt to wait on.
  static std::unique_ptr<BoardClock> Open(std::uint32_t position, std::string& error);
  ~BoardClock();
  BoardClock(const BoardClock&) = delete;
  BoardClock& operator=(const BoardClock&) = delete;

  std::uint32_t Position() const { return position_; }
  // Vertical interrupts of the board so far (the driver's count); nullopt when it does not answer.
  std::optional<std::uint32_t> Count();
  // Waits for the next vertical interrupt, at most `timeoutMs`; false on time-out.
  bool Wait(std::uint32_t timeoutMs);
  // Vertical interrupts a second of the board's current video format; 0 when it cannot tell.
  double InterruptsPerSecond();
  CVexoCard& Card() { return *card_; }

 private:
  BoardClock(std::uint32_t position, std::unique_ptr<CVexoCard> card);
  std::uint32_t position_;
  std::unique_ptr<CVexoCard> card_;
};

// Paces the frames of a play: by the clock board's vertical interrupt when there is one, else by
// the host's steady clock.
class FramePacer {
 public:
  FramePacer(std::unique_ptr<BoardClock> clock, double fps);
  // Call on the player thread before the first frame: a playout thread goes before the machine's
  // other work where the system lets it (a frame held up by a busy processor misses its interval).
  void OnPlayerThread();
  // Call after each frame has gone out. After the first the boards have taken the play's format
  // and reference; a second later the boards out of phase are looked for, once.
  void FrameSent(std::int64_t index);
  // Waits until frame `index` (1 and up) is due; false when it is already past due (late). A late
  // frame moves the schedule of the frames after it by the interrupts it missed.
  bool WaitForTurn(std::int64_t index);
  // Lines naming the boards out of phase with the clock board, once, a second into the play
  // (their drift is then measurable); empty before and after.
  std::vector<std::string> TakePhaseReport();
  bool PacedByBoard() const { return clock_ != nullptr; }

 private:
  bool WaitForTimer(std::int64_t index);
  void ReportPhases();

  std::unique_ptr<BoardClock> clock_;
  double fps_;
  double interruptsPerFrame_ = 1;
  std::uint32_t baseCount_ = 0;
  std::chrono::steady_clock::time_point begin_;
  std::uint32_t timeoutMs_ = 100;
  bool phasesChecked_ = false;
  std::mutex reportMutex_;
  std::vector<std::string> report_;
};

}  // namespace orvik::host
