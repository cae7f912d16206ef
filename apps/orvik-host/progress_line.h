// The play progress: "[#####.....] 42/120 frames sent, 24.9 of 25 fps, 0 late, cache 6/10" (the
// cache only when frames are read ahead). On a terminal one
// line is redrawn in place; elsewhere (a log, a pipe) a plain line is written each time the bar
// grows, so that a log stays short and readable.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace orvik::host {

inline constexpr int kProgressBarWidth = 20;

// Where a play stands: frames sent, the rate achieved so far against the one asked for, and the
// host frames that left the player after the next one was due (it fell behind its clock).
struct PlayProgress {
  std::int64_t sent = 0;
  double achievedFps = 0;
  double requestedFps = 0;
  std::int64_t late = 0;
  // Frames decoded ahead of the player, of the most the read-ahead holds (no read-ahead: 0 of 0).
  std::int64_t cached = 0;
  std::int64_t cacheCapacity = 0;
};

// The bar, the count and the rates for `progress` of `total` frames.
std::string ProgressText(const PlayProgress& progress, std::int64_t total);

class ProgressLine {
 public:
  ProgressLine(std::FILE* stream, std::int64_t total);
  // Shows `progress` when it changes what is shown.
  void Update(const PlayProgress& progress);
  // Writes a line of its own above the bar.
  void Say(const std::string& line);
  // Shows the final count and ends the line.
  void Finish(const PlayProgress& progress);

 private:
  std::FILE* stream_;
  std::int64_t total_;
  bool terminal_;
  std::string shownText_;
  int shownHashes_ = -1;
};

}  // namespace orvik::host
