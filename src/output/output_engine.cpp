// The output engine: its boards and their named locks, the frame fan-out with one conversion per
// distinct card layout, and the per-board statistics it counts and publishes.
#include "output_engine.h"

#include <time.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "card/vexo_board_scanner.h"
#include "cpu_dispatch.h"
#include "frame_conversion.h"
#include "output_manager.h"

namespace orvik::output {
namespace {

// A host that sends nothing for this long has paused: the board showing its last frame meanwhile
// is not counted as repeating it.
constexpr std::int64_t kPlayPauseNs = 1'000'000'000;

std::int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

std::int64_t UnixNs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

SourcePixels ConversionPixelsOf(FramePixels pixels) {
  switch (pixels) {
    case FramePixels::Rgb8:
      return SourcePixels::Rgb8;
    case FramePixels::Bgra8:
      return SourcePixels::Bgra8;
    case FramePixels::Bgr8:
    case FramePixels::BoardPacking:
      break;
  }
  return SourcePixels::Bgr8;
}

// Converts `frame` into `staging`, a frame of the card's layout (layout.frameBytes bytes), in the
// row order the card wants: scaled when the sizes differ, packed straight from the frame's rows.
// Every byte of the frame outside the packed pixels is written as 0, so `staging` may hold
// anything beforehand; the raster lines outside the picture of a 486-line frame are blanked
// afterwards by the card. The frame is only read. False when the conversion cannot be done.
bool ConvertIntoStaging(const EngineFrame& frame, bool wantsTopFirst, const FrameLayout& layout,
                        std::span<std::uint8_t> staging) {
  if (staging.size() < layout.frameBytes || frame.width <= 0 || frame.height <= 0) return false;
  const SourcePixels pixels = ConversionPixelsOf(frame.pixels);
  std::int32_t pitch = frame.pitch;
  if (pitch == 0) {
    const std::uint64_t packed =
        std::uint64_t{SourcePixelBytes(pixels)} * static_cast<std::uint32_t>(frame.width);
    if (packed > static_cast<std::uint64_t>(INT32_MAX)) return false;
    pitch = static_cast<std::int32_t>(packed);
  }
  const StagingLayout target{layout.frameBufferFormat, layout.imageOffset, layout.rowBytes,
                             layout.activeWidth, layout.activeLines};
  // Rows stored in the order the card wants are taken as stored.
  const bool reverseRows = (frame.rows == RowOrder::BottomFirst) == wantsTopFirst;
  return ConvertImage(staging.first(layout.frameBytes), target,
                      SourceImage{frame.bytes, pitch, frame.width, frame.height, pixels},
                      reverseRows) == kConversionOk;
}

// The staging frame for a conversion of `entry`'s key: the entry's own pages from an earlier
// frame, or fresh zero-filled pages. Empty when no pages can be had.
std::span<std::uint8_t> ObtainStagingFrame(ConvertedFrame& entry, std::uint32_t frameBytes) {
  if (entry.staging.empty() || entry.staging.size() != frameBytes) {
    entry.staging = win::AllocatePages(frameBytes);
  }
  return entry.staging.empty() ? std::span<std::uint8_t>() : entry.staging.Bytes();
}

// Converts the frame for the card (or takes the frame converted earlier in this frame for a board
// with the same conversion) and hands it to the card output; a frame already in the board's
// packing goes as it is. Any failure drops the frame for this card only. True when the card
// output wrote it.
bool PrepareAndSendFrame(CardOutput& card, const EngineFrame& frame, ConvertedFrames& converted) {
  FrameLayout layout;
  if (card.GetFrameLayout(&layout) != kCardOutputOk) return false;

  const bool wantsTopFirst = !card.CanFlipVertically();
  const std::uint32_t orientation = wantsTopFirst ? 0 : 1;

  if (frame.pixels == FramePixels::BoardPacking) {
    if (frame.frameBufferFormat != layout.frameBufferFormat ||
        frame.bytes.size() != layout.frameBytes) {
      return false;
    }
    return card.SendFrame(frame.bytes.data(), layout.frameBytes, layout.frameBufferFormat,
                          orientation) == kCardOutputOk;
  }

  ConvertedFrame& entry = converted.For(ConversionKey{layout, wantsTopFirst});
  if (entry.convertedFor != converted.current) {
    entry.convertedFor = 0;
    const std::span<std::uint8_t> staging = ObtainStagingFrame(entry, layout.frameBytes);
    if (staging.empty()) return false;  // kStagingUnavailable: the card misses this frame
    if (!ConvertIntoStaging(frame, wantsTopFirst, layout, staging)) return false;
    if (layout.imageOffset != 0) card.BlankRasterLines(layout.frameBufferFormat, staging);
    entry.convertedFor = converted.current;
  }
  // The card only reads the frame (the transfer copies it), so the next board may take it too.
  return card.SendFrame(entry.staging.data(), layout.frameBytes, layout.frameBufferFormat,
                        orientation) == kCardOutputOk;
}

}  // namespace

// ---- converted frames ----

ConvertedFrame& ConvertedFrames::For(const ConversionKey& key) {
  for (ConvertedFrame& frame : frames) {
    if (frame.key == key) return frame;
  }
  frames.push_back(ConvertedFrame{key, {}, 0});
  return frames.back();
}

void ConvertedFrames::DropUnused() {
  std::erase_if(frames,
                [this](const ConvertedFrame& frame) { return frame.convertedFor != current; });
}

// ---- statistics of one board ----

void BoardStatistics::Prepare(const BoardInfo& scanned, std::uint32_t number) {
  board = scanned;
  boardNumber = number;
  role = BoardRole::Undecided;
}

bool BoardStatistics::MaySend(bool frame) {
  if (role == BoardRole::Undecided && OtherEngineDriver(board).has_value() &&
      !EngineDrivesTakenBoards()) {
    role = BoardRole::LeftAlone;
  }
  if (role == BoardRole::Undecided) {
    // Another engine of this process drives the board: forced or not, this one leaves it alone.
    std::optional<EngineBoardClaim> taken = EngineBoardClaim::Take(board);
    if (!taken) {
      role = BoardRole::LeftAlone;
    } else if (frame) {
      claim = std::move(taken);
      Start();
      role = BoardRole::Driving;
    }
  }
  return role != BoardRole::LeftAlone;
}

void BoardStatistics::End() {
  writer.Close();
  claim.reset();
  role = BoardRole::Undecided;
}

void BoardStatistics::Start() {
  writer = FrameStatisticsWriter::Open(board.boardType, board.boardNumber);
  counts = {};
  counts.boardID = board.boardID;
  counts.boardType = board.boardType;
  counts.boardNumber = board.boardNumber;
  counts.position = boardNumber;
  counts.createdUnixNs = UnixNs();
  haveVertical = false;
  writer.Publish(counts);
}

void BoardStatistics::TakeCardState(CardOutput& card) {
  const VideoFormatInfo& format = card.Record().board.videoFormat;
  counts.videoFormat = format.formatCode;
  counts.frameBufferFormat = card.GetFrameBufferFormat(0);
  counts.lutEnabled = card.Record().lutEnabled != 0 ? 1 : 0;
  counts.frameIntervalNs =
      format.rateNumerator > 0
          ? static_cast<std::int64_t>(1e9 * format.rateDenominator / format.rateNumerator)
          : 0;
}

// The vertical intervals since the last written frame beyond the first showed it again; with no
// vertical interval since, the board never showed the last written frame: this one replaced it in
// the frame buffer first.
void BoardStatistics::CountRepeats(std::optional<std::uint32_t> vertical) {
  if (vertical && haveVertical) {
    const std::uint32_t intervals = *vertical - lastVertical;
    if (intervals > 1) counts.repeated += intervals - 1;
    if (intervals == 0) ++counts.unseen;
  }
  haveVertical = vertical.has_value();
  if (vertical) lastVertical = *vertical;
}

void BoardStatistics::Count(FrameOutcome outcome, std::int64_t frameBegan, std::int64_t boardBegan,
                            std::int64_t written, std::int64_t ended) {
  // A black frame to a board this engine never drove is the cleanup's, not a play's.
  if (role != BoardRole::Driving) return;
  switch (outcome) {
    case FrameOutcome::Written:
      ++counts.written;
      counts.lastWriteUnixNs = UnixNs();
      // The first frame a board takes is its preroll: it brings the board's settings with it, and
      // nothing of the play was on the output before it to be late against.
      if (counts.written > 1 && counts.frameIntervalNs > 0 &&
          written - frameBegan > counts.frameIntervalNs) {
        ++counts.late;
      }
      break;
    case FrameOutcome::Black:
      ++counts.black;
      break;
    case FrameOutcome::SkippedBusy:
      ++counts.skippedBusy;
      break;
    case FrameOutcome::SkippedChanging:
      ++counts.skippedChanging;
      break;
    case FrameOutcome::SkippedUnwritable:
      ++counts.skippedUnwritable;
      break;
  }
  const std::int64_t spent = ended - boardBegan;
  counts.lastOutputFrameNs = spent;
  counts.worstOutputFrameNs = std::max(counts.worstOutputFrameNs, spent);
  counts.totalOutputFrameNs += spent;
  ++counts.timedFrames;
  writer.Publish(counts);
}

// ---- named locks ----

BoardLocks* NamedBoardLocks::Of(std::uint32_t boardNumber) {
  for (BoardLocks& locks : boards) {
    if (locks.IsOpen() && locks.BoardNumber() == boardNumber) return &locks;
  }
  return nullptr;
}

BoardLocks& NamedBoardLocks::Opened(std::uint32_t boardNumber) {
  if (BoardLocks* locks = Of(boardNumber)) return *locks;
  return boards.emplace_back(boardNumber);
}

void NamedBoardLocks::CloseAll() {
  for (const BoardLockKind kind :
       {BoardLockKind::Control, BoardLockKind::Audio, BoardLockKind::Card}) {
    for (BoardLocks& board : boards) board.Close(kind);
  }
  boards.clear();
}

// ---- the engine ----

OutputEngine::OutputEngine() {
  InitialiseFrameConversion();
  for (int n = 0; n < kMaxDrivenBoards; ++n) locks_.Opened(static_cast<std::uint32_t>(n));
}

OutputEngine::~OutputEngine() {
  CloseBoards();
  locks_.CloseAll();
}

int OutputEngine::OpenBoards(std::span<const std::uint32_t> boardNumbers) {
  CVexoBoardScanner scanner(true, kOutputBoardTypeMask);
  const std::vector<BoardInfo>& boards = scanner.GetBoardList();
  // A card output that does not open leaves its table slot to the next board; each keeps its
  // board number (its scan position), by which its locks are named.
  OpenDrivenBoards(boards, [&](const BoardInfo& scanned, std::uint32_t boardNumber) {
    if (boardCount_ >= kMaxDrivenBoards) return OpenOutcome::StopOpening;
    if (!boardNumbers.empty() &&
        std::find(boardNumbers.begin(), boardNumbers.end(), boardNumber) == boardNumbers.end()) {
      return OpenOutcome::NotOpened;
    }
    std::unique_ptr<CardOutput> card;
    try {
      card = std::make_unique<CardOutput>();
    } catch (const std::bad_alloc&) {
      return OpenOutcome::StopOpening;
    }
    const BoardInfo board = scanned;
    if (card->Open(board, static_cast<std::int32_t>(boardNumber)) != kCardOutputOk) {
      return OpenOutcome::NotOpened;
    }
    locks_.Opened(boardNumber);
    const auto slot = static_cast<std::size_t>(boardCount_);
    cards_[slot] = std::move(card);
    statistics_[slot].Prepare(board, boardNumber);
    ++boardCount_;
    return OpenOutcome::Opened;
  });
  return boardCount_;
}

void OutputEngine::CloseBoards() {
  for (std::unique_ptr<CardOutput>& card : cards_) {
    if (!card) continue;
    card->Stop();
    card->Close();
    card.reset();
  }
  for (BoardStatistics& statistics : statistics_) statistics.End();
  boardCount_ = 0;
  std::unique_lock<std::mutex> sharedFrames(convertedInUse_, std::try_to_lock);
  if (sharedFrames.owns_lock()) converted_.frames.clear();
}

CardOutput* OutputEngine::CardAt(int position) const {
  if (position < 0 || position >= kMaxDrivenBoards) return nullptr;
  return cards_[static_cast<std::size_t>(position)].get();
}

void OutputEngine::SendFrame(const EngineFrame& frame) { Send(&frame); }

void OutputEngine::SendBlack() { Send(nullptr); }

std::vector<FrameStatistics> OutputEngine::Statistics() const {
  std::vector<FrameStatistics> counts;
  for (const BoardStatistics& board : statistics_) {
    if (board.role == BoardRole::Driving) counts.push_back(board.counts);
  }
  return counts;
}

void OutputEngine::Send(const EngineFrame* frame) {
  std::unique_lock<std::mutex> sharedFrames(convertedInUse_, std::try_to_lock);
  ConvertedFrames ownFrames;
  ConvertedFrames& converted = sharedFrames.owns_lock() ? converted_ : ownFrames;
  ++converted.current;
  const std::int64_t frameBegan = MonotonicNs();
  for (int i = 0; i < boardCount_ && i < kMaxDrivenBoards; ++i) {
    CardOutput* card = cards_[static_cast<std::size_t>(i)].get();
    if (card == nullptr || !card->IsOpened() || !card->IsStarted() || !card->IsOutputEnabled()) {
      continue;
    }
    BoardStatistics& statistics = statistics_[static_cast<std::size_t>(i)];
    if (!statistics.MaySend(frame != nullptr)) continue;
    const std::int64_t boardBegan = i == 0 ? frameBegan : MonotonicNs();
    if (frame != nullptr) {
      ++statistics.counts.offered;
      if (boardBegan - statistics.counts.lastOfferedMonotonicNs > kPlayPauseNs) {
        statistics.haveVertical = false;
      }
      statistics.counts.lastOfferedMonotonicNs = boardBegan;
    }
    card->ReloadStoredRecord();

    // The locks of the board this card output writes, named by its board number.
    BoardLocks* locks = locks_.Of(static_cast<std::uint32_t>(card->BoardNumber()));
    std::optional<BoardHold> hold;
    if (locks != nullptr) hold.emplace(*locks);
    const bool owned = hold && hold->Owned();
    FrameOutcome outcome = owned ? FrameOutcome::SkippedChanging : FrameOutcome::SkippedBusy;
    std::int64_t written = 0;
    if (card->TryLock()) {
      if (owned) {
        if (frame == nullptr) {
          card->SendFrame(nullptr, 0, 0, 0);
          outcome = FrameOutcome::Black;
        } else if (PrepareAndSendFrame(*card, *frame, converted)) {
          written = MonotonicNs();
          outcome = FrameOutcome::Written;
          std::uint32_t vertical = 0;
          statistics.CountRepeats(card->ReadVerticalInterruptCount(&vertical)
                                      ? std::optional<std::uint32_t>(vertical)
                                      : std::nullopt);
        } else {
          outcome = FrameOutcome::SkippedUnwritable;
        }
      }
      statistics.TakeCardState(*card);
      card->Unlock();
    }
    if (hold) hold->Release();
    statistics.Count(outcome, frameBegan, boardBegan, written, MonotonicNs());
  }
  if (frame != nullptr) converted.DropUnused();
}

}  // namespace orvik::output
