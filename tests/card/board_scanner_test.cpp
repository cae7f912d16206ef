// The board scan over simulated rigs: order, numbering, identity and capabilities of each record,
// read back against the simulated boards themselves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "card/vexo_board_scanner.h"
#include "sim/sim_control.h"

namespace {

using orvik::sim::BoardView;
using orvik::sim::ScopedTestRig;

// Types listed out of order on purpose: the scan must still give type 2, then 4, then 8.
constexpr const char* kThreeTypeRig =
    "8:0x10266400,4:0x10196500,2:0x10183400,4:0x10184500,2:0x10174700,8:0x10207701,4:0x10322950";

// One record the full scan should produce: its type, its number within that type, the board ID and
// four capability flags, each 0 or 1 in the table below.
struct ExpectedBoard {
  std::uint32_t type;
  std::uint32_t number;
  std::uint32_t boardID;
  std::uint16_t analog;
  std::uint16_t converter2;
  std::uint16_t converter1;
  std::uint8_t lut;
};

// Records in scan order: by type, then by number, where the number counts boards of that type in
// the order the rig spec lists them; 0x10322950 is the third type-4 entry in kThreeTypeRig and so
// becomes type 4, number 2.
constexpr ExpectedBoard kThreeTypeScan[] = {
    {2, 0, 0x10183400, 1, 0, 0, 0}, {2, 1, 0x10174700, 1, 1, 1, 1}, {4, 0, 0x10196500, 1, 1, 1, 1},
    {4, 1, 0x10184500, 1, 0, 1, 1}, {4, 2, 0x10322950, 1, 0, 0, 1}, {8, 0, 0x10266400, 1, 1, 1, 1},
    {8, 1, 0x10207701, 1, 1, 1, 1},
};

// The untruncated name, separator and number; it only matches while the whole text fits the
// description field, which the not-found record further down does not.
std::string ExpectedDescription(std::uint32_t boardID, std::uint32_t number) {
  return std::string(BoardNameForID(boardID)) + " - " + std::to_string(number);
}

TEST(BoardScanner, ListsEveryTypeInOrderWithIdentityAndCapabilities) {
  ScopedTestRig rig(kThreeTypeRig);
  const CVexoBoardScanner scanner(true, kAllBoardTypesMask);
  const std::vector<BoardInfo>& boards = scanner.GetBoardList();
  ASSERT_EQ(boards.size(), std::size(kThreeTypeScan));
  EXPECT_EQ(scanner.GetNumBoards(), std::size(kThreeTypeScan));
  for (std::size_t i = 0; i < boards.size(); ++i) {
    const ExpectedBoard& want = kThreeTypeScan[i];
    const BoardInfo& got = boards[i];
    SCOPED_TRACE(testing::Message() << "record " << i);
    EXPECT_EQ(got.boardType, want.type);
    EXPECT_EQ(got.boardNumber, want.number);
    // Attaches to the simulated board by the type and number the record claims, so the ID is
    // checked against the board itself as well as against the table.
    const auto view = BoardView::Attach(static_cast<int>(want.type), want.number);
    ASSERT_TRUE(view.has_value());
    EXPECT_EQ(got.boardID, view->BoardID());
    EXPECT_EQ(got.boardID, want.boardID);
    EXPECT_EQ(got.DescriptionText(), ExpectedDescription(want.boardID, want.number));
    EXPECT_EQ(got.hasAnalogOutput, want.analog);
    EXPECT_EQ(got.hasConverter2, want.converter2);
    EXPECT_EQ(got.hasConverter1, want.converter1);
    EXPECT_EQ(got.hasLUT, want.lut);
    // The scan opens each board only for as long as it describes it.
    EXPECT_EQ(view->OpenHandleCount(), 0u);
  }
}

TEST(BoardScanner, MaskPicksTheTypes) {
  ScopedTestRig rig(kThreeTypeRig);
  // A default-constructed scanner lists nothing until Scan is called.
  CVexoBoardScanner scanner;
  EXPECT_TRUE(scanner.GetBoardList().empty());

  // Each mask bit is the type value itself: 0x04 picks the three type-4 boards, and 0x0A below
  // picks types 2 and 8, two boards each.
  scanner.Scan(0x04);
  ASSERT_EQ(scanner.GetNumBoards(), 3u);
  for (const BoardInfo& info : scanner.GetBoardList()) EXPECT_EQ(info.boardType, 4u);

  // A new scan replaces the list instead of adding to it.
  scanner.Scan(0x0A);
  ASSERT_EQ(scanner.GetNumBoards(), 4u);
  EXPECT_EQ(scanner.GetBoardList().front().boardType, 2u);
  EXPECT_EQ(scanner.GetBoardList().back().boardType, 8u);

  // Type 1 has no driver of its own, and remote types need a host the scan never names.
  for (std::uint32_t mask : {0x01u, 0x31u, 0xC0u, 0x00u}) {
    scanner.Scan(mask);
    EXPECT_EQ(scanner.GetNumBoards(), 0u) << "mask 0x" << std::hex << mask;
    EXPECT_TRUE(scanner.GetBoardList().empty());
  }
}

TEST(BoardScanner, TwoBoardsOfOneType) {
  ScopedTestRig rig("4:0x10196500,4:0x10196500");
  const CVexoBoardScanner scanner(true, kAllBoardTypesMask);
  ASSERT_EQ(scanner.GetNumBoards(), 2u);
  EXPECT_EQ(scanner.GetBoardList()[0].boardNumber, 0u);
  EXPECT_EQ(scanner.GetBoardList()[1].boardNumber, 1u);
  EXPECT_EQ(scanner.GetBoardList()[1].DescriptionText(), ExpectedDescription(0x10196500, 1));
}

TEST(BoardScanner, BoardThatCannotBeOpenedEndsItsType) {
  ScopedTestRig rig("4:0x10196500,4:0x10184500,4:0x10322950,8:0x10266400");
  // Board 1 held exclusively by someone else: board 2 exists but lies behind the gap.
  CVexoCard holder;
  ASSERT_TRUE(holder.SetShareMode(false));
  ASSERT_TRUE(holder.Open(1, false, BOARDTYPE_DRIVER_B, nullptr));

  const CVexoBoardScanner scanner(true, kAllBoardTypesMask);
  const std::vector<BoardInfo>& boards = scanner.GetBoardList();
  ASSERT_EQ(boards.size(), 2u);
  EXPECT_EQ(boards[0].boardType, 4u);
  EXPECT_EQ(boards[0].boardNumber, 0u);
  // The next type is still scanned.
  EXPECT_EQ(boards[1].boardType, 8u);
  EXPECT_EQ(boards[1].boardID, 0x10266400u);
}

TEST(BoardScanner, NoBoardOpensNothingListed) {
  ScopedTestRig rig(kThreeTypeRig);
  // Opens fail only while the scanner is constructed; the count is read after they are allowed
  // again, so it reflects the scan alone.
  orvik::sim::FailOpens(true);
  const CVexoBoardScanner scanner(true, kAllBoardTypesMask);
  orvik::sim::FailOpens(false);
  EXPECT_EQ(scanner.GetNumBoards(), 0u);
}

TEST(BoardScanner, UnreadableBoardIDIsListedAsNotFound) {
  ScopedTestRig rig("4:0x10196500,4:0x10184500");
  auto view = BoardView::Attach(4, 1);
  ASSERT_TRUE(view.has_value());
  // Reads of register 50 fail on type 4 board 1 during the scan only; the board is still listed,
  // with kNoBoardID and every capability flag 0, and board 0 keeps its ID.
  view->FailRegister(50);
  const CVexoBoardScanner scanner(true, kAllBoardTypesMask);
  view->FailRegister(std::nullopt);

  ASSERT_EQ(scanner.GetNumBoards(), 2u);
  EXPECT_EQ(scanner.GetBoardList()[0].boardID, 0x10196500u);
  const BoardInfo& lost = scanner.GetBoardList()[1];
  EXPECT_EQ(lost.boardNumber, 1u);
  EXPECT_EQ(lost.boardID, kNoBoardID);
  // "BOARD NOT FOUND  - 1" needs 21 bytes with its terminator: the number is cut off.
  EXPECT_EQ(lost.DescriptionText(), "BOARD NOT FOUND  - ");
  EXPECT_EQ(lost.hasAnalogOutput, 0);
  EXPECT_EQ(lost.hasConverter1, 0);
  EXPECT_EQ(lost.hasConverter2, 0);
  EXPECT_EQ(lost.hasLUT, 0);
}

TEST(BoardScanner, SlotNumbersFromChassisLocations) {
  // Each board's third field is its location text, which the scan turns into slotNumber: "chassis
  // slot 2" gives 12 and "expansion 0x0A" gives 20.
  ScopedTestRig rig("2:0x10183400:Magma chassis slot 2,8:0x10266400:Magma expansion 0x0A");
  const CVexoBoardScanner scanner(true, kAllBoardTypesMask);
  ASSERT_EQ(scanner.GetNumBoards(), 2u);
  EXPECT_EQ(scanner.GetBoardList()[0].slotNumber, 12u);
  EXPECT_EQ(scanner.GetBoardList()[1].slotNumber, 20u);
}

TEST(BoardScanner, BoardOutsideAChassisDoesNotInheritTheSlotOfTheBoardBeforeIt) {
  // The board with no location text must get slot 0 even straight after one with a slot, so
  // slotNumber is set per record.
  ScopedTestRig rig("2:0x10183400:Magma chassis slot 2,4:0x10196500");
  const CVexoBoardScanner scanner(true, kAllBoardTypesMask);
  ASSERT_EQ(scanner.GetNumBoards(), 2u);
  EXPECT_EQ(scanner.GetBoardList()[0].slotNumber, 12u);
  EXPECT_EQ(scanner.GetBoardList()[1].boardType, 4u);
  EXPECT_EQ(scanner.GetBoardList()[1].slotNumber, 0u);
}

}  // namespace
