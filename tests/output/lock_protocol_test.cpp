// The per-board named locks against a real second process: a board another process holds any of
// the three locks of is skipped and whatever the frame path took of it is given back, the other
// board still gets the frame, and a holder that dies frees its board.
#include <gtest/gtest.h>

#include "engine_test_support.h"

namespace {

using namespace engine_test;

constexpr std::uint32_t kColourWord = 0xFF0A141E;  // B 30, G 20, R 10 in "bgrA"

std::vector<std::string> LocksOf(int board) {
  const std::string n = std::to_string(board);
  return {"TarsaCard" + n, "TarsaControl" + n, "TarsaAudio" + n};
}

// Two boards that have each shown a first frame, with the next frame aimed at frame 0.
struct TwoBoards {
  TwoBoards() : isolation("4:0x10196500,4:0x10196500"), image(1920, 1080, {30, 20, 10}) {
    EXPECT_EQ(CreateOutputManager(), 0);
    for (std::uint32_t n : {0u, 1u}) views.push_back(*orvik::sim::BoardView::Attach(4, n));
    EXPECT_EQ(image.Send(), 0);
    Aim();
  }
  void Aim() {
    for (auto& view : views) PrepareFrameZero(view, 4096);
  }
  bool GotFrame(int board) const {
    const auto& view = views[static_cast<std::size_t>(board)];
    return view.Register(kOutputFrameRegister) == 0 && FrameWord(view, 0) == kColourWord;
  }
  bool Untouched(int board) const {
    const auto& view = views[static_cast<std::size_t>(board)];
    return view.Register(kOutputFrameRegister) == 1 && FrameWord(view, 0) == 0xEEEEEEEE;
  }

  IsolatedRig isolation;
  HostImage image;
  std::vector<orvik::sim::BoardView> views;
};

class OneLockHeldElsewhere : public ::testing::TestWithParam<int> {};

TEST_P(OneLockHeldElsewhere, SkipsThatBoardAndGivesBackWhatItTook) {
  TwoBoards rig;
  const auto locks = LocksOf(0);
  const std::string held = locks[static_cast<std::size_t>(GetParam())];
  {
    LockHolder holder({held});
    ASSERT_TRUE(holder.Holds());
    ASSERT_EQ(rig.image.Send(), 0);
    EXPECT_TRUE(rig.Untouched(0));
    EXPECT_TRUE(rig.GotFrame(1));
    // Every other lock of both boards is free for a third process.
    for (const std::string& name : locks) {
      if (name == held) continue;
      EXPECT_TRUE(LockHolder({name}).Holds()) << name;
    }
    EXPECT_TRUE(LockHolder(LocksOf(1)).Holds());
  }
  // Released: the board is retried with the next frame.
  rig.Aim();
  ASSERT_EQ(rig.image.Send(), 0);
  EXPECT_TRUE(rig.GotFrame(0));
  EXPECT_TRUE(rig.GotFrame(1));
}

INSTANTIATE_TEST_SUITE_P(
    Locks, OneLockHeldElsewhere, ::testing::Values(0, 1, 2), [](const auto& test) {
      return std::string(test.param == 0 ? "Card" : test.param == 1 ? "Control" : "Audio");
    });

TEST(LockProtocol, AKilledHolderFreesItsBoard) {
  TwoBoards rig;
  LockHolder holder(LocksOf(1));
  ASSERT_TRUE(holder.Holds());
  ASSERT_EQ(rig.image.Send(), 0);
  EXPECT_TRUE(rig.GotFrame(0));
  EXPECT_TRUE(rig.Untouched(1));

  holder.Kill();
  rig.Aim();
  ASSERT_EQ(rig.image.Send(), 0);
  EXPECT_TRUE(rig.GotFrame(1));
}

TEST(LockProtocol, AFrameWhileTheCardIsBeingChangedIsDroppedAndTheBoardFreed) {
  TwoBoards rig;
  CardOutput* card = CardOutputAt(0);
  ASSERT_NE(card, nullptr);
  ASSERT_TRUE(card->TryLock());
  ASSERT_EQ(rig.image.Send(), 0);
  card->Unlock();
  EXPECT_TRUE(rig.Untouched(0));
  EXPECT_TRUE(rig.GotFrame(1));
  EXPECT_TRUE(LockHolder(LocksOf(0)).Holds());
}

}  // namespace
