// The monitor's window: one pane per watched board (a grid for several), each refreshed at its
// board's frame rate with the picture at its display aspect, an overlay, and on demand the scopes
// and safe-area markers. Keys: s scopes, a safe areas, f freeze, q quit.
#pragma once

#include <QImage>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "monitor/board_monitor.h"

class QTimer;

namespace orvik::cli {

struct MonitorDisplay {
  bool scopes = false;
  bool safeAreas = false;
  bool frozen = false;
};

class MonitorPane : public QWidget {
 public:
  MonitorPane(std::unique_ptr<BoardMonitor> board, const MonitorDisplay& display, QWidget* parent);
  ~MonitorPane() override;

  const BoardMonitor& Board() const { return *board_; }
  // Reads the board now (unless frozen) and redraws.
  void Refresh();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void FollowFrameRate();
  void BuildScopeImages();
  std::string OverlayLine(int which) const;
  bool KeepingUp() const;
  double ShownRate() const;

  std::unique_ptr<BoardMonitor> board_;
  const MonitorDisplay& display_;
  QTimer* timer_;
  QImage picture_;
  QImage waveform_;
  QImage vectorscope_;
  // When recent refreshes ended, over the last second: the rate shown.
  std::deque<std::chrono::steady_clock::time_point> refreshTimes_;
  std::chrono::steady_clock::duration lastRefreshCost_{};
};

class MonitorWindow : public QWidget {
 public:
  // Default size of the window, whatever the number of boards.
  static constexpr int kWidth = 1280;
  static constexpr int kHeight = 720;

  MonitorWindow(std::vector<std::unique_ptr<BoardMonitor>> boards, MonitorDisplay display);

  const std::vector<MonitorPane*>& Panes() const { return panes_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  MonitorDisplay display_;
  std::vector<MonitorPane*> panes_;
};

}  // namespace orvik::cli
