// Converter modes and bit-file choice, seen in the simulated board's register 131 and its loaded
// bit-file.
#include <gtest/gtest.h>

#include "card/converter_modes.h"
#include "card_on_rig.h"

namespace {

using orvik::test::CardOnRig;

// Drives the recording card on a simulated rig through converter modes and bit-file choice, then
// checks register 131's fields, the loaded bit-file and the recorded switch list. Each test builds
// a CardOnRig from a rig string naming a type and board ID, asserts Ready, acts through
// board.card, and inspects or presets the board through View, Reg and Field. The converter-mode
// test is parameterised over boards whose ID decides which bit-file column applies; the other
// tests use single boards to cover format-driven bit-file choice, pinning, reading a mode back
// from register 131, and the reference source. Clearing board.card.switches before an action is
// what lets a test count the switches that action made.
struct ConverterBoard {
  const char* rig;
  std::uint32_t boardID;
};

class ConverterModes : public testing::TestWithParam<ConverterBoard> {};

TEST_P(ConverterModes, EveryModeSetsRegister131AndLoadsItsBitfile) {
  CardOnRig board(GetParam().rig);
  ASSERT_TRUE(board.Ready());
  const std::uint32_t id = GetParam().boardID;
  // Walks every row of the converter-mode table; the dereference relies on each mode below
  // kConverterModeCount having a row.
  for (std::uint32_t mode = 0; mode < kConverterModeCount; ++mode) {
    SCOPED_TRACE(testing::Message() << "mode " << mode);
    const ConverterModeRow row = *ConverterMode(mode);
    // Saved so the test can tell whether a bit-file switch happened and whether the loaded
    // bit-file was left alone.
    const std::uint32_t loadedBefore = board.View().LoadedBitfile();
    board.card.switches.clear();
    const bool answered = board.card.SetConverterMode(mode);
    // The four fields of register 131: bits 0-2, bits 12-14, bit 6 and bit 15.
    EXPECT_EQ(board.Field(131, 0x7, 0), row.selectionA);
    EXPECT_EQ(board.Field(131, 0x7000, 12), row.selectionB);
    EXPECT_EQ(board.Field(131, 0x40, 6), row.flagA);
    EXPECT_EQ(board.Field(131, 0x8000, 15), row.flagB);

    // Zero means no bit-file to load. Board 0x10184500 matches none of the branches, so for it the
    // loaded bit-file must never change.
    std::uint32_t wanted = 0;
    if (id == 0x10174700) wanted = row.bitfileOf10174700;
    if (id == 0x10196500) wanted = row.bitfileOf10196500;
    // 0x10224000 has no column of its own; its bit-file is derived from the 0x10196500 column.
    if (id == 0x10224000) wanted = BitfileOf10224000(row.bitfileOf10196500);
    // SetConverterMode fails only on 0x10174700 when the row gives no bit-file for that board;
    // every other board succeeds even without a bit-file.
    EXPECT_EQ(answered, !(id == 0x10174700 && wanted == 0));
    if (wanted != 0) {
      EXPECT_EQ(board.View().LoadedBitfile(), wanted);
      // Already loaded: no switch.
      EXPECT_EQ(board.card.switches.empty(), wanted == loadedBefore);
    } else {
      EXPECT_EQ(board.View().LoadedBitfile(), loadedBefore);
    }
    if (id == 0x10224000 && !board.card.switches.empty()) {
      EXPECT_EQ(board.card.switches.back().first, 0x10196500u);  // its register count
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Boards, ConverterModes,
                         testing::Values(ConverterBoard{"4:0x10196500", 0x10196500},
                                         ConverterBoard{"4:0x10174700", 0x10174700},
                                         ConverterBoard{"4:0x10224000", 0x10224000},
                                         ConverterBoard{"4:0x10184500", 0x10184500}));

// Preloads bit-file 9 so that mode 5 has to switch to 10; a second call with the same mode must
// add no switch.
TEST(ConverterMode, Mode5SwitchesFrom9To10OnlyOnce) {
  CardOnRig board("4:0x10196500");
  ASSERT_TRUE(board.Ready());
  ASSERT_TRUE(board.card.SwitchBitfile(0x10196500, 9));
  board.card.switches.clear();
  ASSERT_TRUE(board.card.SetConverterMode(5));
  EXPECT_EQ(board.View().LoadedBitfile(), 10u);
  ASSERT_TRUE(board.card.SetConverterMode(5));
  EXPECT_EQ(board.card.switches.size(), 1u);
  // Mode 30 is refused when set, although reading register 131 back can yield 30.
  EXPECT_FALSE(board.card.SetConverterMode(30));
}

// The mode is decoded from the two selection fields of register 131, bits 0-2 and bits 12-14. For
// example 0x2002 gives 2 and 2, which reads as mode 23, while 0x2004 gives 4 and 2, which matches
// no mode.
TEST(ConverterMode, ReadsBackFromTheSelections) {
  CardOnRig board("4:0x10196500");
  ASSERT_TRUE(board.Ready());
  struct Case {
    std::uint32_t reg131;
    bool ok;
    std::uint32_t mode;
  };
  for (const Case c : {Case{0x2002, true, 23}, Case{0x0000, true, 30}, Case{0x1003, true, 7},
                       Case{0x3001, true, 3}, Case{0x2004, false, 0}}) {
    board.View().SetRegister(131, c.reg131);
    // Preset to 99 so that a mode the call did not write would show.
    std::uint32_t mode = 99;
    EXPECT_EQ(board.card.GetConverterMode(mode), c.ok) << std::hex << c.reg131;
    if (c.ok) {
      EXPECT_EQ(mode, c.mode) << std::hex << c.reg131;
    }
  }
}

TEST(BitfileForFormat, SdAndHdTakeTheirOwnBitfileOn10182800) {
  CardOnRig board("4:0x10182800");
  ASSERT_TRUE(board.Ready());
  ASSERT_TRUE(board.card.SetVideoFormat(33, false));
  // After format 33, format 1 needs bit-file 2, while formats 32 and 0 need no switch and yield 0.
  EXPECT_EQ(board.card.BitfileForFormat(0x10182800, 1), 2u);
  EXPECT_EQ(board.card.BitfileForFormat(0x10182800, 32), 0u);
  EXPECT_EQ(board.card.BitfileForFormat(0x10182800, 0), 0u);
  ASSERT_TRUE(board.card.SwitchBitfileForFormat(1));
  EXPECT_EQ(board.View().LoadedBitfile(), 2u);
  // Already loaded: nothing to do.
  EXPECT_EQ(board.card.BitfileForFormat(0x10182800, 1), 0u);
  // False here means there was nothing to switch, not that a switch failed.
  EXPECT_FALSE(board.card.SwitchBitfileForFormat(1));
}

TEST(BitfileForFormat, PinnedBitfileNeverSwitches) {
  CardOnRig board("4:0x10182800");
  ASSERT_TRUE(board.Ready());
  ASSERT_TRUE(board.card.SetVideoFormat(33, false));
  // Bit 30 of driver register 10100 pins the loaded bit-file, so the choice returns 0 and
  // SetVideoFormat leaves the bit-file in place.
  board.View().SetRegister(10100, 0x40000000);
  const std::uint32_t loaded = board.View().LoadedBitfile();
  EXPECT_EQ(board.card.BitfileForFormat(0x10182800, 1), 0u);
  EXPECT_FALSE(board.card.SwitchBitfileForFormat(1));
  // Setting an HD format goes through the same choice: the bit-file stays.
  ASSERT_TRUE(board.card.SetVideoFormat(1, false));
  EXPECT_EQ(board.View().LoadedBitfile(), loaded);
}

TEST(BitfileForFormat, Board10184500ChoosesByFormatAndChannel1Format) {
  CardOnRig board("4:0x10184500");
  ASSERT_TRUE(board.Ready());
  ASSERT_TRUE(board.card.SetVideoFormat(1, false));
  // With format 1 set, format 33 needs bit-file 5.
  EXPECT_EQ(board.card.BitfileForFormat(0x10184500, 33), 5u);
  board.View().SetRegister(0, 3u << 7 | 3u << 3 | 5u);  // format 33 without a switch
  board.View().SetRegister(10260, 0);
  // Once register 0 and register 10260 say format 33, format 1 needs bit-file 6.
  EXPECT_EQ(board.card.BitfileForFormat(0x10184500, 1), 6u);
  ASSERT_TRUE(board.card.SetFrameBufferFormat(1, 10, true));
  // A channel 1 frame-buffer format of 10 changes the choice for format 1 to bit-file 13.
  EXPECT_EQ(board.card.BitfileForFormat(0x10184500, 1), 13u);
  EXPECT_EQ(board.card.BitfileForFormat(0x10196500, 1), 0u);  // other boards need none
}

TEST(ReferenceSource, ThroughTheDriverOrRegister0) {
  CardOnRig board("4:0x10184500");
  ASSERT_TRUE(board.Ready());
  struct Case {
    std::uint32_t source, driverValue;
  };
  // With the second argument true the source goes to driver register 10120, translated: 0 becomes
  // 1, 3 becomes 0, and both 1 and 5 become 2.
  for (const Case c : {Case{0, 1}, Case{3, 0}, Case{1, 2}, Case{5, 2}}) {
    ASSERT_TRUE(board.card.SetReferenceSource(c.source, true));
    EXPECT_EQ(board.Reg(10120), c.driverValue) << c.source;
  }
  // With the second argument false the source goes into bits 10-12 of register 0 unchanged, for
  // example 4.
  ASSERT_TRUE(board.card.SetReferenceSource(4, false));
  EXPECT_EQ(board.Field(0, 0x1C00, 10), 4u);
  // With bit 15 of register 1 set, source 2 is written as 1; with it clear, as 2.
  board.View().SetRegister(1, 0x8000);
  ASSERT_TRUE(board.card.SetReferenceSource(2, false));
  EXPECT_EQ(board.Field(0, 0x1C00, 10), 1u);
  board.View().SetRegister(1, 0);
  ASSERT_TRUE(board.card.SetReferenceSource(2, false));
  EXPECT_EQ(board.Field(0, 0x1C00, 10), 2u);
}

}  // namespace
