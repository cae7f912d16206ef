#include "progress_line.h"

#include <unistd.h>

#include <algorithm>

namespace orvik::host {
namespace {

int HashesFor(std::int64_t sent, std::int64_t total) {
  if (total <= 0) return kProgressBarWidth;
  return static_cast<int>(std::clamp<std::int64_t>(sent, 0, total) * kProgressBarWidth / total);
}

}  // namespace

std::string ProgressText(std::int64_t sent, std::int64_t total) {
  const int hashes = HashesFor(sent, total);
  std::string text = "[";
  text.append(static_cast<std::size_t>(hashes), '#');
  text.append(static_cast<std::size_t>(kProgressBarWidth - hashes), '.');
  text += "] " + std::to_string(sent) + "/" + std::to_string(total) + " frames sent";
  return text;
}

ProgressLine::ProgressLine(std::FILE* stream, std::int64_t total)
    : stream_(stream), total_(total), terminal_(isatty(fileno(stream)) != 0) {}

void ProgressLine::Update(std::int64_t sent) {
  if (terminal_) {
    if (sent == shownSent_) return;
    std::fprintf(stream_, "\r%s", ProgressText(sent, total_).c_str());
  } else {
    const int hashes = HashesFor(sent, total_);
    if (hashes == shownHashes_) return;
    shownHashes_ = hashes;
    std::fprintf(stream_, "%s\n", ProgressText(sent, total_).c_str());
  }
  shownSent_ = sent;
  std::fflush(stream_);
}

void ProgressLine::Finish(std::int64_t sent) {
  if (terminal_) {
    shownSent_ = -1;
    Update(sent);
    std::fputc('\n', stream_);
  } else if (sent != shownSent_) {
    std::fprintf(stream_, "%s\n", ProgressText(sent, total_).c_str());
  }
  std::fflush(stream_);
}

}  // namespace orvik::host
