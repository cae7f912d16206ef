// Output timing on the simulated board: defaults, clamping, the one-step overshoot with its
// register-18 echo wait, and a board that never echoes.
#include <gtest/gtest.h>

#include <climits>

#include "card_on_rig.h"

namespace {

using orvik::test::CardOnRig;

// Register 14 holds the horizontal value in its low 16 bits and the vertical value in its high 16
// bits, so this mask and a 16-bit shift split it.
constexpr std::uint32_t kHorizontalMask = 0xFFFF;

// A board with mixer registers (offsets add to the defaults) at format 1: default 1904, range
// 0-2192; vertical default 1123, range 1-1124.
class MixerBoardTiming : public testing::Test {
 protected:
  // Ready must hold before any card call. Format 1 selects the timing row whose defaults, 1904 and
  // 1123, every case in this fixture starts from.
  void SetUp() override {
    ASSERT_TRUE(board.Ready());
    ASSERT_TRUE(board.card.SetVideoFormat(1, false));
  }
  // Writes the start value straight into the simulated register, bypassing the card, with the
  // vertical default in the high half. It then clears the card's write log so ValuesWritten sees
  // only what the call under test wrote.
  void StartAt(std::uint32_t horizontal) {
    board.View().SetRegister(14, 1123u << 16 | horizontal);
    board.card.writes.clear();
  }
  std::uint32_t Horizontal() const { return board.Reg(14) & kHorizontalMask; }
  std::uint32_t Vertical() const { return board.Reg(14) >> 16; }

  CardOnRig board{"4:0x10196500"};
};

// The card writes a value two steps past the target and then the target itself, where the target
// is one step from the current value. The overshoot is target + 2 × (target − current): 1904 →
// 1905 gives 1907, 1904 → 1903 gives 1901, and 1906 → 1905 gives 1903, below the target because
// the step goes down.
TEST_F(MixerBoardTiming, OneStepIsTakenAsOvershootEchoWaitAndStepBack) {
  struct Case {
    std::uint32_t start;
    std::int32_t offset;
    std::uint32_t overshoot, final;
  };
  for (const Case c :
       {Case{1904, 1, 1907, 1905}, Case{1904, -1, 1901, 1903}, Case{1906, 1, 1903, 1905}}) {
    SCOPED_TRACE(testing::Message() << c.start << " offset " << c.offset);
    StartAt(c.start);
    ASSERT_TRUE(board.card.SetHorizontalTiming(c.offset));
    EXPECT_EQ(board.card.ValuesWritten(14, kHorizontalMask),
              (std::vector<std::uint32_t>{c.overshoot, c.final}));
    // The board echoed the overshoot before the card stepped back.
    EXPECT_EQ(board.Reg(18) & kHorizontalMask, c.overshoot);
    EXPECT_EQ(Horizontal(), c.final);
    EXPECT_EQ(Vertical(), 1123u);
  }
}

// From 1000 no target is one step away, so exactly one value is written. 1904 + 5000 clamps to the
// maximum 2192, 1904 − 5000 clamps to 0, and offset 10 gives 1914. The INT32 extremes check that
// adding the offset to the default clamps instead of wrapping.
TEST_F(MixerBoardTiming, OtherChangesAreWrittenDirectlyAndClamped) {
  struct Case {
    std::int32_t offset;
    std::uint32_t horizontal;
  };
  for (const Case c : {Case{5000, 2192}, Case{-5000, 0}, Case{0, 1904}, Case{10, 1914},
                       Case{INT32_MIN, 0}, Case{INT32_MAX, 2192}}) {
    SCOPED_TRACE(c.offset);
    StartAt(1000);
    ASSERT_TRUE(board.card.SetHorizontalTiming(c.offset));
    EXPECT_EQ(board.card.ValuesWritten(14, kHorizontalMask),
              std::vector<std::uint32_t>{c.horizontal});
    EXPECT_EQ(Horizontal(), c.horizontal);
    EXPECT_EQ(Vertical(), 1123u);
  }
}

// 1904 + 3 = 1907 is already in the register, so not even the overshoot is written.
TEST_F(MixerBoardTiming, TheValueAlreadyThereWritesNothing) {
  StartAt(1907);
  ASSERT_TRUE(board.card.SetHorizontalTiming(3));
  EXPECT_TRUE(board.card.ValuesWritten(14, kHorizontalMask).empty());
}

// Vertical offsets add to 1123 and clamp to 1–1124: +5 lands on 1124, −3 on 1120, −5000 on 1.
// Reading back gives the clamped value minus 1123, so an offset of 5 reads as 1.
TEST_F(MixerBoardTiming, VerticalOffsetsAreClampedAndKeepTheHorizontalHalf) {
  struct Case {
    std::int32_t offset;
    std::uint32_t vertical;
  };
  for (const Case c : {Case{1, 1124}, Case{5, 1124}, Case{-3, 1120}, Case{-5000, 1}}) {
    SCOPED_TRACE(c.offset);
    StartAt(1904);
    ASSERT_TRUE(board.card.SetVerticalTiming(c.offset));
    EXPECT_EQ(Vertical(), c.vertical);
    EXPECT_EQ(Horizontal(), 1904u);
    std::int32_t back = 0;
    ASSERT_TRUE(board.card.GetVerticalTiming(back));
    EXPECT_EQ(back, static_cast<std::int32_t>(c.vertical) - 1123);
  }
}

// The offset is the register value minus the default: 1910 − 1904 = 6.
TEST_F(MixerBoardTiming, OffsetsReadBackFromTheRegister) {
  StartAt(1910);
  std::int32_t offset = 0;
  ASSERT_TRUE(board.card.GetHorizontalTiming(offset));
  EXPECT_EQ(offset, 6);
  std::int32_t hDefault = 0, hMin = 0, hMax = 0, vDefault = 0, vMin = 0, vMax = 0;
  ASSERT_TRUE(board.card.GetTimingLimits(hDefault, hMin, hMax, vDefault, vMin, vMax));
  EXPECT_EQ(hDefault, 1904);
  EXPECT_EQ(hMax, 2192);
  EXPECT_EQ(vMax, 1124);
}

// The echo wait has a limit, so both writes still happen in order even though register 18 never
// shows the overshoot.
TEST_F(MixerBoardTiming, ABoardThatNeverEchoesDoesNotHoldTheCaller) {
  StartAt(1904);
  board.card.neverEchoes = true;
  ASSERT_TRUE(board.card.SetHorizontalTiming(1));
  // The wait polled register 18 more than once, gave up, and wrote the final value anyway.
  EXPECT_GT(board.card.echoReads, 1);
  EXPECT_EQ(board.card.ValuesWritten(14, kHorizontalMask),
            (std::vector<std::uint32_t>{1907, 1905}));
  EXPECT_EQ(Horizontal(), 1905u);
}

// A failed read of register 18 ends the wait without failing the set, and the final value still
// lands.
TEST_F(MixerBoardTiming, AFailingEchoRegisterEndsTheWait) {
  StartAt(1904);
  board.View().FailRegister(18);
  ASSERT_TRUE(board.card.SetHorizontalTiming(-1));
  board.View().FailRegister(std::nullopt);
  EXPECT_EQ(Horizontal(), 1903u);
}

// Format 22 has no timing row, so no limits or default exist. Set and get both refuse, and
// register 14 keeps its start value.
TEST_F(MixerBoardTiming, AFormatWithoutTimingRefusesEveryTimingOperation) {
  ASSERT_TRUE(board.card.SetVideoFormat(22, false));  // 720 lines at rate 5: no timing row
  StartAt(1904);
  std::int32_t offset = 0;
  EXPECT_FALSE(board.card.SetHorizontalTiming(1));
  EXPECT_FALSE(board.card.SetVerticalTiming(1));
  EXPECT_FALSE(board.card.GetHorizontalTiming(offset));
  EXPECT_TRUE(board.card.ValuesWritten(14, kHorizontalMask).empty());
  EXPECT_EQ(Horizontal(), 1904u);
}

// On this board an offset is subtracted from the format 33 defaults: 1592 − 5 = 1587 and 313 − 2 =
// 311. Reading back still gives the offset as +5.
TEST(Timing, BoardsWithoutMixerRegistersSubtractTheOffset) {
  CardOnRig board("2:0x10183400", 2);
  ASSERT_TRUE(board.Ready());
  ASSERT_TRUE(board.card.SetVideoFormat(33, false));
  EXPECT_EQ(board.Reg(14), 313u << 16 | 1592u);
  ASSERT_TRUE(board.card.SetHorizontalTiming(5));
  ASSERT_TRUE(board.card.SetVerticalTiming(2));
  EXPECT_EQ(board.Reg(14), 311u << 16 | 1587u);
  std::int32_t offset = 0;
  ASSERT_TRUE(board.card.GetHorizontalTiming(offset));
  EXPECT_EQ(offset, 5);
}

// 0x10224000 is the one ID for which BoardOvershootsTimingSteps answers no, so a one-step change
// is written alone, with no overshoot.
TEST(Timing, Board10224000TakesOneStepsDirectly) {
  CardOnRig board("4:0x10224000");
  ASSERT_TRUE(board.Ready());
  ASSERT_TRUE(board.card.SetVideoFormat(1, false));
  board.View().SetRegister(14, 1123u << 16 | 1904u);
  board.card.writes.clear();
  ASSERT_TRUE(board.card.SetHorizontalTiming(1));
  EXPECT_EQ(board.card.ValuesWritten(14, kHorizontalMask), std::vector<std::uint32_t>{1905});
  EXPECT_EQ(board.Reg(14) & kHorizontalMask, 1905u);
}

}  // namespace
