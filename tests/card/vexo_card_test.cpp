// CVexoCard's identity and its type-mask constructors, against a simulated rig read back directly.
#include "card/vexo_card.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "card/vexo_status.h"
#include "sim/sim_control.h"

namespace {

using orvik::sim::BoardView;
using orvik::sim::ScopedTestRig;

// Board 0 of type 2 and of type 4, and a second type-4 board, each with a different ID.
constexpr const char* kMixedRig = "4:0x10196500,2:0x10183400,4:0x10184500";

struct MaskCase {
  std::uint16_t number;
  std::uint32_t mask;
  bool opens;
  std::uint32_t type;
  std::uint32_t boardID;
};

constexpr MaskCase kMaskCases[] = {
    {0, 0xCE, true, 2, 0x10183400},  // type 2 is tried first
    {0, 0xCC, true, 4, 0x10196500},  // without type 2 the first type-4 board
    {1, 0xCE, true, 4, 0x10184500},  // type 2 has no board 1: type 4 is next
    {0, 0x08, false, 0, 0},          // the rig has no type-8 board
    {0, 0xC0, false, 0, 0},          // boards of another computer need a host name
    {0, 0x31, false, 0, 0},          // types without a local driver are never tried
    {2, 0xCE, false, 0, 0},
};

template <typename Card>
void CheckMaskConstructor() {
  ScopedTestRig rig(kMixedRig);
  for (const MaskCase& c : kMaskCases) {
    SCOPED_TRACE(testing::Message() << "board " << c.number << " mask 0x" << std::hex << c.mask);
    const auto card = std::make_unique<Card>(c.number, false, c.mask);
    ASSERT_EQ(card->IsOpen(), c.opens);
    if (!c.opens) continue;
    EXPECT_EQ(card->GetBoardType(), c.type);
    EXPECT_EQ(card->GetBoardNumber(), c.number);
    EXPECT_EQ(card->GetBoardID(), c.boardID);
    const auto view = BoardView::Attach(static_cast<int>(c.type), c.number);
    ASSERT_TRUE(view.has_value());
    EXPECT_EQ(view->BoardID(), c.boardID);
    EXPECT_EQ(view->OpenHandleCount(), 1u);
  }
}

TEST(VexoCardConstruction, TypeMaskOpensTheFirstTypeThatHasTheBoard) {
  CheckMaskConstructor<CVexoCard>();
}
TEST(VexoCardConstruction, StatusTakesTheSameArguments) { CheckMaskConstructor<CVexoStatus>(); }

TEST(VexoCardConstruction, DefaultIsClosedAndDestructionReleasesTheBoard) {
  ScopedTestRig rig(kMixedRig);
  const CVexoCard closed;
  EXPECT_FALSE(closed.IsOpen());
  {
    const CVexoCard card(0, false, 0x04);
    ASSERT_TRUE(card.IsOpen());
    EXPECT_EQ(BoardView::Attach(4, 0)->OpenHandleCount(), 1u);
  }
  EXPECT_EQ(BoardView::Attach(4, 0)->OpenHandleCount(), 0u);
}

TEST(VexoCardIdentity, OpenByNumberUsesTheDefaultType) {
  ScopedTestRig rig(kMixedRig);
  CVexoCard card;
  ASSERT_TRUE(card.OpenByNumber(1));
  EXPECT_EQ(card.GetBoardType(), 4u);
  EXPECT_EQ(card.GetBoardID(), 0x10184500u);
  EXPECT_FALSE(card.OpenByNumber(2));
}

TEST(VexoCardIdentity, NameFollowsTheBoardID) {
  ScopedTestRig rig(kMixedRig);
  CVexoCard card(0, false, 0x02);
  ASSERT_TRUE(card.IsOpen());
  std::string name;
  card.GetBoardName(name);
  EXPECT_EQ(name, BoardNameForID(0x10183400));
  EXPECT_FALSE(name.empty());
}

TEST(VexoCardIdentity, FailedIDReadAnswersNoBoard) {
  ScopedTestRig rig(kMixedRig);
  CVexoCard card(0, false, 0x04);
  ASSERT_TRUE(card.IsOpen());
  auto view = BoardView::Attach(4, 0);
  ASSERT_TRUE(view.has_value());
  view->FailRegister(50);
  EXPECT_EQ(card.GetBoardID(), kNoBoardID);
  std::string name;
  card.GetBoardName(name);
  EXPECT_EQ(name, "BOARD NOT FOUND ");
  view->FailRegister(std::nullopt);
  EXPECT_EQ(card.GetBoardID(), 0x10196500u);
  EXPECT_EQ(card.ReadBoardIDRegister(), 0x10196500u);
}

TEST(VexoCardIdentity, ClosedCardHasNoID) {
  ScopedTestRig rig(kMixedRig);
  CVexoCard card;
  EXPECT_EQ(card.GetBoardID(), kNoBoardID);
  std::string name = "stale";
  card.GetBoardName(name);
  EXPECT_EQ(name, "BOARD NOT FOUND ");
}

}  // namespace
