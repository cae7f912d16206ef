/*
 * Watches one board's output. Each Refresh reads the video format and the engine's statistics.
 * ReadPicture then reads the channel's output frame state. Unless the same frame was read and
 * shown the same way less than a second ago, it reads the frame into frame_, either whole or only
 * a cell's sampled lines, and hands it to Decode. When a connector other than the frame store is
 * shown, Decode first has ComputeConnector recompute that connector's code values from frame_ and
 * lay them out in connectorFrame_. The cache fields let an unchanged frame return its last result
 * and reason without reading the card.
 */
#include "monitor/board_monitor.h"

#include <algorithm>
#include <cstring>

#include "board_holding.h"
#include "boardsettings/video_format_catalogue.h"
#include "cli.h"
#include "driver/interrupt_kinds.h"
#include "outputpath/output_path_state.h"

namespace orvik::cli {
namespace {

// Linear search of the catalogue, where the first entry with the code wins. Null means the code is
// not in the table, which ReadVideoFormat reports as an unreadable format.
const VideoFormatEntry* FormatEntryOfCode(std::uint32_t code) {
  for (const VideoFormatEntry& entry : VideoFormatTable()) {
    if (entry.formatCode == code) return &entry;
  }
  return nullptr;
}

// A board nobody has written to holds zero bytes, and the plug-in blanks a board it lets go of
// with an all-zero frame: either way nothing is being put out.
bool AllZero(std::span<const std::byte> frame) {
  // An empty span also counts as all zero.
  return std::all_of(frame.begin(), frame.end(), [](std::byte b) { return b == std::byte{0}; });
}

}  // namespace

std::unique_ptr<BoardMonitor> BoardMonitor::Open(std::uint32_t position,
                                                 outputpath::Connector output) {
  const std::optional<BoardInfo> info = BoardAtPosition(position);
  if (!info) return nullptr;
  // The driver's own error texts would repeat at every refresh: the view says what failed.
  std::unique_ptr<CVexoCard> card = OpenForReading(position, /*showErrors=*/false);
  if (!card) return nullptr;
  // The constructor is private, so std::make_unique cannot reach it; the bare new is wrapped at
  // once, so the returned pointer owns it.
  return std::unique_ptr<BoardMonitor>(new BoardMonitor(position, *info, std::move(card), output));
}

BoardMonitor::BoardMonitor(std::uint32_t position, const BoardInfo& info,
                           std::unique_ptr<CVexoCard> card, outputpath::Connector output)
    : position_(position), info_(info), card_(std::move(card)), output_(output) {}

namespace {

// Frame-buffer format numbers of the two layouts LayOutConnector produces; Decode hands them to
// the same decoders that read a frame store.
constexpr std::uint32_t kFbf10BitYCbCr = 0;
constexpr std::uint32_t kFbf10BitRgb = 4;

// Stores the word least significant byte first: 0x00000403 written at 8 puts 03 04 00 00 in bytes
// 8 to 11. The caller keeps at + 3 inside the vector.
void PutWord(std::vector<std::byte>& bytes, std::size_t at, std::uint32_t word) {
  for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::byte>(word >> (8 * i));
}

// A connector's code values laid out as a frame of format 0 (Cb0 Y0 Cr0 Y1 ..., three 10-bit
// fields a word) or 4 (one R, G, B word a pixel), so that the monitor's decoder and scopes read
// them as they read a frame store. A 4:4:4 YCbCr picture shows the chroma of its even pixels.
void LayOutConnector(const outputpath::ConnectorPicture& picture, std::vector<std::byte>& frame,
                     OutputFrameState& state) {
  const bool rgb = picture.model == outputpath::ColourModel::Rgb;
  const std::uint32_t width = picture.width;
  const std::uint32_t chromaWidth = picture.ChromaWidth();
  const bool halfChroma = chromaWidth != width;
  state.frameBufferFormat = rgb ? kFbf10BitRgb : kFbf10BitYCbCr;
  // RGB takes one word a pixel. YCbCr packs six pixels (12 components) into four words, rounding
  // up, so 1920 pixels take 1280 words and 7 pixels take (7 + 5) / 6 * 4 = 8.
  state.shape = RasterShape{picture.height, width, rgb ? width : (width + 5) / 6 * 4, 0};
  // The layout is written top line first, so Decode never flips it.
  state.bottomUp = false;
  const std::size_t lineBytes = std::size_t{state.shape.wordsPerLine} * 4;
  // Zero-filled so the padding past the last packed component of each line stays zero.
  frame.assign(lineBytes * picture.height, std::byte{0});
  for (std::uint32_t row = 0; row < picture.height; ++row) {
    const std::size_t line = row * lineBytes;
    const std::uint16_t* c0 = picture.planes[0].data() + std::size_t{row} * width;
    // Chroma rows are chromaWidth samples long, which differs from width when chroma is
    // subsampled.
    const std::uint16_t* c1 = picture.planes[1].data() + std::size_t{row} * chromaWidth;
    const std::uint16_t* c2 = picture.planes[2].data() + std::size_t{row} * chromaWidth;
    if (rgb) {
      for (std::uint32_t x = 0; x < width; ++x) {
        // Bits 0-9 take plane 0, bits 10-19 plane 1 and bits 20-29 plane 2; the top two bits stay
        // zero.
        PutWord(frame, line + std::size_t{x} * 4,
                std::uint32_t{c0[x]} | std::uint32_t{c1[x]} << 10 | std::uint32_t{c2[x]} << 20);
      }
      continue;
    }
    // The line's components in the order Cb Y Cr Y, one group of four for each pair of pixels.
    std::vector<std::uint32_t> components;
    components.reserve(std::size_t{width} * 2 + 6);
    for (std::uint32_t x = 0; x < width; x += 2) {
      // Subsampled chroma is indexed by pair (x / 2), full chroma by the even pixel x.
      const std::uint32_t chroma = halfChroma ? x / 2 : x;
      components.push_back(c1[chroma]);
      components.push_back(c0[x]);
      components.push_back(c2[chroma]);
      // An odd width repeats the last luma: with width 7 and subsampled chroma, the pair at x = 6
      // pushes Cb3, Y6, Cr3, Y6.
      components.push_back(x + 1 < width ? c0[x + 1] : c0[x]);
    }
    // Packs three components a word, the first in the low bits. A count not divisible by three
    // leaves the last word partly filled: width 2 gives four components, so word 0 = Cb | Y0 << 10
    // | Cr << 20 and word 1 = Y1.
    for (std::size_t i = 0; i < components.size(); i += 3) {
      std::uint32_t word = 0;
      for (std::size_t f = 0; f < 3 && i + f < components.size(); ++f)
        word |= components[i + f] << (10 * f);
      // i / 3 is the word index, and times 4 it is the byte offset within the line.
      PutWord(frame, line + i / 3 * 4, word);
    }
  }
}

}  // namespace

// Reads the output path's registers. When this connector reads the key store, it also reads
// channel 2's frame into keyFrame_. Every failure leaves its text in view_.reason, prefixed by the
// connector label.
bool BoardMonitor::ComputeConnector() {
  const std::string label(outputpath::ConnectorLabel(output_));
  std::string failure;
  const std::optional<outputpath::OutputPathState> state =
      outputpath::ReadOutputPathState(*card_, failure);
  outputpath::ConnectorPicture picture;
  bool computed = state.has_value();
  if (computed && outputpath::ConnectorReadsKeyStore(*state, output_)) {
    computed = outputpath::ReadChannelFrame(*card_, state->channel2Frame, state->channel2,
                                            keyFrame_, failure);
  }
  if (computed) {
    outputpath::OutputPathState shown = *state;
    // frame_ holds frameState_.frame, read earlier in this refresh. Naming that frame here ties
    // the computed picture to the bytes actually passed in.
    shown.channel1Frame = frameState_.frame;
    computed = outputpath::ComputeConnector(shown, {frame_, keyFrame_}, output_, picture, failure);
  }
  if (!computed) {
    view_.reason = label + ": " + failure;
    return false;
  }
  // Set before the signal check, so the format line can name what a silent connector carries.
  connectorText_ = label + ": " + picture.Carries();
  if (!picture.signal) {
    view_.reason = label + " carries no signal";
    return false;
  }
  // Starts from the frame store's state, then replaces the standard when the picture names a
  // format. LayOutConnector replaces the format, shape and orientation.
  connectorState_ = frameState_;
  if (picture.videoFormat != 0) connectorState_.standard = StandardOfFormat(picture.videoFormat);
  LayOutConnector(picture, connectorFrame_, connectorState_);
  return true;
}

std::string BoardMonitor::BoardName() const {
  // The name stops at the first NUL in the description, or takes all of it when there is none.
  const auto end = std::find(info_.description.begin(), info_.description.end(), '\0');
  return std::string(info_.description.begin(), end);
}

double BoardMonitor::DisplayAspect() const {
  // Width times pixel aspect over height: 720 x 576 with a pixel aspect of 16/15 gives 768 / 576 =
  // 1.333. A zero height gives 0 instead of dividing by it.
  if (view_.frameHeight == 0) return 0;
  return static_cast<double>(view_.frameWidth) * pixelAspect_ / view_.frameHeight;
}

void BoardMonitor::ReadVideoFormat() {
  const BoardHolding holding = ReadBoardHolding(*card_, info_.boardID);
  view_.lutText = "LUT " + std::string(LutWords(holding));
  const VideoFormatEntry* entry =
      holding.formatState == FormatState::Known ? FormatEntryOfCode(holding.videoFormat) : nullptr;
  // Kept for Refresh, which replaces the no-signal reason with kNoFormatText when this is set.
  noFormat_ = holding.formatState == FormatState::NoFormat;
  if (entry == nullptr) {
    view_.formatText =
        holding.formatState == FormatState::NoFormat ? "no format" : "unreadable video format";
    // Without a format, the rate reads as unknown (0) and pixels as square.
    frameRate_ = 0;
    pixelAspect_ = 1;
    return;
  }
  view_.formatText = std::string(entry->text);
  // connectorText_ is the one ComputeConnector set at the previous refresh, since this runs before
  // the picture is read.
  if (ShowsConnector() && !connectorText_.empty()) view_.formatText += " | " + connectorText_;
  // A rate of 30000/1001, for example, gives about 29.97 frames a second.
  frameRate_ = static_cast<double>(entry->rateNumerator) / entry->rateDenominator;
  pixelAspect_ =
      entry->pixelAspectDenominator == 0
          ? 1.0
          : static_cast<double>(entry->pixelAspectNumerator) / entry->pixelAspectDenominator;
}

namespace {

// Upper age of a cached frame; ReadPicture reads an unchanged-looking frame again once it is older
// than this.
constexpr auto kRereadUnchangedFrame = std::chrono::seconds(1);

// Compares every field that decides which bytes are read and how they decode; a change in any of
// them forces a fresh read.
bool SameOutput(const OutputFrameState& a, const OutputFrameState& b) {
  return a.frame == b.frame && a.frameBufferFormat == b.frameBufferFormat &&
         a.standard == b.standard && a.shape == b.shape && a.bottomUp == b.bottomUp;
}

}  // namespace

bool BoardMonitor::WaitForVerticalInterrupt(std::uint32_t timeoutMs) {
  if (!subscribed_) {
    // Once only: a board without the interrupt is waited on as a pause of the same length.
    subscribed_ = true;
    if (orvik::win::Handle* event = card_->InterruptEventFor(kVerticalInterruptKind)) {
      card_->ConfigureSubscription(true, kVerticalInterruptKind, *event);
    }
  }
  return card_->WaitForInterrupt(kVerticalInterruptKind, timeoutMs);
}

bool BoardMonitor::Decode(const RefreshRequest& request) {
  // The connector is recomputed at every decode from the frame just read; on failure
  // ComputeConnector has already set view_.reason.
  if (ShowsConnector() && !ComputeConnector()) return false;
  const OutputFrameState& state = ShowsConnector() ? connectorState_ : frameState_;
  const std::vector<std::byte>& frame = ShowsConnector() ? connectorFrame_ : frame_;
  view_.frameWidth = state.shape.pixelsPerLine;
  // The height counts picture lines only, as PictureLinesOf gives them, not the raster's full line
  // count.
  view_.frameHeight = PictureLinesOf(state.shape).count;
  bool decoded = false;
  if (request.cell) {
    // A cell reads only its lines, straight from the frame as stored, whichever way up.
    decoded = DecodeCell(frame, state.standard, state.frameBufferFormat, state.shape, *request.cell,
                         request.scopes, view_.picture, view_.cellScopes, state.bottomUp);
    view_.cellScopesValid = decoded && request.scopes;
  } else {
    std::span<const std::byte> shown = frame;
    // The full decoders read the top line first, so a bottom-up frame is reversed into
    // shownRaster_. As a member, shownRaster_ outlives the span `shown` that points into it.
    if (state.bottomUp) {
      shownRaster_ = LinesBottomUp(frame, std::size_t{state.shape.wordsPerLine} * 4);
      shown = shownRaster_;
    }
    // With the scopes, one pass over the frame decodes the picture and measures it.
    decoded = request.scopes
                  ? DecodePictureWithScopes(shown, state.standard, state.frameBufferFormat,
                                            state.shape, view_.picture, view_.scopes)
                  : DecodeMonitorPictureInto(shown, state.standard, state.frameBufferFormat,
                                             state.shape, view_.picture);
    view_.scopesValid = decoded && request.scopes;
  }
  if (!decoded) {
    view_.reason = "frame " + std::to_string(state.frame) + " does not hold a picture";
  }
  // The view then describes the laid-out connector frame, format 0 or 4, instead of the frame
  // store state ReadPicture put there.
  if (ShowsConnector()) view_.output = connectorState_;
  return decoded;
}

bool BoardMonitor::ReadPicture(const RefreshRequest& request,
                               std::optional<std::uint64_t> written) {
  std::string failure;
  std::optional<OutputFrameState> state = ReadOutputFrameState(*card_, failure);
  // A failed state read forgets the cached frame, so the next good read cannot be mistaken for it.
  haveFrame_ = haveFrame_ && state.has_value();
  if (!state) {
    view_.reason = failure;
    return false;
  }
  // Set before the checks, so a rejected frame still shows its state in the view.
  view_.output = *state;
  if (!IsMonitorFrameBufferFormat(state->frameBufferFormat)) {
    haveFrame_ = false;
    view_.reason = "frame-buffer format " + FormatDescription(state->frameBufferFormat) +
                   " is not shown (formats 0, 1, 2 and 4 are)";
    return false;
  }
  if (state->shape.lines == 0) {
    haveFrame_ = false;
    view_.reason = "video standard " + std::to_string(state->standard) +
                   " has no raster in this frame-buffer format";
    return false;
  }
  const auto now = std::chrono::steady_clock::now();
  // The frame counts as cached only when one is held, its state matches field for field, and the
  // written count is unchanged (two absent counts also match). It must also have been read less
  // than a second ago.
  const bool frameKnown = haveFrame_ && SameOutput(*state, frameState_) &&
                          written == frameWritten_ && now - frameReadAt_ < kRereadUnchangedFrame;
  // Serving from the cache also needs the same request: a cell, a cell size or scopes asked
  // differently all decode again. view_.decoded stays false, as Refresh left it.
  if (frameKnown && shownAs_ == request) {
    view_.output = frameState_;
    view_.reason = shownReason_;
    return shownSignal_;
  }
  view_.decoded = true;
  shownAs_ = request;
  // A cell reads only the lines it shows, so a cell shown another way reads its lines afresh.
  haveFrame_ = false;
  std::vector<std::uint32_t> lines;
  bool read = false;
  // A connector's picture is computed from the whole frame.
  if (request.cell && !ShowsConnector()) {
    // Only the cell's sampled lines are read; the same list later decides whether anything was
    // written.
    lines = CellSampledLines(state->shape, *request.cell, state->bottomUp);
    read = ReadOutputLines(*card_, *state, lines, frame_, failure);
  } else {
    read = ReadOutputFrame(*card_, *state, frame_, failure);
  }
  if (!read) {
    view_.reason = failure;
    // Forgets how the frame was shown, so no later refresh serves this failed attempt from the
    // cache.
    shownAs_.reset();
    return false;
  }
  haveFrame_ = true;
  frameState_ = *state;
  // The state, written count and time are recorded, so the next refresh can decide whether this
  // frame is still current.
  frameWritten_ = written;
  frameReadAt_ = now;
  view_.output = frameState_;
  // The previous frame's scopes are void until Decode measures this one.
  view_.scopesValid = false;
  view_.cellScopesValid = false;
  const std::size_t lineBytes = std::size_t{state->shape.wordsPerLine} * 4;
  // After a cell read only the sampled lines came from the card, so only those are tested;
  // otherwise the whole frame is. An all-zero result skips decoding.
  const bool nothingWritten =
      request.cell && !ShowsConnector()
          ? std::all_of(lines.begin(), lines.end(),
                        [&](std::uint32_t line) {
                          return AllZero(std::span(frame_).subspan(line * lineBytes, lineBytes));
                        })
          : AllZero(frame_);
  if (nothingWritten) {
    view_.reason = "nothing written";
    shownSignal_ = false;
  } else {
    shownSignal_ = Decode(request);
  }
  // Kept so a refresh served from the cache can give the same reason.
  shownReason_ = view_.reason;
  return shownSignal_;
}

const MonitorView& BoardMonitor::Refresh(const RefreshRequest& request) {
  ++refreshes_;
  // Runs first because it sets noFormat_, which decides the reason after the picture is read.
  ReadVideoFormat();
  view_.reason.clear();
  view_.decoded = false;

  view_.statistics = output::ReadFrameStatistics(info_.boardType, info_.boardNumber);
  std::optional<std::uint64_t> written;
  // Only a record that is neither torn nor not-a-record gives a written count. Otherwise written
  // stays empty, and the frame cache and the new-frame count go by the frame number alone.
  if (view_.statistics && view_.statistics->state != output::RecordState::Torn &&
      view_.statistics->state != output::RecordState::NotARecord) {
    written = view_.statistics->statistics.written;
    // The first count seen is kept for the whole run.
    if (!firstWritten_) firstWritten_ = written;
  }
  view_.signal = ReadPicture(request, written);
  // Whatever the frame memory holds, a board without a format puts nothing out: say how to set one.
  if (!view_.signal && noFormat_) view_.reason = std::string(kNoFormatText);
  if (!view_.signal) {
    view_.scopesValid = false;
    view_.cellScopesValid = false;
  }

  // The first refresh has no last frame and never counts as new. A changed written count also
  // counts, so a frame rewritten under the same number is seen. A refresh without statistics
  // compares frame numbers only.
  const bool newFrame = (lastFrame_ && *lastFrame_ != view_.output.frame) ||
                        (written && lastWritten_ && *written != *lastWritten_);
  if (newFrame) ++framesSeen_;
  lastFrame_ = view_.output.frame;
  // A refresh without statistics keeps the last known count instead of clearing it.
  if (written) lastWritten_ = written;
  return view_;
}

}  // namespace orvik::cli
