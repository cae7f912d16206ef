// `orvik-card pattern`, run as a separate process on this test's rig; the drawn frame is read back
// from the board's frame memory at the frame the board now puts out.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "build_tree_paths.h"
#include "process_runner.h"
#include "sim/sim_control.h"

namespace {

using orvik::sim::BoardView;
using orvik::sim::ScopedTestRig;

using CliRun = orvik::test::ProcessResult;

// Runs orvik-card with the arguments; the child inherits this process's rig variables.
CliRun RunCli(const std::string& arguments) {
  return orvik::test::RunProcessLine(ORVIK_CARD_BINARY, arguments);
}

TEST(OrvikCardPattern, ListsTheThirteenPatterns) {
  ScopedTestRig rig;
  const CliRun run = RunCli("pattern");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out,
            "0: 100% ColorBars\n1: 75% ColorBars\n2: Ramp\n3: Multiburst\n4: Linesweep\n"
            "5: Check Field\n6: Flat Field\n7: Multi Pattern\n8: Black\n9: Border\n"
            "10: Slant Ramp\n11: Vertical Sweep\n12: Zone Plate\n");
}

TEST(OrvikCardPattern, BlackInFormat0FillsTheOutputFrameWithBlackWords) {
  ScopedTestRig rig;
  auto view = BoardView::Attach(4, 0);
  ASSERT_TRUE(view);
  view->SetRegister(2, 4);  // channel 1 writes frame 4 and shows frame 6
  view->SetRegister(3, 6);
  const CliRun run = RunCli("pattern 8 --format 0");
  ASSERT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(run.out, "pattern 8 \"Black\" in format 0 on channel 1, frame 4\n");
  ASSERT_EQ(view->Register(3), 4u);

  // 1080 lines of 1280 words in the board's 8 MB frame slots.
  const std::size_t start = std::size_t{4} * 0x800000;
  const auto memory = view->FrameMemory();
  for (std::size_t word = 0; word < std::size_t{1080} * 1280; ++word) {
    std::uint32_t value = 0;
    std::memcpy(&value, memory.data() + start + word * 4, 4);
    ASSERT_EQ(value, word % 2 == 0 ? 0x20010200u : 0x04080040u) << "word " << word;
  }
}

TEST(OrvikCardPattern, DrawsInTheFormatAsked) {
  ScopedTestRig rig;
  auto view = BoardView::Attach(4, 0);
  ASSERT_TRUE(view);
  ASSERT_EQ(RunCli("pattern 0 --format=2").exitCode, 0);
  EXPECT_EQ((view->Register(1) >> 1) & 0xF, 2u);
  ASSERT_EQ(RunCli("pattern 9 --format 1").exitCode, 0);
  EXPECT_EQ((view->Register(1) >> 1) & 0xF, 1u);
}

TEST(OrvikCardPattern, RefusesWhatItCannotDraw) {
  ScopedTestRig rig;
  for (const char* arguments : {"pattern 13", "pattern 0 --format 3", "pattern --format 0",
                                "pattern x", "pattern 1 2", "pattern 0 --colour"}) {
    EXPECT_EQ(RunCli(arguments).exitCode, 2) << arguments;
  }
}

}  // namespace
