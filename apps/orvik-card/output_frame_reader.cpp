/*
 * Reads, from a board opened shared, the frame a channel is putting out. OpenForReading yields the
 * card, and ReadOutputFrameState reads the channel's registers into an OutputFrameState.
 * ReadOutputFrame or ReadOutputLines then use that state to size the buffer and pick the frame to
 * transfer, updating its frame number when the output moves on during the read. LinesBottomUp
 * reverses the line order for a state whose bottomUp is set, and FormatDescription renders a
 * frame-buffer format as text.
 */
#include "output_frame_reader.h"

#include <algorithm>

#include "card/channel_registers.h"
#include "cardmodel/frame_buffer_formats.h"
#include "cli.h"

namespace orvik::cli {
namespace {

constexpr std::uint32_t kReadDmaEngine = 7;
constexpr int kReadAttempts = 3;
// Frame geometry 10 is the 2048-pixel-wide raster.
constexpr std::uint32_t kWideGeometry = 10;

}  // namespace

std::unique_ptr<CVexoCard> OpenForReading(std::uint32_t position, bool showErrors) {
  const std::optional<BoardInfo> board = BoardAtPosition(position);
  if (!board) return nullptr;
  auto card = std::make_unique<CVexoCard>();
  // Set before Open so that the board is opened shared, as the header's contract for this function
  // asks.
  card->SetShareMode(true);
  if (!card->Open(static_cast<std::uint16_t>(board->boardNumber), showErrors,
                  static_cast<std::int32_t>(board->boardType), nullptr)) {
    PrintError("cannot open board " + std::to_string(board->boardNumber) + " of type " +
               std::to_string(board->boardType));
    return nullptr;
  }
  return card;
}

std::optional<OutputFrameState> ReadOutputFrameState(CVexoCard& card, std::string& failure) {
  OutputFrameState state;
  std::uint32_t geometry = 0;
  bool vanc = false;
  bool tallVanc = false;
  std::uint32_t orientation = 0;
  // Each read is tried in turn, and the first failure stops the rest with one message for all of
  // them. The control register read keeps only bit 10, masked and shifted down, so orientation
  // ends up 0 or 1.
  if (!card.GetOutputFrame(kMonitoredChannel, state.frame) ||
      !card.GetFrameBufferFormat(kMonitoredChannel, state.frameBufferFormat) ||
      !card.GetStandard(state.standard) || !card.GetFrameGeometry(geometry) ||
      !card.GetEnableVANCData(vanc, &tallVanc) ||
      !card.ReadRegister(ChannelRegistersOf(kMonitoredChannel).control, orientation,
                         kControlBit10Mask, kControlBit10Shift)) {
    failure = "cannot read channel " + std::to_string(kMonitoredChannel) +
              "'s output frame, frame-buffer format or video format from the board";
    return std::nullopt;
  }
  // The geometry register counts only as wide or not: any value other than kWideGeometry gives the
  // standard raster.
  state.shape = RasterGeometry(state.standard, state.frameBufferFormat, vanc,
                               geometry == kWideGeometry, tallVanc);
  state.bottomUp = orientation != 0;
  return state;
}

bool ReadOutputFrame(CVexoCard& card, OutputFrameState& state, std::vector<std::byte>& frame,
                     std::string& failure) {
  // Four bytes a word, so 1080 lines of 1280 words take 1080 × 1280 × 4 = 5,529,600 bytes, moved
  // in one synchronous transfer from offset 0 of the frame.
  frame.resize(std::size_t{state.shape.lines} * state.shape.wordsPerLine * 4);
  for (int attempt = 0;; ++attempt) {
    if (!card.DmaTransfer(kReadDmaEngine, /*toHost=*/true, state.frame, frame.data(), 0,
                          static_cast<std::uint32_t>(frame.size()), /*synchronous=*/true)) {
      failure = "cannot read frame " + std::to_string(state.frame) + " from the board";
      return false;
    }
    std::uint32_t onOutput = state.frame;
    // The read counts as settled when the output still shows the frame read, when the output frame
    // cannot be read (the data is kept), or on the third attempt. Otherwise state.frame moves to
    // the frame now on output and the loop reads again.
    if (!card.GetOutputFrame(kMonitoredChannel, onOutput) || onOutput == state.frame ||
        attempt == kReadAttempts - 1) {
      return true;
    }
    state.frame = onOutput;
  }
}

bool ReadOutputLines(CVexoCard& card, OutputFrameState& state, std::span<const std::uint32_t> lines,
                     std::vector<std::byte>& frame, std::string& failure) {
  const std::size_t lineBytes = std::size_t{state.shape.wordsPerLine} * 4;
  frame.resize(std::size_t{state.shape.lines} * lineBytes);
  for (int attempt = 0;; ++attempt) {
    for (const std::uint32_t line : lines) {
      // A line beyond the raster fails the whole call just like a failed transfer. A listed line
      // sits at byte line × lineBytes both on the card and in the buffer.
      if (line >= state.shape.lines ||
          !card.DmaTransfer(kReadDmaEngine, /*toHost=*/true, state.frame,
                            frame.data() + line * lineBytes,
                            static_cast<std::uint32_t>(line * lineBytes),
                            static_cast<std::uint32_t>(lineBytes), /*synchronous=*/true)) {
        failure = "cannot read frame " + std::to_string(state.frame) + " from the board";
        return false;
      }
    }
    std::uint32_t onOutput = state.frame;
    if (!card.GetOutputFrame(kMonitoredChannel, onOutput) || onOutput == state.frame ||
        attempt == kReadAttempts - 1) {
      return true;
    }
    state.frame = onOutput;
  }
}

std::vector<std::byte> LinesBottomUp(std::span<const std::byte> frame, std::size_t lineBytes) {
  std::vector<std::byte> flipped(frame.size());
  const std::size_t lines = frame.size() / lineBytes;
  for (std::size_t line = 0; line < lines; ++line) {
    std::copy_n(frame.begin() + static_cast<std::ptrdiff_t>(line * lineBytes), lineBytes,
                flipped.begin() + static_cast<std::ptrdiff_t>((lines - 1 - line) * lineBytes));
  }
  return flipped;
}

std::string FormatDescription(std::uint32_t format) {
  const std::string_view name = FrameBufferFormatName(format);
  // A format whose name is empty gives, for format 5, the text "5 (unnamed)".
  return std::to_string(format) +
         (name.empty() ? " (unnamed)" : " (\"" + std::string(name) + "\")");
}

}  // namespace orvik::cli
