// The manager's life: made once, destroyed once, and nothing left behind when no board opens.
#include <gtest/gtest.h>

#include "engine_test_support.h"
#include "win/semaphores.h"

namespace {

using namespace engine_test;

// The rig has two boards, so CardCount is 2. Position 1 has a card output and position 2 has none.
TEST(OutputManager, IsMadeOnceAndDestroyedOnce) {
  IsolatedRig isolation("4:0x10196500,4:0x10196500");
  ASSERT_EQ(CreateOutputManager(), 0);
  DFPreviewWnd* manager = OutputManager();
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager->CardCount, 2);
  EXPECT_NE(CardOutputAt(1), nullptr);
  EXPECT_EQ(CardOutputAt(2), nullptr);
  // A second create answers 0 and keeps the manager it already made.
  EXPECT_EQ(CreateOutputManager(), 0);
  EXPECT_EQ(OutputManager(), manager);

  EXPECT_EQ(DestroyOutputManager(), 0);
  EXPECT_EQ(OutputManager(), nullptr);
  EXPECT_EQ(CardOutputAt(0), nullptr);
  // A second destroy answers 1. An image sent with no manager answers 1 as well.
  EXPECT_EQ(DestroyOutputManager(), 1);
  HostImage image(16, 16, {0, 0, 0});
  EXPECT_EQ(image.Send(), 1);
}

TEST(OutputManager, WithoutBoardsLeavesNoManagerAndNoLock) {
  IsolatedRig isolation("4:0x10196500");
  // Board opens fail only while this is set, and it is reset before the checks.
  orvik::sim::FailOpens(true);
  EXPECT_EQ(CreateOutputManager(), 200006);
  orvik::sim::FailOpens(false);
  EXPECT_EQ(OutputManager(), nullptr);
  // No process has any of the 24 names open any more.
  for (const char* prefix : {"TarsaCard", "TarsaAudio", "TarsaControl"}) {
    for (int n = 0; n < 8; ++n) {
      const std::string name = prefix + std::to_string(n);
      EXPECT_FALSE(orvik::win::OpenNamedSemaphore(name).Valid()) << name;
    }
  }
}

TEST(OutputManager, DestroyingShowsAnAllZeroFrame) {
  IsolatedRig isolation("4:0x10196500");
  ASSERT_EQ(CreateOutputManager(), 0);
  auto view = orvik::sim::BoardView::Attach(4, 0);
  ASSERT_TRUE(view.has_value());
  HostImage image(1920, 1080, {30, 20, 10});
  ASSERT_EQ(image.Send(), 0);
  // 4096 bytes are prepared. Destroying must switch output to frame 0 and zero it; the words at 0
  // and 4092 are the first and last of that range.
  PrepareFrameZero(*view, 4096);
  ASSERT_EQ(DestroyOutputManager(), 0);
  EXPECT_EQ(view->Register(kOutputFrameRegister), 0u);
  EXPECT_EQ(FrameWord(*view, 0), 0u);
  EXPECT_EQ(FrameWord(*view, 4092), 0u);
}

}  // namespace
