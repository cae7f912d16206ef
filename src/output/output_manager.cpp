// The process-wide output manager: the named per-board locks, the table of card outputs, the
// frame fan-out and the manager's small stored record.
#include "output_manager.h"

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "board_ownership.h"
#include "card/vexo_board_scanner.h"
#include "cpu_dispatch.h"
#include "frame_conversion.h"
#include "frame_statistics.h"
#include "win/page_allocator.h"
#include "win/registry.h"
#include "win/semaphores.h"
#include "written_formats.h"

namespace {

using orvik::win::kErrorSuccess;

using orvik::output::BoardHold;
using orvik::output::BoardLockKind;
using orvik::output::BoardLocks;

using orvik::output::FrameStatistics;
using orvik::output::FrameStatisticsWriter;

// What became of one frame for one board.
enum class FrameOutcome { Written, Black, SkippedBusy, SkippedChanging, SkippedUnwritable };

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

// What this process's engine is to a board of its table. A board is driven from the first frame
// the engine offers it, unless another process's engine drives it then: that board is left alone
// for as long as the cards stay open (no frame, no black at the end, no record). An engine that
// is only asked for settings drives nothing.
enum class BoardRole { Undecided, Driving, LeftAlone };

// The statistics of one card output, published after each frame for other processes to read.
struct BoardStatistics {
  BoardInfo board{};
  std::uint32_t boardNumber = 0;
  BoardRole role = BoardRole::Undecided;
  FrameStatisticsWriter writer;
  FrameStatistics counts;
  // The board's vertical interrupt count at the last written frame, while frames keep coming.
  bool haveVertical = false;
  std::uint32_t lastVertical = 0;

  // The board of a card output that opened; nothing is published for it yet.
  void Prepare(const BoardInfo& scanned, std::uint32_t number) {
    board = scanned;
    boardNumber = number;
    role = BoardRole::Undecided;
  }

  // Whether the engine may send the board a frame (a null `frame`: the black one), deciding at
  // the first frame offered whether this process drives the board.
  bool MaySend(const std::uint8_t* frame) {
    if (role == BoardRole::Undecided && orvik::output::OtherEngineDriver(board).has_value() &&
        !orvik::output::EngineDrivesTakenBoards()) {
      role = BoardRole::LeftAlone;
    }
    if (role == BoardRole::LeftAlone) return false;
    if (role == BoardRole::Undecided && frame != nullptr) {
      Start();
      role = BoardRole::Driving;
    }
    return true;
  }

  void End() {
    writer.Close();
    role = BoardRole::Undecided;
  }

  void Start() {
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

  // What the card output holds now: its format, frame-buffer format and LUT switch.
  void TakeCardState(CardOutput& card) {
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
  // vertical interval since, the board never showed the last written frame: this one replaced it
  // in the frame buffer first.
  void CountRepeats(std::optional<std::uint32_t> vertical) {
    if (vertical && haveVertical) {
      const std::uint32_t intervals = *vertical - lastVertical;
      if (intervals > 1) counts.repeated += intervals - 1;
      if (intervals == 0) ++counts.unseen;
    }
    haveVertical = vertical.has_value();
    if (vertical) lastVertical = *vertical;
  }

  void Count(FrameOutcome outcome, std::int64_t frameBegan, std::int64_t boardBegan,
             std::int64_t written, std::int64_t ended) {
    // A black frame to a board this process never drove is the cleanup's, not a play's.
    if (role != BoardRole::Driving) return;
    switch (outcome) {
      case FrameOutcome::Written:
        ++counts.written;
        counts.lastWriteUnixNs = UnixNs();
        if (counts.frameIntervalNs > 0 && written - frameBegan > counts.frameIntervalNs) {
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
};

// The three named locks of each board number the manager may drive: numbers 0 to 7 from the
// manager's creation, and a higher number (a board behind one that did not open) from the moment
// its board opens. A deque, so that a hold keeps its locks where they are while others are added.
struct NamedBoardLocks {
  std::deque<BoardLocks> boards;

  BoardLocks* Of(std::uint32_t boardNumber) {
    for (BoardLocks& locks : boards) {
      if (locks.IsOpen() && locks.BoardNumber() == boardNumber) return &locks;
    }
    return nullptr;
  }
  BoardLocks& Opened(std::uint32_t boardNumber) {
    if (BoardLocks* locks = Of(boardNumber)) return *locks;
    return boards.emplace_back(boardNumber);
  }
};

// What one conversion of the host image reads besides the image: the card's layout (format,
// active size and so the scaling, row bytes, line offset, raster and frame size) and the row order
// it wants. Boards with equal keys receive the same bytes, so the frame is converted once for all
// of them; the LUT and the matrices are applied by the card, not here.
struct ConversionKey {
  FrameLayout layout;
  bool topFirst = false;

  bool operator==(const ConversionKey&) const = default;
};

// One converted frame, kept from frame to frame for its key: converting into the same pages again
// touches no fresh memory, and the bytes a conversion of this key leaves alone (none written by
// it, the blanking included) are still the zeros they were allocated with.
struct ConvertedFrame {
  ConversionKey key;
  orvik::win::PageBuffer staging;
  // The frame (SendFrame call) it was last converted for; 0 while it holds no finished frame.
  std::uint64_t convertedFor = 0;
};

// The frames converted so far, one per distinct conversion, and the number of the current frame.
struct ConvertedFrames {
  std::vector<ConvertedFrame> frames;
  std::uint64_t current = 0;

  ConvertedFrame& For(const ConversionKey& key) {
    for (ConvertedFrame& frame : frames) {
      if (frame.key == key) return frame;
    }
    frames.push_back(ConvertedFrame{key, {}, 0});
    return frames.back();
  }

  // A conversion no board used in the frame just sent gives its pages back.
  void DropUnused() {
    std::erase_if(frames,
                  [this](const ConvertedFrame& frame) { return frame.convertedFor != current; });
  }
};

struct OutputEngine {
  std::array<std::unique_ptr<CardOutput>, kMaxCardOutputs> cards;
  NamedBoardLocks locks;
  std::array<BoardStatistics, kMaxCardOutputs> statistics;
  // The frames of the last frame's conversions, for the frame being sent now. A second thread
  // sending a frame meanwhile converts into frames of its own rather than wait.
  ConvertedFrames converted;
  std::mutex convertedInUse;
  std::unique_ptr<DFPreviewWnd> manager;

  // A manager still alive at process exit closes its cards while the table and locks exist.
  ~OutputEngine() { manager.reset(); }
};

OutputEngine& Engine() {
  static OutputEngine engine;
  return engine;
}

void CreateNamedLocks(NamedBoardLocks& locks) {
  for (int n = 0; n < kMaxCardOutputs; ++n) locks.Opened(static_cast<std::uint32_t>(n));
}

void CloseNamedLocks(NamedBoardLocks& locks) {
  for (const BoardLockKind kind :
       {BoardLockKind::Control, BoardLockKind::Audio, BoardLockKind::Card}) {
    for (BoardLocks& board : locks.boards) board.Close(kind);
  }
  locks.boards.clear();
}

// The host image as it came: packed B, G, R, bottom row first.
struct HostImage {
  std::span<std::uint8_t> bytes;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t pitch = 0;
};

// Converts the host image into `staging`, a frame of the card's layout (layout.frameBytes bytes),
// in the row order the card wants: scaled when the sizes differ, packed straight from the host's B,
// G, R rows. Every byte of the frame outside the packed pixels is written as 0, so `staging` may
// hold anything beforehand (a buffer kept from an earlier frame needs no clearing); the raster
// lines outside the picture of a 486-line frame are left to BlankRasterLines afterwards, as before.
// The host image is only read. False when the conversion cannot be done.
bool ConvertIntoStaging(const HostImage& source, bool wantsTopFirst, const FrameLayout& layout,
                        std::span<std::uint8_t> staging) {
  if (staging.size() < layout.frameBytes) return false;
  const StagingLayout target{layout.frameBufferFormat, layout.imageOffset, layout.rowBytes,
                             layout.activeWidth, layout.activeLines};
  return ConvertHostImage(staging.first(layout.frameBytes), target, source.bytes, source.pitch,
                          source.width, source.height, wantsTopFirst) == kConversionOk;
}

// The staging frame for a conversion of `entry`'s key: the entry's own pages from an earlier
// frame, or fresh zero-filled pages. Empty when no pages can be had.
std::span<std::uint8_t> ObtainStagingFrame(ConvertedFrame& entry, std::uint32_t frameBytes) {
  if (entry.staging.empty() || entry.staging.size() != frameBytes) {
    entry.staging = orvik::win::AllocatePages(frameBytes);
  }
  return entry.staging.empty() ? std::span<std::uint8_t>() : entry.staging.Bytes();
}

// Converts the host image into `staging` by the card's layout, and blanks the raster lines around
// an image that does not start at the top. False when the conversion failed.
bool ConvertForCard(CardOutput& card, const HostImage& source, bool wantsTopFirst,
                    const FrameLayout& layout, std::span<std::uint8_t> staging) {
  if (!ConvertIntoStaging(source, wantsTopFirst, layout, staging)) return false;
  if (layout.imageOffset != 0) card.BlankRasterLines(layout.frameBufferFormat, staging);
  return true;
}

// Converts the host image for the card (or takes the frame converted earlier in this frame for a
// board with the same conversion) and hands it to the card output; any failure drops the frame
// for this card only. True when the card output wrote it.
bool PrepareAndSendFrame(CardOutput& card, const HostImage& source, ConvertedFrames& converted) {
  FrameLayout layout;
  if (card.GetFrameLayout(&layout) != kCardOutputOk) return false;

  const bool wantsTopFirst = !card.CanFlipVertically();
  const std::uint32_t orientation = wantsTopFirst ? 0 : 1;

  ConvertedFrame& frame = converted.For(ConversionKey{layout, wantsTopFirst});
  if (frame.convertedFor != converted.current) {
    frame.convertedFor = 0;
    const std::span<std::uint8_t> staging = ObtainStagingFrame(frame, layout.frameBytes);
    if (staging.empty()) return false;  // kStagingUnavailable: the card misses this frame
    if (!ConvertForCard(card, source, wantsTopFirst, layout, staging)) return false;
    frame.convertedFor = converted.current;
  }
  // The card only reads the frame (the transfer copies it), so the next board may take it too.
  return card.SendFrame(frame.staging.data(), layout.frameBytes, layout.frameBufferFormat,
                        orientation) == kCardOutputOk;
}

std::string ManagerKeyName() { return std::string(kPreviewRegistryKey) + kPreviewWndSubKey; }

std::span<std::uint8_t> BytesOf(PreviewWndSettings& record) {
  return {reinterpret_cast<std::uint8_t*>(&record), sizeof record};
}

}  // namespace

DFPreviewWnd::DFPreviewWnd() { InitialiseFrameConversion(); }

DFPreviewWnd::~DFPreviewWnd() { CloseCards(); }

std::int32_t DFPreviewWnd::OpenCards() {
  if (Opened) return kOutputManagerOk;
  Opened = true;
  OutputEngine& engine = Engine();

  CVexoBoardScanner scanner(true, kOutputBoardTypeMask);
  const std::vector<BoardInfo>& boards = scanner.GetBoardList();
  // A card output that does not open leaves its table slot to the next board; each keeps its
  // board number (its scan position), by which its locks are named.
  orvik::output::OpenDrivenBoards(boards, [&](const BoardInfo& scanned, std::uint32_t boardNumber) {
    std::unique_ptr<CardOutput> card;
    try {
      card = std::make_unique<CardOutput>();
    } catch (const std::bad_alloc&) {
      return orvik::output::OpenOutcome::StopOpening;
    }
    const BoardInfo board = scanned;
    if (card->Open(board, static_cast<std::int32_t>(boardNumber)) != kCardOutputOk) {
      return orvik::output::OpenOutcome::NotOpened;
    }
    engine.locks.Opened(boardNumber);
    engine.cards[static_cast<std::size_t>(CardCount)] = std::move(card);
    engine.statistics[static_cast<std::size_t>(CardCount)].Prepare(board, boardNumber);
    ++CardCount;
    return orvik::output::OpenOutcome::Opened;
  });
  if (CardCount == 0) {
    CloseCards();
    return kNoCardOpened;
  }
  LoadSettings();
  return kOutputManagerOk;
}

void DFPreviewWnd::CloseCards() {
  if (!Opened) return;
  Settings.selectedCard = SelectedCard;
  SaveSettings();
  for (std::unique_ptr<CardOutput>& card : Engine().cards) {
    if (!card) continue;
    card->Stop();
    card->Close();
    card.reset();
  }
  for (BoardStatistics& statistics : Engine().statistics) statistics.End();
  {
    std::unique_lock<std::mutex> sharedFrames(Engine().convertedInUse, std::try_to_lock);
    if (sharedFrames.owns_lock()) Engine().converted.frames.clear();
  }
  Opened = false;
}

std::int32_t DFPreviewWnd::SendFrame(std::uint8_t* frame, std::int32_t width, std::int32_t height) {
  if (!Opened) return kOutputManagerFailed;
  OutputEngine& engine = Engine();

  HostImage source;
  bool sourceUsable = false;
  if (frame != nullptr && width > 0 && height > 0) {
    const std::uint64_t pitch = std::uint64_t{3} * static_cast<std::uint32_t>(width);
    const std::uint64_t bytes = pitch * static_cast<std::uint32_t>(height);
    if (pitch <= static_cast<std::uint64_t>(INT32_MAX) && bytes <= SIZE_MAX) {
      source = {{frame, static_cast<std::size_t>(bytes)},
                width,
                height,
                static_cast<std::int32_t>(pitch)};
      sourceUsable = true;
    }
  }

  std::unique_lock<std::mutex> sharedFrames(engine.convertedInUse, std::try_to_lock);
  ConvertedFrames ownFrames;
  ConvertedFrames& converted = sharedFrames.owns_lock() ? engine.converted : ownFrames;
  ++converted.current;
  const std::int64_t frameBegan = MonotonicNs();
  for (int i = 0; i < CardCount && i < kMaxCardOutputs; ++i) {
    CardOutput* card = engine.cards[static_cast<std::size_t>(i)].get();
    if (card == nullptr || !card->IsOpened() || !card->IsStarted() || !card->IsOutputEnabled()) {
      continue;
    }
    BoardStatistics& statistics = engine.statistics[static_cast<std::size_t>(i)];
    if (!statistics.MaySend(frame)) continue;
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
    BoardLocks* locks = engine.locks.Of(static_cast<std::uint32_t>(card->BoardNumber()));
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
        } else if (sourceUsable && PrepareAndSendFrame(*card, source, converted)) {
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
  return kOutputManagerOk;
}

std::int32_t DFPreviewWnd::LoadSettings() {
  if (!Opened) return kOutputManagerFailed;
  orvik::win::RegistryKey key;
  std::uint32_t magic = 0;
  const bool keyOpened = RegOpenKeyEx(orvik::win::kHkeyCurrentUser, ManagerKeyName(),
                                      orvik::win::kKeyAllAccess, key) == kErrorSuccess;
  if (!keyOpened || RegQueryDwordValue(key, kMagicNumberValue, magic) != kErrorSuccess) {
    RegCloseKey(key);
    DefaultSettings(&Settings);
    SaveSettings();
  } else if (magic == kPreviewSettingsMagic) {
    if (RegQueryBinaryValue(key, kPreviewWndSettingsValue, BytesOf(Settings)) != kErrorSuccess) {
      DefaultSettings(&Settings);
    }
    RegCloseKey(key);
  } else {
    RegCloseKey(key);
    DefaultSettings(&Settings);
    SaveSettings();
  }
  // A negative selection is as useless to the page as one past the table.
  const std::int32_t saved = Settings.selectedCard;
  if (saved < 0 || saved >= CardCount) Settings.selectedCard = 0;
  SelectedCard = Settings.selectedCard;
  return kOutputManagerOk;
}

std::int32_t DFPreviewWnd::SaveSettings() {
  if (!Opened || StoredRecordsReadOnly()) return kOutputManagerFailed;
  // A record that was not written is not reported as written, and the one in memory stays.
  orvik::win::RegistryKey key;
  if (RegCreateKeyEx(orvik::win::kHkeyCurrentUser, ManagerKeyName(), orvik::win::kKeyAllAccess,
                     key) != kErrorSuccess) {
    return kOutputManagerFailed;
  }
  const bool written =
      RegSetDwordValue(key, kMagicNumberValue, kPreviewSettingsMagic) == kErrorSuccess &&
      RegSetValueEx(key, kPreviewWndSettingsValue, orvik::win::kRegBinary, BytesOf(Settings)) ==
          kErrorSuccess;
  RegCloseKey(key);
  return written ? kOutputManagerOk : kOutputManagerFailed;
}

std::int32_t DFPreviewWnd::DefaultSettings(PreviewWndSettings* record) {
  if (!Opened || record == nullptr) return kOutputManagerFailed;
  record->magic = kPreviewSettingsMagic;
  record->windowX = -1;
  record->windowY = -1;
  std::fill(std::begin(record->reservedFlags), std::end(record->reservedFlags), std::uint8_t{1});
  record->reserved = 0;
  record->selectedCard = 0;
  return kOutputManagerOk;
}

DFPreviewWnd* OutputManager() { return Engine().manager.get(); }

CardOutput* CardOutputAt(std::int32_t position) {
  if (position < 0 || position >= kMaxCardOutputs || !Engine().manager) return nullptr;
  return Engine().cards[static_cast<std::size_t>(position)].get();
}

std::int32_t CreateOutputManager() {
  OutputEngine& engine = Engine();
  if (engine.manager) return kOutputManagerOk;
  try {
    engine.manager = std::make_unique<DFPreviewWnd>();
  } catch (const std::bad_alloc&) {
    return kOutputManagerFailed;
  }
  CreateNamedLocks(engine.locks);
  if (engine.manager->OpenCards() == kOutputManagerOk) return kOutputManagerOk;

  engine.manager->CloseCards();
  engine.manager.reset();
  CloseNamedLocks(engine.locks);
  return kNoCardOpened;
}

std::int32_t DestroyOutputManager() {
  OutputEngine& engine = Engine();
  if (!engine.manager) return kNoOutputManager;
  engine.manager->SendFrame(nullptr, 0, 0);
  engine.manager->CloseCards();
  engine.manager.reset();
  CloseNamedLocks(engine.locks);
  return kOutputManagerOk;
}

std::int32_t OutputFrame(std::uint8_t* frame, std::int32_t width, std::int32_t height) {
  DFPreviewWnd* manager = OutputManager();
  if (manager == nullptr) return kNoOutputManager;
  return manager->SendFrame(frame, width, height);
}
