/*
 * Turns play progress into a text bar and decides when to print it. ProgressText builds the bar,
 * counts, rates and optional cache figure. A ProgressLine checks once whether its stream is a
 * terminal. On a terminal it redraws one line in place, only when the text changes. Elsewhere it
 * prints a new line only when the number of hashes changes. Say puts a message above the bar, and
 * Finish forces a last drawing.
 */
#include "progress_line.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "win/counted_noun.h"

namespace orvik::host {
namespace {

// Example: 42 sent of 120 gives 42*20/120 = 7 hashes. Sent is clamped to 0..total, and a total of
// 0 or less shows a full bar.
int HashesFor(std::int64_t sent, std::int64_t total) {
  if (total <= 0) return kProgressBarWidth;
  return static_cast<int>(std::clamp<std::int64_t>(sent, 0, total) * kProgressBarWidth / total);
}

std::string Rate(double fps) {
  char text[32];
  // A whole rate is shown whole ("25"), any other with one decimal ("24.9").
  if (std::fabs(fps - std::round(fps)) < 0.05) {
    std::snprintf(text, sizeof text, "%.0f", fps);
  } else {
    std::snprintf(text, sizeof text, "%.1f", fps);
  }
  return text;
}

}  // namespace

std::string ProgressText(const PlayProgress& progress, std::int64_t total) {
  const int hashes = HashesFor(progress.sent, total);
  std::string text = "[";
  text.append(static_cast<std::size_t>(hashes), '#');
  text.append(static_cast<std::size_t>(kProgressBarWidth - hashes), '.');
  text += "] " + std::to_string(progress.sent) + "/" + std::to_string(total) + " " +
          orvik::win::NounFor(static_cast<std::uint64_t>(total), "frame") + " sent, " +
          Rate(progress.achievedFps) + " of " + Rate(progress.requestedFps) + " fps, " +
          std::to_string(progress.late) + " late";
  if (progress.cacheCapacity > 0) {
    text +=
        ", cache " + std::to_string(progress.cached) + "/" + std::to_string(progress.cacheCapacity);
  }
  return text;
}

ProgressLine::ProgressLine(std::FILE* stream, std::int64_t total)
    : stream_(stream), total_(total), terminal_(isatty(fileno(stream)) != 0) {}

void ProgressLine::Update(const PlayProgress& progress) {
  const std::string text = ProgressText(progress, total_);
  if (terminal_) {
    if (text == shownText_) return;
    // Blanks clear what a longer line before left behind.
    const std::size_t pad = shownText_.size() > text.size() ? shownText_.size() - text.size() : 0;
    std::fprintf(stream_, "\r%s%s", text.c_str(), std::string(pad, ' ').c_str());
  } else {
    const int hashes = HashesFor(progress.sent, total_);
    // shownHashes_ starts at -1, so the first Update always prints. After that, hash counts 0 to
    // 20 allow at most 21 lines from Update.
    if (hashes == shownHashes_) return;
    shownHashes_ = hashes;
    std::fprintf(stream_, "%s\n", text.c_str());
  }
  shownText_ = text;
  std::fflush(stream_);
}

void ProgressLine::Say(const std::string& line) {
  if (terminal_ && !shownText_.empty()) {
    // The message takes the bar's line; the bar is drawn again below it.
    std::fprintf(stream_, "\r%-*s\n", static_cast<int>(shownText_.size()), line.c_str());
    shownText_.clear();
  } else {
    std::fprintf(stream_, "%s\n", line.c_str());
  }
  std::fflush(stream_);
}

void ProgressLine::Finish(const PlayProgress& progress) {
  const std::string text = ProgressText(progress, total_);
  if (terminal_) {
    // Clearing the shown text makes Update draw even an unchanged text before the newline ends it.
    // On other streams the final text is printed only if it differs from the last line printed.
    shownText_.clear();
    Update(progress);
    std::fputc('\n', stream_);
  } else if (text != shownText_) {
    std::fprintf(stream_, "%s\n", text.c_str());
  }
  std::fflush(stream_);
}

}  // namespace orvik::host
