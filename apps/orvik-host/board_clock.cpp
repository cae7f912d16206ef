#include "board_clock.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

#include "boardsettings/video_format_catalogue.h"
#include "card/board_info.h"
#include "card/reference_status.h"
#include "card/vexo_board_scanner.h"
#include "card/vexo_card.h"
#include "driver/interrupt_kinds.h"
#include "output_manager.h"

namespace orvik::host {

namespace {

// Boards reach their format and reference with the first frame; by then a second of their timing
// shows how they drift.
constexpr auto kPhaseCheckAfter = std::chrono::seconds(1);
// Within this the clock board and another board count as in phase.
constexpr double kInPhaseNs = 50'000;
constexpr double kNoDriftPpm = 0.01;
constexpr int kPlayerRealTimePriority = 1;
constexpr int kPlayerNice = -10;

// The boards of the scan the plug-in drives, in scan order.
std::vector<BoardInfo> DrivenBoards() {
  const CVexoBoardScanner scanner(true, kOutputBoardTypeMask);
  std::vector<BoardInfo> boards = scanner.GetBoardList();
  if (boards.size() > static_cast<std::size_t>(kMaxCardOutputs)) boards.resize(kMaxCardOutputs);
  return boards;
}

std::unique_ptr<CVexoCard> OpenBoard(const BoardInfo& board) {
  auto card = std::make_unique<CVexoCard>();
  card->SetShareMode(true);
  // Errors are said once by the caller, not by the driver on the way.
  if (!card->Open(static_cast<std::uint16_t>(board.boardNumber), false,
                  static_cast<std::int32_t>(board.boardType), nullptr)) {
    return nullptr;
  }
  return card;
}

double InterruptsPerSecondOf(CVexoCard& card) {
  std::uint32_t code = 0;
  if (!card.GetVideoFormat(code)) return 0;
  for (const VideoFormatEntry& entry : VideoFormatTable()) {
    if (entry.formatCode == code && entry.rateDenominator != 0) {
      return static_cast<double>(entry.rateNumerator) / entry.rateDenominator;
    }
  }
  return 0;
}

std::string Format(const char* format, double a, double b = 0, double c = 0) {
  char text[160];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

// How often the drift takes a whole frame: a frame repeated on a board that runs fast, one
// replaced unseen on a board that runs slow.
std::string SlipInterval(double periodNs, double ppm) {
  const double seconds = periodNs / 1e9 / (std::abs(ppm) * 1e-6);
  if (seconds >= 3600) return Format("%.1f hours", seconds / 3600);
  if (seconds >= 120) return Format("%.1f minutes", seconds / 60);
  return Format("%.0f seconds", seconds);
}

}  // namespace

std::uint32_t DrivenBoardCount() { return static_cast<std::uint32_t>(DrivenBoards().size()); }

std::unique_ptr<BoardClock> BoardClock::Open(std::uint32_t position, std::string& error) {
  const std::vector<BoardInfo> boards = DrivenBoards();
  if (position >= boards.size()) {
    error = "there is no board at scan position " + std::to_string(position);
    return nullptr;
  }
  std::unique_ptr<CVexoCard> card = OpenBoard(boards[position]);
  if (!card) {
    error = "board " + std::to_string(position) + " cannot be opened";
    return nullptr;
  }
  orvik::win::Handle* event = card->InterruptEventFor(kVerticalInterruptKind);
  if (event == nullptr || !card->ConfigureSubscription(true, kVerticalInterruptKind, *event)) {
    error = "board " + std::to_string(position) + " gives no vertical interrupt to wait on";
    return nullptr;
  }
  return std::unique_ptr<BoardClock>(new BoardClock(position, std::move(card)));
}

BoardClock::BoardClock(std::uint32_t position, std::unique_ptr<CVexoCard> card)
    : position_(position), card_(std::move(card)) {}

BoardClock::~BoardClock() {
  if (orvik::win::Handle* event = card_->InterruptEventFor(kVerticalInterruptKind)) {
    card_->ConfigureSubscription(false, kVerticalInterruptKind, *event);
  }
}

std::optional<std::uint32_t> BoardClock::Count() {
  std::uint32_t count = 0;
  if (!card_->getInterruptCount(kVerticalInterruptKind, count)) return std::nullopt;
  return count;
}

bool BoardClock::Wait(std::uint32_t timeoutMs) {
  return card_->WaitForInterrupt(kVerticalInterruptKind, timeoutMs);
}

double BoardClock::InterruptsPerSecond() { return InterruptsPerSecondOf(*card_); }

FramePacer::FramePacer(std::unique_ptr<BoardClock> clock, double fps)
    : clock_(std::move(clock)), fps_(fps), begin_(std::chrono::steady_clock::now()) {}

void FramePacer::OnPlayerThread() {
  // As a playout thread, under the board's interrupt (which must reach it) and above the machine's
  // other work; without the right to real-time scheduling a lower nice value, else as it is. It
  // sleeps between frames, so it never holds a processor for long.
  sched_param realTime{};
  realTime.sched_priority = kPlayerRealTimePriority;
  if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &realTime) != 0) {
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kPlayerNice);
  }
}

void FramePacer::Start() {
  // Frame i is due i frames after this moment.
  begin_ = std::chrono::steady_clock::now();
  if (!clock_) return;
  const double rate = clock_->InterruptsPerSecond();
  const std::optional<std::uint32_t> count = clock_->Count();
  if (rate <= 0 || !count) {
    clock_.reset();  // a board that cannot say its rate or count paces nothing
    return;
  }
  interruptsPerFrame_ = rate / fps_;
  baseCount_ = *count;
  // Long enough for any interrupt of the format to come, short enough to notice one that stops.
  timeoutMs_ = static_cast<std::uint32_t>(std::clamp(3000.0 / rate, 50.0, 500.0));
}

bool FramePacer::WaitForTimer(std::int64_t index) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point due =
      begin_ + std::chrono::duration_cast<Clock::duration>(
                   std::chrono::duration<double>(static_cast<double>(index) / fps_));
  if (Clock::now() > due + std::chrono::duration<double>(1.0 / fps_)) return false;
  std::this_thread::sleep_until(due);
  return true;
}

bool FramePacer::WaitForTurn(std::int64_t index) {
  if (!clock_) return WaitForTimer(index);
  const auto target = static_cast<std::uint32_t>(
      baseCount_ +
      static_cast<std::uint32_t>(std::llround(static_cast<double>(index) * interruptsPerFrame_)));
  for (;;) {
    const std::optional<std::uint32_t> count = clock_->Count();
    if (!count) {
      clock_.reset();
      return WaitForTimer(index);
    }
    const auto ahead = static_cast<std::int32_t>(*count - target);
    // Past the interrupt it was due at: the frame will be shown an interval late.
    if (ahead > 0) {
      // Past the interrupt it was due at. It goes out now, and the frames after it keep their
      // distance from it: sent in a hurry to catch up, each would replace the one before unseen.
      baseCount_ += static_cast<std::uint32_t>(ahead);
      return false;
    }
    if (ahead == 0) return true;
    // The board stopped giving interrupts (its format is changing): the frame goes out now.
    if (!clock_->Wait(timeoutMs_)) return true;
  }
}

namespace {

// One line per driven board that does not share the clock board's timing.
std::vector<std::string> BoardsOutOfPhase(std::uint32_t clockPosition) {
  const std::vector<BoardInfo> boards = DrivenBoards();
  if (clockPosition >= boards.size()) return {};
  const std::unique_ptr<CVexoCard> clockCard = OpenBoard(boards[clockPosition]);
  const std::optional<ReferenceStatus> clockStatus =
      clockCard ? ReadReferenceStatus(*clockCard) : std::nullopt;
  if (!clockStatus) return {};
  std::vector<std::string> lines;
  for (std::uint32_t position = 0; position < boards.size(); ++position) {
    if (position == clockPosition) continue;
    const BoardInfo& board = boards[position];
    const std::unique_ptr<CVexoCard> card = OpenBoard(board);
    if (!card) continue;
    const std::optional<ReferenceStatus> status = ReadReferenceStatus(*card);
    const double rate = InterruptsPerSecondOf(*card);
    if (!status || rate <= 0) continue;
    // Boards locked to the house reference share its phase.
    if (status->locked && clockStatus->locked) continue;
    const double periodNs = 1e9 / rate;
    double apartNs =
        std::fmod(static_cast<double>(status->phaseNs) - clockStatus->phaseNs, periodNs);
    if (apartNs < 0) apartNs += periodNs;
    const double ppm = status->DriftPpm() - clockStatus->DriftPpm();
    const bool drifts = std::abs(ppm) >= kNoDriftPpm;
    if (!drifts && (apartNs < kInPhaseNs || periodNs - apartNs < kInPhaseNs)) continue;
    char id[16];
    std::snprintf(id, sizeof id, "0x%08X", board.boardID);
    std::string line = "Not in phase with the clock board " + std::to_string(clockPosition) +
                       ": board " + std::to_string(position) + " (ID " + id + "), its reference " +
                       ReferenceSourceName(status->selected);
    if (status->inputMissing) line += " (no signal there: it runs free)";
    line += Format(", its vertical interrupt comes %.2f ms after the clock board's", apartNs / 1e6);
    if (drifts) {
      line += Format(" and drifts %+.2f ppm against it (%+.3f ms a minute): expect a frame ", ppm,
                     ppm * 60e-3);
      line += ppm > 0 ? "repeated" : "replaced unseen";
      line += " about every " + SlipInterval(periodNs, ppm) + ".";
    } else {
      line += "; it does not drift.";
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace

std::vector<std::string> PhaseNotice::Poll(std::int64_t sent) {
  if (!clockPosition_ || sent == 0) return {};
  const auto now = std::chrono::steady_clock::now();
  if (!firstSent_) firstSent_ = now;
  if (now - *firstSent_ < kPhaseCheckAfter) return {};
  const std::uint32_t clockPosition = *clockPosition_;
  clockPosition_.reset();
  return BoardsOutOfPhase(clockPosition);
}

}  // namespace orvik::host
