// Test-pattern access of the board settings layer on a simulated rig of this test's own: the
// catalogue as the layer names it, and uploads read back from the board's frame memory and frame
// registers through BoardView, not through the layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "boardsettings/vexo_card2.h"
#include "card/vexo_board_scanner.h"
#include "settings_test_board.h"
#include "sim/sim_control.h"

namespace {

using orvik::sim::BoardView;

constexpr std::array<std::string_view, 13> kPatternNames = {
    "100% ColorBars", "75% ColorBars",  "Ramp",          "Multiburst", "Linesweep",
    "Check Field",    "Flat Field",     "Multi Pattern", "Black",      "Border",
    "Slant Ramp",     "Vertical Sweep", "Zone Plate"};

// Channel 1: control register (frame-buffer format in bits 1 to 4), host-access frame, output
// frame. Register 0 holds the raster: standard 0 (1080 lines), geometry 0, as the card powers up.
constexpr std::uint32_t kChannel1Control = 1;
constexpr std::uint32_t kHostAccessFrame = 2;
constexpr std::uint32_t kOutputFrame = 3;
constexpr std::uint32_t kHostFrame = 4;
constexpr std::uint32_t kShownFrame = 6;
constexpr std::uint32_t kRaster1080 = 5;

// The test boards keep 1080-line frames in 8 MB slots; 1080 lines of 1280 words in format 0.
constexpr std::size_t kFrameSlotBytes = 0x800000;
constexpr std::size_t kFormat0FrameWords = std::size_t{1080} * 1280;
constexpr std::size_t kFormat2FrameBytes = std::size_t{1080} * 1920 * 4;

// Black in format 0: Y 64, Cb and Cr 512, six pixels in four words.
constexpr std::array<std::uint32_t, 2> kFormat0BlackWords = {0x20010200, 0x04080040};

std::uint32_t FormatOfChannel1(const BoardView& view) {
  return (view.Register(kChannel1Control) >> 1) & 0xF;
}

std::uint32_t WordAt(const BoardView& view, std::size_t byteOffset) {
  std::uint32_t word = 0;
  std::memcpy(&word, view.FrameMemory().data() + byteOffset, sizeof word);
  return word;
}

void FillFrame(BoardView& view, std::uint32_t frame, std::byte value) {
  const auto memory = view.MutableFrameMemory();
  std::fill_n(memory.begin() + static_cast<std::ptrdiff_t>(frame * kFrameSlotBytes),
              kFrameSlotBytes, value);
}

bool FrameHoldsOnly(const BoardView& view, std::uint32_t frame, std::size_t bytes,
                    std::byte value) {
  const auto memory = view.FrameMemory().subspan(frame * kFrameSlotBytes, bytes);
  return std::all_of(memory.begin(), memory.end(), [&](std::byte b) { return b == value; });
}

// The first board of a rig opened by the layer, with channel 1 writing frame 4 and showing 6.
struct PatternBoard {
  explicit PatternBoard(const std::string& rigText)
      : board(rigText, 0,
              {{0, kRaster1080}, {kHostAccessFrame, kHostFrame}, {kOutputFrame, kShownFrame}}),
        view(board.View()) {}
  bool Ready() const { return board.opened && view.has_value(); }

  SettingsTestBoard board;
  std::optional<BoardView> view;
};

TEST(TestPatternAccess, ClosedBoardAnswersNothing) {
  orvik::sim::ScopedTestRig rig("4:0x10196500");
  CVexoCard2 card;
  EXPECT_EQ(card.GetNumTestPatterns(), 0u);
  EXPECT_EQ(card.GetLastError(), "Board Not Opened");

  std::array<char, 32> text{};
  EXPECT_FALSE(card.GetTestPatternName(0, text));
  EXPECT_EQ(TextOf(text), "Board Not Opened.");

  EXPECT_FALSE(card.LoadTestPattern(8, 0));
  EXPECT_EQ(card.GetLastError(), "Board Not Opened");
  auto view = BoardView::Attach(4, 0);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->OpenHandleCount(), 0u);
}

TEST(TestPatternAccess, CatalogueIsTheThirteenPatterns) {
  PatternBoard p("4:0x10196500");
  ASSERT_TRUE(p.Ready());
  CVexoCard2& card = p.board.card;
  ASSERT_EQ(card.GetNumTestPatterns(), kPatternNames.size());
  for (std::uint32_t i = 0; i < kPatternNames.size(); ++i) {
    std::array<char, 32> text;
    text.fill('#');
    EXPECT_TRUE(card.GetTestPatternName(i, text)) << i;
    EXPECT_EQ(TextOf(text), kPatternNames[i]) << i;
  }
  // Each look-up's pattern object has closed its connection again.
  EXPECT_EQ(p.view->OpenHandleCount(), 1u);
}

TEST(TestPatternAccess, IndexPastTheCatalogueIsNotFound) {
  PatternBoard p("4:0x10196500");
  ASSERT_TRUE(p.Ready());
  CVexoCard2& card = p.board.card;
  for (const std::uint32_t index : {13u, 14u, 0xFFFFFFFFu}) {
    std::array<char, 32> text;
    text.fill('#');
    EXPECT_FALSE(card.GetTestPatternName(index, text)) << index;
    EXPECT_EQ(TextOf(text), "Test Pattern Not Found.") << index;
    EXPECT_EQ(card.GetLastError(), "Test Pattern Not Found") << index;

    FillFrame(*p.view, kHostFrame, std::byte{0xAB});
    EXPECT_FALSE(card.LoadTestPattern(index, 0)) << index;
    EXPECT_EQ(card.GetLastError(), "Test Pattern Not Found") << index;
    EXPECT_EQ(p.view->Register(kOutputFrame), kShownFrame) << index;
    EXPECT_TRUE(FrameHoldsOnly(*p.view, kHostFrame, kFrameSlotBytes, std::byte{0xAB})) << index;
  }
}

TEST(TestPatternAccess, NameIsCutToTheCallersBuffer) {
  PatternBoard p("4:0x10196500");
  ASSERT_TRUE(p.Ready());
  std::array<char, 6> small;
  small.fill('#');
  EXPECT_TRUE(p.board.card.GetTestPatternName(0, small));
  EXPECT_EQ(std::string_view(small.data(), small.size()), std::string_view("100% \0", 6));
  // No room at all is no buffer: it fails as a missing out-parameter does.
  EXPECT_FALSE(p.board.card.GetTestPatternName(0, std::span<char>{}));
  EXPECT_EQ(p.board.card.GetLastError(), "Board Not Opened");
}

TEST(TestPatternAccess, BlackInFormat0GoesToTheOutputFrame) {
  PatternBoard p("4:0x10196500");
  ASSERT_TRUE(p.Ready());
  FillFrame(*p.view, kHostFrame, std::byte{0xAB});
  ASSERT_TRUE(p.board.card.LoadTestPattern(8, 0)) << p.board.card.GetLastError();

  // The frame written is now the one on output; the one shown before takes the next write.
  EXPECT_EQ(p.view->Register(kOutputFrame), kHostFrame);
  EXPECT_EQ(p.view->Register(kHostAccessFrame), kShownFrame);
  EXPECT_EQ(FormatOfChannel1(*p.view), 0u);
  const std::size_t start = kHostFrame * kFrameSlotBytes;
  for (std::size_t word = 0; word < kFormat0FrameWords; ++word) {
    ASSERT_EQ(WordAt(*p.view, start + word * 4), kFormat0BlackWords[word % 2]) << "word " << word;
  }
}

TEST(TestPatternAccess, BlackInFormat2IsAnAllZeroFrame) {
  PatternBoard p("4:0x10196500");
  ASSERT_TRUE(p.Ready());
  FillFrame(*p.view, kHostFrame, std::byte{0xAB});
  ASSERT_TRUE(p.board.card.LoadTestPattern(8, 2)) << p.board.card.GetLastError();
  EXPECT_EQ(p.view->Register(kOutputFrame), kHostFrame);
  EXPECT_EQ(FormatOfChannel1(*p.view), 2u);
  EXPECT_TRUE(FrameHoldsOnly(*p.view, kHostFrame, kFormat2FrameBytes, std::byte{0}));
}

TEST(TestPatternAccess, FailedDownloadAnswersFalseAndShowsNothing) {
  PatternBoard p("4:0x10196500");
  ASSERT_TRUE(p.Ready());
  FillFrame(*p.view, kHostFrame, std::byte{0xAB});
  p.view->FailDma(true);
  EXPECT_FALSE(p.board.card.LoadTestPattern(8, 0));
  EXPECT_EQ(p.board.card.GetLastError(), "Test Pattern Not Loaded");
  EXPECT_EQ(p.view->Register(kOutputFrame), kShownFrame);
  EXPECT_EQ(p.view->Register(kHostAccessFrame), kHostFrame);
  EXPECT_TRUE(FrameHoldsOnly(*p.view, kHostFrame, kFrameSlotBytes, std::byte{0xAB}));

  // Nothing stays broken: the next upload goes through.
  p.view->FailDma(false);
  EXPECT_TRUE(p.board.card.LoadTestPattern(8, 0));
  EXPECT_EQ(p.view->Register(kOutputFrame), kHostFrame);
}

TEST(TestPatternAccess, BoardObjectsOwnConnectionIsUntouched) {
  PatternBoard p("4:0x10196500");
  ASSERT_TRUE(p.Ready());
  CVexoCard2& card = p.board.card;
  const std::unique_ptr<BoardSettings> before = p.board.Settings();
  ASSERT_EQ(p.view->OpenHandleCount(), 1u);

  ASSERT_TRUE(card.LoadTestPattern(10, 0));

  EXPECT_EQ(p.view->OpenHandleCount(), 1u);
  EXPECT_TRUE(card.IsOpen());
  EXPECT_EQ(card.GetBoardNumber(), 0u);
  EXPECT_EQ(card.GetBoardType(), 4u);
  std::uint32_t boardID = 0;
  EXPECT_TRUE(card.ReadRegister(50, boardID));
  EXPECT_EQ(boardID, p.view->BoardID());
  const std::unique_ptr<BoardSettings> after = p.board.Settings();
  EXPECT_EQ(std::memcmp(before.get(), after.get(), sizeof(BoardSettings)), 0);
  // The layer's own connection still writes: a second upload flips the frames back.
  ASSERT_TRUE(card.LoadTestPattern(8, 0));
  EXPECT_EQ(p.view->Register(kOutputFrame), kShownFrame);
}

// Routing field R.b: byte b of register R.
std::uint32_t RoutingField(const BoardView& view, std::uint32_t reg, std::uint32_t byte) {
  return view.Register(reg) >> (8 * byte) & 0xFF;
}

// Default choices on the keyer board: single-link SDI, no secondary format, so the first output
// (138.1) and the second SDI output (138.2) take the picture straight from the frame store in a
// YCbCr format and from the first colour-space stage in an RGB format.
TEST(TestPatternAccess, RoutesTheOutputsForThePatternsFormat) {
  struct Case {
    std::uint32_t format;
    std::uint32_t colourSpaceInput;  // 136.1
    std::uint32_t outputSource;      // 138.1 and 138.2
  };
  for (const Case c : {Case{0, 0xEE, 8}, Case{1, 0xEE, 8}, Case{4, 136, 5}, Case{2, 136, 5}}) {
    PatternBoard p("4:0x10196500");
    ASSERT_TRUE(p.Ready());
    for (std::uint32_t reg = 136; reg <= 141; ++reg) p.view->SetRegister(reg, 0xEEEEEEEE);
    ASSERT_TRUE(p.board.card.LoadTestPattern(9, c.format)) << c.format;
    EXPECT_EQ(RoutingField(*p.view, 136, 1), c.colourSpaceInput) << c.format;
    EXPECT_EQ(RoutingField(*p.view, 138, 1), c.outputSource) << c.format;
    EXPECT_EQ(RoutingField(*p.view, 138, 2), c.outputSource) << c.format;
    EXPECT_EQ(FormatOfChannel1(*p.view), c.format);
  }
}

// The routing follows the record's LUT state: with the LUT on, the LUT sits between the frame
// store and the colour-space stage.
TEST(TestPatternAccess, RoutingTakesTheLUTStateFromTheSettings) {
  PatternBoard p("4:0x10196500");
  ASSERT_TRUE(p.Ready());
  auto record = p.board.Settings();
  record->lutEnabled = 1;
  ASSERT_TRUE(p.board.card.SetSettings(record.get()));
  ASSERT_TRUE(p.board.card.LoadTestPattern(0, 4));
  EXPECT_EQ(RoutingField(*p.view, 136, 0), 136u);
  EXPECT_EQ(RoutingField(*p.view, 136, 1), 132u);
  EXPECT_EQ(RoutingField(*p.view, 138, 1), 5u);
}

TEST(TestPatternAccess, BoardWithoutMixerRegistersKeepsItsCrosspoint) {
  PatternBoard p("4:0x10184500");
  ASSERT_TRUE(p.Ready());
  for (std::uint32_t reg = 136; reg <= 141; ++reg) p.view->SetRegister(reg, 0xEEEEEEEE);
  ASSERT_TRUE(p.board.card.LoadTestPattern(8, 0)) << p.board.card.GetLastError();
  for (std::uint32_t reg = 136; reg <= 141; ++reg) {
    EXPECT_EQ(p.view->Register(reg), 0xEEEEEEEEu) << reg;
  }
  EXPECT_EQ(p.view->Register(kOutputFrame), kHostFrame);
}

// The pattern object opens the board the layer holds, not the first board of its type.
TEST(TestPatternAccess, DrawsOnTheLayersOwnBoard) {
  orvik::sim::ScopedTestRig rig("4:0x10184500,4:0x10196500");
  auto first = BoardView::Attach(4, 0);
  auto second = BoardView::Attach(4, 1);
  ASSERT_TRUE(first && second);
  for (BoardView* view : {&*first, &*second}) {
    view->SetRegister(0, kRaster1080);
    view->SetRegister(kHostAccessFrame, kHostFrame);
    view->SetRegister(kOutputFrame, kShownFrame);
    FillFrame(*view, kHostFrame, std::byte{0xAB});
  }
  CVexoBoardScanner scanner(true);
  ASSERT_EQ(scanner.GetBoardList().size(), 2u);
  CVexoCard2 card;
  ASSERT_TRUE(card.OpenBoard(2, scanner.GetBoardList()[1], 1));
  ASSERT_TRUE(card.LoadTestPattern(8, 0));

  EXPECT_EQ(second->Register(kOutputFrame), kHostFrame);
  EXPECT_EQ(WordAt(*second, kHostFrame * kFrameSlotBytes), kFormat0BlackWords[0]);
  EXPECT_EQ(first->Register(kOutputFrame), kShownFrame);
  EXPECT_TRUE(FrameHoldsOnly(*first, kHostFrame, kFrameSlotBytes, std::byte{0xAB}));
  card.CloseBoard();
}

}  // namespace
