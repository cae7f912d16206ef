// Board ownership: the lock names, the engine's choice of the boards it drives, and the frame path
// of a rig whose first board the scan sees but cannot be opened afterwards: the card output of the
// second board sits in table slot 0 and its frames take the second board's locks, never the
// first's.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "board_ownership.h"
#include "engine_test_support.h"
#include "win/semaphores.h"

namespace {

using namespace engine_test;
using orvik::output::BoardLockKind;
using orvik::output::OpenOutcome;

constexpr std::uint32_t kColourWord = 0xFF0A141E;  // B 30, G 20, R 10 in "bgrA"

std::vector<std::string> LocksOf(int board) {
  const std::string n = std::to_string(board);
  return {"TarsaCard" + n, "TarsaControl" + n, "TarsaAudio" + n};
}

TEST(BoardLockNames, AreThePrefixAndTheBoardNumber) {
  struct Case {
    BoardLockKind kind;
    std::uint32_t number;
    const char* name;
  };
  for (const Case& c : {Case{BoardLockKind::Card, 0, "TarsaCard0"},
                        Case{BoardLockKind::Control, 7, "TarsaControl7"},
                        Case{BoardLockKind::Audio, 12, "TarsaAudio12"}}) {
    EXPECT_EQ(orvik::output::BoardLockNameOf(c.kind, c.number), c.name);
  }
  // Taken in this order: card, control, audio.
  EXPECT_EQ(orvik::output::kBoardLockNames[0].kind, BoardLockKind::Card);
  EXPECT_EQ(orvik::output::kBoardLockNames[1].kind, BoardLockKind::Control);
  EXPECT_EQ(orvik::output::kBoardLockNames[2].kind, BoardLockKind::Audio);
}

TEST(DrivenBoards, AreTheFirstEightOfTheScanThatOpen) {
  struct Case {
    const char* name;
    std::size_t boards;
    std::set<std::uint32_t> failing;
    std::uint32_t stopAt;  // the open that cannot even be tried; past the scan when none
    std::vector<std::uint32_t> driven;
  };
  const std::vector<Case> cases{
      {"every board opens", 10, {}, 99, {0, 1, 2, 3, 4, 5, 6, 7}},
      {"the first fails", 10, {0}, 99, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"two fail among few", 4, {1, 3}, 99, {0, 2}},
      {"opening stops", 10, {}, 3, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<BoardInfo> scan(c.boards);
    std::vector<std::uint32_t> offered;
    const auto driven =
        orvik::output::OpenDrivenBoards(scan, [&](const BoardInfo&, std::uint32_t number) {
          offered.push_back(number);
          if (number == c.stopAt) return OpenOutcome::StopOpening;
          return c.failing.count(number) != 0 ? OpenOutcome::NotOpened : OpenOutcome::Opened;
        });
    EXPECT_EQ(driven, c.driven);
    // Offered in scan order, and none after the eighth has opened.
    for (std::size_t i = 0; i < offered.size(); ++i) EXPECT_EQ(offered[i], i);
  }
}

// The scan sees both boards; the open of the first that follows it fails.
struct FirstBoardUnopened {
  FirstBoardUnopened() : isolation("4:0x10196500,4:0x10196500"), image(1920, 1080, {30, 20, 10}) {
    for (std::uint32_t n : {0u, 1u}) views.push_back(*orvik::sim::BoardView::Attach(4, n));
    views[0].FailOneOpen(1);
    EXPECT_EQ(CreateOutputManager(), 0);
    EXPECT_FALSE(views[0].OpenFailurePending());
    for (auto& view : views) PrepareFrameZero(view, 4096);
  }
  bool GotFrame(int board) const {
    const auto& view = views[static_cast<std::size_t>(board)];
    return view.Register(kOutputFrameRegister) == 0 && FrameWord(view, 0) == kColourWord;
  }

  IsolatedRig isolation;
  HostImage image;
  std::vector<orvik::sim::BoardView> views;
};

TEST(FirstBoardUnopened, TheSecondBoardIsDrivenFromSlotZeroUnderItsOwnNumber) {
  FirstBoardUnopened rig;
  ASSERT_EQ(OutputManager()->CardCount, 1);
  ASSERT_NE(CardOutputAt(0), nullptr);
  EXPECT_EQ(CardOutputAt(0)->BoardNumber(), 1);
}

// Whatever another process holds of the first board's locks, the second board gets its frame; a
// lock of the second board held elsewhere keeps the frame from it, and the first board's locks are
// never taken.
TEST(FirstBoardUnopened, FramesTakeTheLocksOfTheBoardTheyWrite) {
  struct Case {
    const char* name;
    std::vector<std::string> held;
    bool secondBoardWritten;
  };
  const std::vector<Case> cases{
      {"the first board's locks held", LocksOf(0), true},
      {"the second board's card lock held", {"TarsaCard1"}, false},
      {"the second board's audio lock held", {"TarsaAudio1"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FirstBoardUnopened rig;
    {
      LockHolder holder(c.held);
      ASSERT_TRUE(holder.Holds());
      ASSERT_EQ(rig.image.Send(), 0);
      EXPECT_EQ(rig.GotFrame(1), c.secondBoardWritten);
      EXPECT_FALSE(rig.GotFrame(0));
    }
    // Everything the frame took is given back: a third process has all six locks at once.
    std::vector<std::string> all = LocksOf(0);
    for (const std::string& name : LocksOf(1)) all.push_back(name);
    EXPECT_TRUE(LockHolder(all).Holds());
  }
}

// The preferences page's change of the second board takes that board's card lock, and only it.
TEST(FirstBoardUnopened, AChangeTakesTheCardLockOfItsOwnBoard) {
  FirstBoardUnopened rig;
  CardOutput* card = CardOutputAt(0);
  ASSERT_NE(card, nullptr);
  {
    LockHolder holder(LocksOf(0));
    ASSERT_TRUE(holder.Holds());
    EXPECT_EQ(card->SetRgbRange(0), 0);
  }
  {
    LockHolder holder({"TarsaCard1"});
    ASSERT_TRUE(holder.Holds());
    EXPECT_EQ(card->SetRgbRange(0), -2);
  }
  EXPECT_FALSE(orvik::win::NamedSemaphoreHolder("TarsaCard0").has_value());
  EXPECT_FALSE(orvik::win::NamedSemaphoreHolder("TarsaCard1").has_value());
}

}  // namespace
