// One board as the monitor watches it: at each refresh the channel's output frame is read the way
// `capture` reads it (shared open, register reads, one DMA from the card; nothing is written),
// decoded into a picture, optionally measured by the scopes, and put beside the statistics the
// output engine publishes for the board. Plain C++; the window only draws what this holds.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "card/board_info.h"
#include "card/vexo_card.h"
#include "monitor/grid_cell.h"
#include "monitor/scopes.h"
#include "monitor_picture.h"
#include "output/frame_statistics.h"
#include "output_frame_reader.h"
#include "outputpath/connector_picture.h"

namespace orvik::cli {

// How a refresh shows the frame: full size with the exact picture and full scopes (one board in
// the window), or at a grid cell's size.
struct RefreshRequest {
  bool scopes = false;
  std::optional<CellSize> cell;
  friend bool operator==(const RefreshRequest&, const RefreshRequest&) = default;
};

// What one refresh saw.
struct MonitorView {
  // False: no picture to show ("no signal"), with the reason in `reason`.
  bool signal = false;
  std::string reason;
  OutputFrameState output;
  // The video format's text and the LUT's switch, as `status` reads them from the registers:
  // "no format" on a board whose format fields form none.
  std::string formatText;
  std::string lutText;
  // The picture as decoded: full size, or a grid cell's.
  MonitorPicture picture;
  // The frame's own picture size, whatever was decoded of it.
  std::uint32_t frameWidth = 0;
  std::uint32_t frameHeight = 0;
  // Full-size scopes (no cell), or the cell's.
  bool scopesValid = false;
  Scopes scopes;
  bool cellScopesValid = false;
  CellScopes cellScopes;
  // False when the refresh found the frame it showed last, shown the same way: nothing was read
  // or decoded, and the picture and scopes are the last ones.
  bool decoded = false;
  std::optional<output::FrameStatisticsSnapshot> statistics;
};

class BoardMonitor {
 public:
  // Null, with the reason printed, when there is no board at `position` or it cannot be opened.
  // `output` is the connector shown: its code values as the output path computes them, or the
  // frame store as stored.
  static std::unique_ptr<BoardMonitor> Open(
      std::uint32_t position, outputpath::Connector output = outputpath::Connector::FrameStore);

  // Reads the output once; the scopes only when asked (they cost time). A frame already shown
  // the same way is neither read nor decoded again: the output shows the same frame and the
  // plug-in wrote none since. As a frame can also be rewritten in place (the board tool's
  // `pattern` or `write`), such a frame is read again once a second all the same.
  const MonitorView& Refresh(const RefreshRequest& request);
  const MonitorView& Refresh(bool withScopes) { return Refresh(RefreshRequest{withScopes, {}}); }
  // Waits for the board's next vertical interrupt (subscribed on first use), at most `timeoutMs`;
  // without an interrupt to wait on, pauses that long. False when none came.
  bool WaitForVerticalInterrupt(std::uint32_t timeoutMs);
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
  BoardMonitor(std::uint32_t position, const BoardInfo& info, std::unique_ptr<CVexoCard> card,
               outputpath::Connector output);
  // The connector's picture computed from frame_ into connectorFrame_ as a frame of format 0
  // (YCbCr) or 4 (RGB), described by connectorState_. False, with the reason in the view, when
  // the connector carries nothing or the output path cannot compute it.
  bool ComputeConnector();
  bool ShowsConnector() const { return output_ != outputpath::Connector::FrameStore; }
  void ReadVideoFormat();
  bool ReadPicture(const RefreshRequest& request, std::optional<std::uint64_t> written);
  bool Decode(const RefreshRequest& request);

  std::uint32_t position_;
  BoardInfo info_;
  std::unique_ptr<CVexoCard> card_;
  outputpath::Connector output_;
  std::vector<std::byte> keyFrame_;
  std::vector<std::byte> connectorFrame_;
  OutputFrameState connectorState_;
  std::string connectorText_;
  MonitorView view_;
  std::vector<std::byte> frame_;
  std::vector<std::byte> shownRaster_;
  // The frame in frame_, as it was read, and how it was last shown.
  bool haveFrame_ = false;
  OutputFrameState frameState_;
  std::optional<std::uint64_t> frameWritten_;
  std::chrono::steady_clock::time_point frameReadAt_;
  std::optional<RefreshRequest> shownAs_;
  bool shownSignal_ = false;
  std::string shownReason_;
  bool subscribed_ = false;
  bool noFormat_ = false;  // the format fields form no format
  double frameRate_ = 0;
  double pixelAspect_ = 1;
  std::uint64_t refreshes_ = 0;
  std::uint64_t framesSeen_ = 0;
  std::optional<std::uint32_t> lastFrame_;
  std::optional<std::uint64_t> firstWritten_;
  std::optional<std::uint64_t> lastWritten_;
};

}  // namespace orvik::cli
