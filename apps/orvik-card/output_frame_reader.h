// Reading what a channel puts out, without disturbing whoever drives the board: the board is
// opened shared, its registers are only read and the frame comes over in one DMA from the card.
// `capture` takes one such frame; `monitor` takes one at every frame interval.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "card/raster_geometry.h"
#include "card/vexo_card.h"

namespace orvik::cli {

inline constexpr std::uint32_t kMonitoredChannel = 1;

// A board opened only to be looked at: shared with whoever drives it. Null (reason printed) when
// it cannot be opened. `showErrors` lets the driver print its own failure texts.
std::unique_ptr<CVexoCard> OpenForReading(std::uint32_t position, bool showErrors = true);

// What the output shows, as the card's registers tell it.
struct OutputFrameState {
  std::uint32_t frame = 0;
  std::uint32_t frameBufferFormat = 0;
  std::uint32_t standard = 0;
  RasterShape shape;
  // Bit 10 of the channel's control register: the card reads the frame bottom-up, so the first
  // line stored is the last line shown.
  bool bottomUp = false;
};

// Empty, with the reason in `failure`, when a register cannot be read.
std::optional<OutputFrameState> ReadOutputFrameState(CVexoCard& card, std::string& failure);

// The frame on output into `frame` (resized to the raster). A board that another process drives
// may switch its output while the frame is read: such a frame is read again, from the frame then
// on output, and `state.frame` names the frame read. False, with the reason in `failure`, when
// the DMA fails.
bool ReadOutputFrame(CVexoCard& card, OutputFrameState& state, std::vector<std::byte>& frame,
                     std::string& failure);

// ReadOutputFrame for only the raster `lines` listed: `frame` is sized to the whole raster and
// each listed line read into its place, one transfer a line; the other lines keep whatever they
// held. A grid cell of the monitor reads the lines it shows and no more.
bool ReadOutputLines(CVexoCard& card, OutputFrameState& state, std::span<const std::uint32_t> lines,
                     std::vector<std::byte>& frame, std::string& failure);

// The raster's lines in reverse order.
std::vector<std::byte> LinesBottomUp(std::span<const std::byte> frame, std::size_t lineBytes);

// "0 (\"10-bit YCbCr\")"-style text of a frame-buffer format.
std::string FormatDescription(std::uint32_t format);

}  // namespace orvik::cli
