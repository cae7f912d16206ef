// The output engine: the boards one surface drives, the frames it hands them and what became of
// each frame per board. A process may hold more than one engine (the host's preview device holds
// one through the output manager, a sink element or a stream may hold their own); each drives the
// boards it opened, and of two engines offered one board, the one that offered it a frame first
// drives it (board_ownership.h decides, within the process and across processes).
//
// Per board number the engine opens the three named locks of board_ownership.h (numbers 0 to 7 when
// it is made, a higher number when such a board opens) and holds all three only for each frame it
// writes. It publishes one statistics record per board it drives (frame_statistics.h) and keeps
// the same counts itself.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "board_ownership.h"
#include "card_output.h"
#include "frame_statistics.h"
#include "win/page_allocator.h"

namespace orvik::output {

// How the pixels of a frame handed to the engine are stored.
enum class FramePixels {
  Bgr8,   // packed 8-bit B, G, R (the host's layout)
  Rgb8,   // packed 8-bit R, G, B
  Bgra8,  // 8-bit B, G, R, A; the alpha is not shown
  // Already the board's frame: the whole frame (FrameLayout::frameBytes) in the frame-buffer format
  // `frameBufferFormat`, rows in the order the board reads them. Copied to the board as it is, to
  // a board whose current layout has that format and size; any other board misses it.
  BoardPacking,
};

enum class RowOrder { TopFirst, BottomFirst };

// One frame for the engine's boards; the engine only reads it.
struct EngineFrame {
  std::span<const std::uint8_t> bytes;
  std::int32_t width = 0;
  std::int32_t height = 0;
  // Bytes from the start of one stored row to the next; 0 for rows without padding.
  std::int32_t pitch = 0;
  FramePixels pixels = FramePixels::Bgr8;
  RowOrder rows = RowOrder::BottomFirst;
  std::uint32_t frameBufferFormat = 0;  // of a BoardPacking frame
};

// What one conversion reads besides the image: the card's layout and the row order it wants.
// Boards with equal keys receive the same bytes, so a frame is converted once for all of them;
// the LUT and the matrices are applied by the card, not here.
struct ConversionKey {
  FrameLayout layout;
  bool topFirst = false;

  bool operator==(const ConversionKey&) const = default;
};

// One converted frame, kept from frame to frame for its key: converting into the same pages again
// touches no fresh memory, and the bytes a conversion of this key leaves alone (the blanking
// included) are still the zeros they were allocated with.
struct ConvertedFrame {
  ConversionKey key;
  win::PageBuffer staging;
  // The frame (Send) it was last converted for; 0 while it holds no finished frame.
  std::uint64_t convertedFor = 0;
};

// The frames converted so far, one per distinct conversion, and the number of the current frame.
struct ConvertedFrames {
  std::vector<ConvertedFrame> frames;
  std::uint64_t current = 0;

  ConvertedFrame& For(const ConversionKey& key);
  // A conversion no board used in the frame just sent gives its pages back.
  void DropUnused();
};

// What the engine is to a board it opened. A board is driven from the first frame the engine
// offers it, unless another engine (of this process or another) drives it then: that board is left
// alone for as long as the engine keeps it open (no frame, no black at the end, no record). An
// engine that is only asked for settings drives nothing.
enum class BoardRole { Undecided, Driving, LeftAlone };

// What became of one frame for one board.
enum class FrameOutcome { Written, Black, SkippedBusy, SkippedChanging, SkippedUnwritable };

// The statistics of one board the engine opened, published after each frame for other processes.
struct BoardStatistics {
  BoardInfo board{};
  std::uint32_t boardNumber = 0;
  BoardRole role = BoardRole::Undecided;
  std::optional<EngineBoardClaim> claim;
  FrameStatisticsWriter writer;
  FrameStatistics counts;
  // The board's vertical interrupt count at the last written frame, while frames keep coming.
  bool haveVertical = false;
  std::uint32_t lastVertical = 0;

  void Prepare(const BoardInfo& scanned, std::uint32_t number);
  // Whether the engine may send the board a frame (a null `frame`: the black one), deciding at the
  // first frame offered whether this engine drives the board.
  bool MaySend(bool frame);
  void End();
  void TakeCardState(CardOutput& card);
  void CountRepeats(std::optional<std::uint32_t> vertical);
  void Count(FrameOutcome outcome, std::int64_t frameBegan, std::int64_t boardBegan,
             std::int64_t written, std::int64_t ended);

 private:
  void Start();
};

// The three named locks of each board number the engine may drive. A deque, so that a hold keeps
// its locks where they are while others are added.
struct NamedBoardLocks {
  std::deque<BoardLocks> boards;

  BoardLocks* Of(std::uint32_t boardNumber);
  BoardLocks& Opened(std::uint32_t boardNumber);
  // Every board's control locks, then the audio locks, then the card locks.
  void CloseAll();
};

class OutputEngine {
 public:
  // Readies the frame conversion and opens the named locks of board numbers 0 to 7.
  OutputEngine();
  // Closes the boards, then the named locks.
  ~OutputEngine();
  OutputEngine(const OutputEngine&) = delete;
  OutputEngine& operator=(const OutputEngine&) = delete;

  // Opens the boards of the scan by the engine's rule (board_ownership.h): every board, or only
  // those whose numbers are in `boardNumbers` when it is not empty. Answers the number of boards
  // open. A board another engine drives opens all the same: it is left alone at the first frame.
  int OpenBoards(std::span<const std::uint32_t> boardNumbers = {});
  // Stops and closes every board and marks their statistics records ended; sends nothing.
  void CloseBoards();

  int BoardCount() const { return boardCount_; }
  // The card output at table position `position` (0 to 7), or null.
  CardOutput* CardAt(int position) const;

  // Hands `frame` to every open, started and enabled board the engine drives (or may drive: the
  // first frame decides). A frame no board can take is counted as unwritable for each.
  void SendFrame(const EngineFrame& frame);
  // The all-zero frame to every such board the engine drives; a board it never drove is not
  // counted and, when another engine drives it, not touched.
  void SendBlack();

  // The engine's own counts of every board it drives or drove since it opened it, in table order.
  // Read from the thread that sends the frames.
  std::vector<FrameStatistics> Statistics() const;

 private:
  void Send(const EngineFrame* frame);

  std::array<std::unique_ptr<CardOutput>, kMaxDrivenBoards> cards_;
  std::array<BoardStatistics, kMaxDrivenBoards> statistics_;
  int boardCount_ = 0;
  NamedBoardLocks locks_;
  // The frames of the last frame's conversions, for the frame being sent now. A second thread
  // sending a frame meanwhile converts into frames of its own rather than wait.
  ConvertedFrames converted_;
  std::mutex convertedInUse_;
};

}  // namespace orvik::output
