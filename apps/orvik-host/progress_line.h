// The play progress: "[#####.....] 42/120 frames sent". On a terminal one line is redrawn in
// place; elsewhere (a log, a pipe) a plain line is written each time the bar grows, so that a log
// stays short and readable.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace orvik::host {

inline constexpr int kProgressBarWidth = 20;

// The bar and count for `sent` of `total` frames.
std::string ProgressText(std::int64_t sent, std::int64_t total);

class ProgressLine {
 public:
  ProgressLine(std::FILE* stream, std::int64_t total);
  // Shows `sent` when it changes what is shown.
  void Update(std::int64_t sent);
  // Shows the final count and ends the line.
  void Finish(std::int64_t sent);

 private:
  std::FILE* stream_;
  std::int64_t total_;
  bool terminal_;
  std::int64_t shownSent_ = -1;
  int shownHashes_ = -1;
};

}  // namespace orvik::host
