// The monitor's window: one pane per watched board (a grid for several), each refreshed on its
// board's own vertical interrupt by a thread of its own, with the picture at its display aspect,
// an overlay, and on demand the scopes and safe-area markers. One board is shown full size, its
// picture and scopes exact; a grid's cells are decoded and measured at their own size. Keys:
// s scopes, a safe areas, f freeze, q quit.
#pragma once

#include <QImage>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "monitor/board_monitor.h"

namespace orvik::cli {

struct MonitorDisplay {
  bool scopes = false;
  bool safeAreas = false;
  bool frozen = false;
};

// What a pane shows: its board's last refresh, as the refresh thread left it. The images are
// ready to draw; the rest is the overlay's.
struct PaneSnapshot {
  bool signal = false;
  std::string reason;
  OutputFrameState output;
  std::string formatText;
  std::string lutText;
  std::optional<output::FrameStatisticsSnapshot> statistics;
  std::uint32_t frameWidth = 0;
  std::uint32_t frameHeight = 0;
  double frameRate = 0;
  double displayAspect = 0;
  bool scopes = false;
  bool cellScopes = false;  // drawn one trace pixel a window pixel
  YCbCrMatrix matrix = YCbCrMatrix::Bt709;
  QImage picture;
  QImage waveform;
  QImage vectorscope;
  std::uint64_t refreshes = 0;
  // Refreshes a second over the last second; `rateJudged` once a whole second has been seen.
  double shownRate = 0;
  bool rateJudged = false;
};

class MonitorPane : public QWidget {
 public:
  MonitorPane(std::unique_ptr<BoardMonitor> board, const MonitorDisplay& display, bool gridCell,
              QWidget* parent);
  ~MonitorPane() override;

  // The board itself: only once StopRefreshing has returned (its thread reads it until then).
  const BoardMonitor& Board() const { return *board_; }
  const PaneSnapshot& Shown() const { return shown_; }
  // Refreshes so far, from any thread.
  std::uint64_t Refreshes() const { return refreshes_.load(std::memory_order_acquire); }
  // Whether the board's refreshes keep up with its frame rate, and the line that says so.
  bool KeepingUp() const;
  std::string RateText() const;
  // Takes the window's display settings (scopes, freeze) to the refresh thread.
  void DisplayChanged();
  void StopRefreshing();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void RefreshLoop(std::stop_token stop);
  void Publish(const MonitorView& view, std::chrono::steady_clock::time_point end);
  void BuildFullScopeImages(const MonitorView& view, PaneSnapshot& into);
  void TakeSnapshot();
  int OverlayHeight() const;
  std::string OverlayLine(int which) const;

  std::unique_ptr<BoardMonitor> board_;
  const MonitorDisplay& display_;
  const bool gridCell_;

  // Set by the window's thread, read by the refresh thread.
  std::mutex requestMutex_;
  RefreshRequest request_;
  bool frozen_ = false;

  // Handed from the refresh thread to the window's.
  std::mutex snapshotMutex_;
  PaneSnapshot published_;
  std::atomic<bool> snapshotPosted_{false};
  std::atomic<std::uint64_t> refreshes_{0};

  // The refresh thread's own.
  PaneSnapshot building_;
  TraceImage waveformTrace_;
  TraceImage vectorscopeTrace_;
  std::deque<std::chrono::steady_clock::time_point> refreshTimes_;

  PaneSnapshot shown_;
  std::jthread refresher_;
};

class MonitorWindow : public QWidget {
 public:
  // Default size of the window, whatever the number of boards.
  static constexpr int kWidth = 1280;
  static constexpr int kHeight = 720;

  MonitorWindow(std::vector<std::unique_ptr<BoardMonitor>> boards, MonitorDisplay display);
  ~MonitorWindow() override;

  const std::vector<MonitorPane*>& Panes() const { return panes_; }
  // Ends every pane's refresh thread: the boards can then be read from this thread.
  void StopRefreshing();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void ArrangeGrid();

  MonitorDisplay display_;
  std::vector<MonitorPane*> panes_;
};

}  // namespace orvik::cli
