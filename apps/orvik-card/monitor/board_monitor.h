// One board as the monitor watches it: at each refresh the channel's output frame is read the way
// `capture` reads it (shared open, register reads, one DMA from the card; nothing is written),
// decoded into a picture, optionally measured by the scopes, and put beside the statistics the
// output engine publishes for the board. Plain C++; the window only draws what this holds.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "card/board_info.h"
#include "card/vexo_card.h"
#include "monitor/scopes.h"
#include "monitor_picture.h"
#include "output/frame_statistics.h"
#include "output_frame_reader.h"

namespace orvik::cli {

// What one refresh saw.
struct MonitorView {
  // False: no picture to show ("no signal"), with the reason in `reason`.
  bool signal = false;
  std::string reason;
  OutputFrameState output;
  std::string formatText;  // the video format's text, or "unknown video format"
  MonitorPicture picture;
  bool scopesValid = false;
  Scopes scopes;
  std::optional<output::FrameStatisticsSnapshot> statistics;
};

class BoardMonitor {
 public:
  // Null, with the reason printed, when there is no board at `position` or it cannot be opened.
  static std::unique_ptr<BoardMonitor> Open(std::uint32_t position);

  // Reads the output once; the scopes only when asked (they cost time).
  const MonitorView& Refresh(bool withScopes);
  const MonitorView& View() const { return view_; }

  std::uint32_t Position() const { return position_; }
  std::string BoardName() const;
  // Of the video format on output: frames a second (0 when the format is not known) and the
  // width of a pixel relative to its height.
  double FrameRate() const { return frameRate_; }
  double PixelAspect() const { return pixelAspect_; }
  // The display aspect of the picture (width over height, pixel aspect applied); 0 without one.
  double DisplayAspect() const;

  // Counts since Open: refreshes, and the refreshes that found a new frame (the output switched
  // to another frame, or the engine wrote one more).
  std::uint64_t Refreshes() const { return refreshes_; }
  std::uint64_t FramesSeen() const { return framesSeen_; }
  // The engine's written count at the first and the last refresh that had statistics.
  std::optional<std::uint64_t> FirstWritten() const { return firstWritten_; }
  std::optional<std::uint64_t> LastWritten() const { return lastWritten_; }

 private:
  BoardMonitor(std::uint32_t position, const BoardInfo& info, std::unique_ptr<CVexoCard> card);
  void ReadVideoFormat();
  bool ReadPicture(bool withScopes);

  std::uint32_t position_;
  BoardInfo info_;
  std::unique_ptr<CVexoCard> card_;
  MonitorView view_;
  std::vector<std::byte> frame_;
  std::vector<std::byte> shownRaster_;
  double frameRate_ = 0;
  double pixelAspect_ = 1;
  std::uint64_t refreshes_ = 0;
  std::uint64_t framesSeen_ = 0;
  std::optional<std::uint32_t> lastFrame_;
  std::optional<std::uint64_t> firstWritten_;
  std::optional<std::uint64_t> lastWritten_;
};

}  // namespace orvik::cli
