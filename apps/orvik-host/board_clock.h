// The player's clock: the vertical interrupt of one board the plug-in drives, waited on through
// the driver's interrupt wait as a real card offers it. Frame i goes out right after the interrupt
// at which it is due, so the write has a whole frame interval to reach every board that shares
// that board's timing. Boards that do not share it (another reference, a free-running crystal)
// are named once, with how far they are from the clock board and how fast they drift.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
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
  // Starts the clock: call once the first frame (the preroll, with which the boards take the
  // play's format) has gone out and the second is ready, so that the second goes out at the next
  // interrupt.
  void Start();
  // Waits until frame `index` (1 and up) is due; false when it is already past due (late). A late
  // frame moves the schedule of the frames after it by the interrupts it missed.
  bool WaitForTurn(std::int64_t index);
  bool PacedByBoard() const { return clock_ != nullptr; }

 private:
  bool WaitForTimer(std::int64_t index);

  std::unique_ptr<BoardClock> clock_;
  double fps_;
  double interruptsPerFrame_ = 1;
  std::uint32_t baseCount_ = 0;
  std::chrono::steady_clock::time_point begin_;
  std::uint32_t timeoutMs_ = 100;
};

// Names, once, the boards out of phase with the clock board, a second after the first frame went
// out (the boards then have the play's format and reference, and a second of their timing shows
// their drift). Polled by a thread other than the player's, so that opening the boards to read
// their reference never holds a frame up.
class PhaseNotice {
 public:
  explicit PhaseNotice(std::optional<std::uint32_t> clockPosition)
      : clockPosition_(clockPosition) {}
  // The lines to say now, given the frames sent so far; empty before the time and after.
  std::vector<std::string> Poll(std::int64_t sent);

 private:
  std::optional<std::uint32_t> clockPosition_;
  std::optional<std::chrono::steady_clock::time_point> firstSent_;
};

}  // namespace orvik::host
