#include "monitor/board_monitor.h"

#include <algorithm>
#include <cstring>

#include "boardsettings/video_format_catalogue.h"
#include "cli.h"

namespace orvik::cli {
namespace {

const VideoFormatEntry* FormatEntryOfCode(std::uint32_t code) {
  for (const VideoFormatEntry& entry : VideoFormatTable()) {
    if (entry.formatCode == code) return &entry;
  }
  return nullptr;
}

// A board nobody has written to holds zero bytes, and the plug-in blanks a board it lets go of
// with an all-zero frame: either way nothing is being put out.
bool AllZero(std::span<const std::byte> frame) {
  return std::all_of(frame.begin(), frame.end(), [](std::byte b) { return b == std::byte{0}; });
}

}  // namespace

std::unique_ptr<BoardMonitor> BoardMonitor::Open(std::uint32_t position) {
  const std::optional<BoardInfo> info = BoardAtPosition(position);
  if (!info) return nullptr;
  // The driver's own error texts would repeat at every refresh: the view says what failed.
  std::unique_ptr<CVexoCard> card = OpenForReading(position, /*showErrors=*/false);
  if (!card) return nullptr;
  return std::unique_ptr<BoardMonitor>(new BoardMonitor(position, *info, std::move(card)));
}

BoardMonitor::BoardMonitor(std::uint32_t position, const BoardInfo& info,
                           std::unique_ptr<CVexoCard> card)
    : position_(position), info_(info), card_(std::move(card)) {}

std::string BoardMonitor::BoardName() const {
  const auto end = std::find(info_.description.begin(), info_.description.end(), '\0');
  return std::string(info_.description.begin(), end);
}

double BoardMonitor::DisplayAspect() const {
  if (view_.picture.height == 0) return 0;
  return static_cast<double>(view_.picture.width) * pixelAspect_ / view_.picture.height;
}

void BoardMonitor::ReadVideoFormat() {
  std::uint32_t code = 0;
  const VideoFormatEntry* entry = card_->GetVideoFormat(code) ? FormatEntryOfCode(code) : nullptr;
  if (entry == nullptr) {
    view_.formatText = "unknown video format";
    frameRate_ = 0;
    pixelAspect_ = 1;
    return;
  }
  view_.formatText = std::string(entry->text);
  frameRate_ = static_cast<double>(entry->rateNumerator) / entry->rateDenominator;
  pixelAspect_ =
      entry->pixelAspectDenominator == 0
          ? 1.0
          : static_cast<double>(entry->pixelAspectNumerator) / entry->pixelAspectDenominator;
}

bool BoardMonitor::ReadPicture(bool withScopes) {
  std::string failure;
  std::optional<OutputFrameState> state = ReadOutputFrameState(*card_, failure);
  if (!state) {
    view_.reason = failure;
    return false;
  }
  view_.output = *state;
  if (!IsMonitorFrameBufferFormat(state->frameBufferFormat)) {
    view_.reason = "frame-buffer format " + FormatDescription(state->frameBufferFormat) +
                   " is not shown (formats 0, 1, 2 and 4 are)";
    return false;
  }
  if (state->shape.lines == 0) {
    view_.reason = "video standard " + std::to_string(state->standard) +
                   " has no raster in this frame-buffer format";
    return false;
  }
  if (!ReadOutputFrame(*card_, *state, frame_, failure)) {
    view_.reason = failure;
    return false;
  }
  view_.output = *state;
  if (AllZero(frame_)) {
    view_.reason = "nothing written";
    return false;
  }
  std::span<const std::byte> shown = frame_;
  if (state->bottomUp) {
    shownRaster_ = LinesBottomUp(frame_, std::size_t{state->shape.wordsPerLine} * 4);
    shown = shownRaster_;
  }
  // With the scopes, one pass over the frame decodes the picture and measures it.
  const bool decoded =
      withScopes ? DecodePictureWithScopes(shown, state->standard, state->frameBufferFormat,
                                           state->shape, view_.picture, view_.scopes)
                 : DecodeMonitorPictureInto(shown, state->standard, state->frameBufferFormat,
                                            state->shape, view_.picture);
  if (!decoded) {
    view_.reason = "frame " + std::to_string(state->frame) + " does not hold a picture";
    return false;
  }
  view_.scopesValid = withScopes;
  return true;
}

const MonitorView& BoardMonitor::Refresh(bool withScopes) {
  ++refreshes_;
  ReadVideoFormat();
  view_.reason.clear();
  view_.scopesValid = false;
  view_.signal = ReadPicture(withScopes);

  view_.statistics = output::ReadFrameStatistics(info_.boardType, info_.boardNumber);
  std::optional<std::uint64_t> written;
  if (view_.statistics && view_.statistics->state != output::RecordState::Torn) {
    written = view_.statistics->statistics.written;
    if (!firstWritten_) firstWritten_ = written;
  }
  const bool newFrame = (lastFrame_ && *lastFrame_ != view_.output.frame) ||
                        (written && lastWritten_ && *written != *lastWritten_);
  if (newFrame) ++framesSeen_;
  lastFrame_ = view_.output.frame;
  if (written) lastWritten_ = written;
  return view_;
}

}  // namespace orvik::cli
