// The single register fields, each seen in the simulated board's register.
#include <gtest/gtest.h>

#include <functional>

#include "card_on_rig.h"

namespace {

using orvik::test::CardOnRig;
using orvik::test::RecordingCard;

// Checks the card's single-field setters and getters, one register field at a time, on a simulated
// board. Each FieldCase pairs a setter call with the register, mask and shift it must change and
// the value to write; the parameterised test presets a known pattern, calls the setter, and checks
// both the field and every bit around it. The remaining tests cover channel numbers the card
// refuses, reads and read failures, the register 128 selector and its settling step, output select
// 3, audio system mode, the ordered pair of driver registers, and a board that reports ID zero.
// RecordingCard records its writes, so the refusal test can prove that nothing was written.
struct FieldCase {
  const char* name;
  std::function<bool(RecordingCard&, std::uint32_t)> set;
  std::uint32_t reg, mask, shift, value;
};

class SingleFields : public testing::TestWithParam<FieldCase> {};

TEST_P(SingleFields, WriteOnlyTheirBits) {
  const FieldCase& c = GetParam();
  CardOnRig board("4:0x10196500");
  ASSERT_TRUE(board.Ready());
  // The alternating pattern sets half the bits, so a zero value can show a bit being cleared; bit
  // 27 of 0x5A5A5A5A is set, for example, and GlobalBit27 must clear it.
  const std::uint32_t before = 0x5A5A5A5A;
  board.View().SetRegister(c.reg, before);
  ASSERT_TRUE(c.set(board.card, c.value));
  // The field must read back the written value.
  EXPECT_EQ((board.Reg(c.reg) & c.mask) >> c.shift, c.value);
  // Bits outside the mask must keep the preset pattern; for whole-register cases the mask is all
  // ones, so only the first check matters.
  EXPECT_EQ(board.Reg(c.reg) & ~c.mask, before & ~c.mask);
}

using C = RecordingCard;
// Channel setters map channels 1, 2, 9 and 10 to their own bits or registers: SetChannelBit28Or29
// uses bits 28 and 29 of register 0 for channels 1 and 2 and of register 267 for 9 and 10, and
// SetChannelRegister68Bit uses register 68 bit 16 for channel 1, then register 69 bits 16, 30 and
// 31 for channels 2, 9 and 10. The audio setters take the value first and the system second, and
// the last lambda names each case after its name field.
INSTANTIATE_TEST_SUITE_P(
    Fields, SingleFields,
    testing::Values(
        FieldCase{"Reg128Bits0to4", [](C& c, std::uint32_t v) { return c.SetReg128Bits0to4(v); },
                  128, 0x1F, 0, 0x15},
        FieldCase{"Reg128Bits8to9", [](C& c, std::uint32_t v) { return c.SetReg128Bits8to9(v); },
                  128, 0x300, 8, 2},
        FieldCase{"Reg129Bits4to5", [](C& c, std::uint32_t v) { return c.SetReg129Bits4to5(v); },
                  129, 0x30, 4, 3},
        FieldCase{"Reg130Bits4to5", [](C& c, std::uint32_t v) { return c.SetReg130Bits4to5(v); },
                  130, 0x30, 4, 1},
        FieldCase{"Reg131Bits4to5", [](C& c, std::uint32_t v) { return c.SetReg131Bits4to5(v); },
                  131, 0x30, 4, 2},
        FieldCase{"Reg131Bits8to10", [](C& c, std::uint32_t v) { return c.SetReg131Bits8to10(v); },
                  131, 0x700, 8, 5},
        FieldCase{"Reg131Bits20to22",
                  [](C& c, std::uint32_t v) { return c.SetReg131Bits20to22(v); }, 131, 0x700000, 20,
                  6},
        FieldCase{"Reg125Bit29", [](C& c, std::uint32_t v) { return c.SetReg125Bit29(v); }, 125,
                  0x20000000, 29, 0},
        FieldCase{"Reg125Bit8", [](C& c, std::uint32_t v) { return c.SetReg125Bit8(v); }, 125,
                  0x100, 8, 1},
        FieldCase{"Reg125Bit14", [](C& c, std::uint32_t v) { return c.SetReg125Bit14(v); }, 125,
                  0x4000, 14, 0},
        FieldCase{"Reg82Bits0to4", [](C& c, std::uint32_t v) { return c.SetReg82Bits0to4(v); }, 82,
                  0x1F, 0, 0x11},
        FieldCase{"GlobalBit27", [](C& c, std::uint32_t v) { return c.SetGlobalBit27(v); }, 0,
                  0x8000000, 27, 0},
        FieldCase{"GlobalBits20to21",
                  [](C& c, std::uint32_t v) { return c.SetGlobalBits20to21(v); }, 0, 0x300000, 20,
                  2},
        FieldCase{"Register68Bits17to18",
                  [](C& c, std::uint32_t v) { return c.SetRegister68Or69Bits17to18(1, v); }, 68,
                  0x60000, 17, 3},
        FieldCase{"Register69Bits17to18",
                  [](C& c, std::uint32_t v) { return c.SetRegister68Or69Bits17to18(2, v); }, 69,
                  0x60000, 17, 1},
        FieldCase{"ChannelBit28Or29_1",
                  [](C& c, std::uint32_t v) { return c.SetChannelBit28Or29(1, v); }, 0, 0x10000000,
                  28, 0},
        FieldCase{"ChannelBit28Or29_2",
                  [](C& c, std::uint32_t v) { return c.SetChannelBit28Or29(2, v); }, 0, 0x20000000,
                  29, 1},
        FieldCase{"ChannelBit28Or29_9",
                  [](C& c, std::uint32_t v) { return c.SetChannelBit28Or29(9, v); }, 267,
                  0x10000000, 28, 0},
        FieldCase{"ChannelBit28Or29_10",
                  [](C& c, std::uint32_t v) { return c.SetChannelBit28Or29(10, v); }, 267,
                  0x20000000, 29, 1},
        FieldCase{"ChannelRegister68Bit_1",
                  [](C& c, std::uint32_t v) { return c.SetChannelRegister68Bit(1, v); }, 68,
                  0x10000, 16, 0},
        FieldCase{"ChannelRegister68Bit_2",
                  [](C& c, std::uint32_t v) { return c.SetChannelRegister68Bit(2, v); }, 69,
                  0x10000, 16, 0},
        FieldCase{"ChannelRegister68Bit_9",
                  [](C& c, std::uint32_t v) { return c.SetChannelRegister68Bit(9, v); }, 69,
                  0x40000000, 30, 0},
        FieldCase{"ChannelRegister68Bit_10",
                  [](C& c, std::uint32_t v) { return c.SetChannelRegister68Bit(10, v); }, 69,
                  0x80000000, 31, 1},
        FieldCase{"ChannelTopByte_1",
                  [](C& c, std::uint32_t v) { return c.SetChannelTopByte(1, v); }, 29, 0xFF000000,
                  24, 0x81},
        FieldCase{"ChannelTopByte_2",
                  [](C& c, std::uint32_t v) { return c.SetChannelTopByte(2, v); }, 64, 0xFF000000,
                  24, 0x12},
        FieldCase{"ChannelTopByte_9",
                  [](C& c, std::uint32_t v) { return c.SetChannelTopByte(9, v); }, 268, 0xFF000000,
                  24, 0x34},
        FieldCase{"ChannelTopByte_10",
                  [](C& c, std::uint32_t v) { return c.SetChannelTopByte(10, v); }, 273, 0xFF000000,
                  24, 0x56},
        FieldCase{"ChannelBit30_1", [](C& c, std::uint32_t v) { return c.SetChannelBit30(1, v); },
                  142, 0x40000000, 30, 0},
        FieldCase{"ChannelBit30_2", [](C& c, std::uint32_t v) { return c.SetChannelBit30(2, v); },
                  147, 0x40000000, 30, 0},
        FieldCase{"ChannelBit30_9", [](C& c, std::uint32_t v) { return c.SetChannelBit30(9, v); },
                  291, 0x40000000, 30, 0},
        FieldCase{"ChannelBit30_10", [](C& c, std::uint32_t v) { return c.SetChannelBit30(10, v); },
                  296, 0x40000000, 30, 0},
        FieldCase{"AudioBit18_1", [](C& c, std::uint32_t v) { return c.SetAudioSystemBit18(v, 1); },
                  24, 0x40000, 18, 0},
        FieldCase{"AudioBit31_2", [](C& c, std::uint32_t v) { return c.SetAudioSystemBit31(v, 2); },
                  240, 0x80000000, 31, 1},
        FieldCase{"AudioBits29to30_9",
                  [](C& c, std::uint32_t v) { return c.SetAudioSystemBits29to30(v, 9); }, 278,
                  0x60000000, 29, 3},
        FieldCase{"AudioSource_10", [](C& c, std::uint32_t v) { return c.SetAudioSource(v, 10); },
                  281, 0xFFFFFFFF, 0, 0x1234},
        FieldCase{"AudioSource_other", [](C& c, std::uint32_t v) { return c.SetAudioSource(v, 5); },
                  25, 0xFFFFFFFF, 0, 7},
        FieldCase{"Register9", [](C& c, std::uint32_t v) { return c.SetRegister9(v); }, 9,
                  0xFFFFFFFF, 0, 0xDEADBEEF},
        FieldCase{"Register10", [](C& c, std::uint32_t v) { return c.SetRegister10(v); }, 10,
                  0xFFFFFFFF, 0, 3},
        FieldCase{"Register11", [](C& c, std::uint32_t v) { return c.SetRegister11(v); }, 11,
                  0xFFFFFFFF, 0, 4},
        FieldCase{"Register14", [](C& c, std::uint32_t v) { return c.SetRegister14(v); }, 14,
                  0xFFFFFFFF, 0, 0x08001000},
        FieldCase{"Driver10270", [](C& c, std::uint32_t v) { return c.SetDriverRegister10270(v); },
                  10270, 0xFFFFFFFF, 0, 99},
        FieldCase{"Driver10186", [](C& c, std::uint32_t v) { return c.SetDriverRegister10186(v); },
                  10186, 0xFFFFFFFF, 0, 77}),
    [](const testing::TestParamInfo<FieldCase>& param) { return std::string(param.param.name); });

// Unlike the frame and format methods, which put channel 3 on channel 1, these setters refuse
// channels 3, 0, 11 and 4, and no write is recorded.
TEST(SingleFields, ChannelFieldsRefuseAChannelTheCardDoesNotHave) {
  CardOnRig board("4:0x10196500");
  ASSERT_TRUE(board.Ready());
  board.card.writes.clear();
  EXPECT_FALSE(board.card.SetChannelBit28Or29(3, 1));
  EXPECT_FALSE(board.card.SetChannelRegister68Bit(0, 1));
  EXPECT_FALSE(board.card.SetChannelTopByte(11, 1));
  EXPECT_FALSE(board.card.SetChannelBit30(4, 1));
  EXPECT_TRUE(board.card.writes.empty());
}

TEST(SingleFields, ReadsComeFromTheBoard) {
  CardOnRig board("4:0x10196500");
  ASSERT_TRUE(board.Ready());
  // 0x800 sets bit 11 only, so bit 11 reads 1 and bit 10 reads 0.
  board.View().SetRegister(126, 0x800);
  std::uint32_t value = 9;
  ASSERT_TRUE(board.card.GetReg126Bit11(value));
  EXPECT_EQ(value, 1u);
  ASSERT_TRUE(board.card.GetReg126Bit10(value));
  EXPECT_EQ(value, 0u);
  board.View().SetRegister(232, 0xABCD);
  ASSERT_TRUE(board.card.GetRegister232(value));
  EXPECT_EQ(value, 0xABCDu);
  board.View().SetRegister(22, 0x77);
  ASSERT_TRUE(board.card.GetRegister22(value));
  EXPECT_EQ(value, 0x77u);
  // A failing register read returns false and leaves the output value as it was; the failure is
  // switched off again at the end.
  board.View().FailRegister(9);
  value = 5;
  EXPECT_FALSE(board.card.GetRegister9(value));
  EXPECT_EQ(value, 5u);
  board.View().FailRegister(std::nullopt);
}

TEST(Register128, SelectorWritesBothFields) {
  CardOnRig board("4:0x10196500");
  ASSERT_TRUE(board.Ready());
  struct Case {
    std::uint32_t selector, high, low;
  };
  // Each selector from 0 to 14 writes one pair of values into register 128: bits 21-24 and bits
  // 13-15. For example selector 6 gives 12 and 3, while 15 is past the table and refused.
  const Case cases[] = {{0, 12, 2},  {1, 8, 2},   {2, 9, 2},  {3, 10, 2}, {4, 1, 2},
                        {5, 2, 2},   {6, 12, 3},  {7, 8, 3},  {8, 0, 3},  {9, 12, 0},
                        {10, 12, 0}, {11, 12, 1}, {12, 8, 0}, {13, 8, 0}, {14, 8, 1}};
  for (const Case& c : cases) {
    ASSERT_TRUE(board.card.SetReg128Selector(c.selector));
    EXPECT_EQ(board.Field(128, 0x1E00000, 21), c.high) << c.selector;
    EXPECT_EQ(board.Field(128, 0xE000, 13), c.low) << c.selector;
  }
  EXPECT_FALSE(board.card.SetReg128Selector(15));
}

TEST(Register128, WaitingBoardsSettleThenTellTheDriver) {
  for (const char* rig : {"2:0x10183400", "4:0x10196500"}) {
    // Type-2 rigs take the settling path; the type-4 rig serves as the contrast.
    const bool waits = rig[0] == '2';
    CardOnRig board(rig, waits ? 2 : 4);
    ASSERT_TRUE(board.Ready());
    // 0xDEAD is preset so the check can tell whether the card wrote register 10053.
    board.View().SetRegister(10053, 0xDEAD);
    ASSERT_TRUE(board.card.SetReg128Bits16to20(0x13));
    EXPECT_EQ(board.Field(128, 0x1F0000, 16), 0x13u);
    // Only the waiting board writes 0 into register 10053 after setting the field.
    EXPECT_EQ(board.Reg(10053), waits ? 0u : 0xDEADu) << rig;
  }
}

TEST(OutputSelect3, LowValuesGoToRegister0AndHighOnesToRegister68) {
  CardOnRig board("4:0x10196500");
  ASSERT_TRUE(board.Ready());
  // 6 sets bit 29 of register 68 and writes 2 into its bits 30-31.
  ASSERT_TRUE(board.card.SetOutputSelect3(6));
  EXPECT_EQ(board.Field(68, 0x20000000, 29), 1u);
  EXPECT_EQ(board.Field(68, 0xC0000000, 30), 2u);
  // 3 clears bit 29 of register 68 and writes 3 into bits 30-31 of register 0; 8 is refused.
  ASSERT_TRUE(board.card.SetOutputSelect3(3));
  EXPECT_EQ(board.Field(68, 0x20000000, 29), 0u);
  EXPECT_EQ(board.Field(0, 0xC0000000, 30), 3u);
  EXPECT_FALSE(board.card.SetOutputSelect3(8));
}

TEST(AudioSystemMode, KindsSetBits20And16) {
  CardOnRig board("4:0x10196500");
  ASSERT_TRUE(board.Ready());
  // Bit 20 is preset so that kind 8 can be seen clearing it.
  board.View().SetRegister(240, 0x100000);
  // Kind 8 sets bit 16 and clears bit 20, kind 6 clears both, kind 16 sets bit 20, and kind 7 is
  // refused.
  ASSERT_TRUE(board.card.SetAudioSystemMode(8, 2));
  EXPECT_EQ(board.Reg(240) & 0x110000, 0x10000u);
  ASSERT_TRUE(board.card.SetAudioSystemMode(6, 2));
  EXPECT_EQ(board.Reg(240) & 0x110000, 0u);
  ASSERT_TRUE(board.card.SetAudioSystemMode(16, 2));
  EXPECT_EQ(board.Reg(240) & 0x100000, 0x100000u);
  EXPECT_FALSE(board.card.SetAudioSystemMode(7, 2));
}

TEST(DriverRegisters, Register10184FollowsASuccessfulRegister10185) {
  CardOnRig board("4:0x10196500");
  ASSERT_TRUE(board.Ready());
  ASSERT_TRUE(board.card.SetDriverRegisters10185And10184(0x4675736E, 7));
  EXPECT_EQ(board.Reg(10185), 0x4675736Eu);
  EXPECT_EQ(board.Reg(10184), 7u);
  // When the write to 10185 fails, 10184 is not written, so it keeps 7 from the earlier call.
  board.View().FailRegister(10185);
  EXPECT_FALSE(board.card.SetDriverRegisters10185And10184(1, 8));
  board.View().FailRegister(std::nullopt);
  EXPECT_EQ(board.Reg(10184), 7u);
}

TEST(GlobalBits20to21, RefusedOnABoardReportingIDZero) {
  CardOnRig board("4:0x00000000");
  ASSERT_TRUE(board.Ready());
  // A board ID of zero makes the setter fail without touching bits 20-21 of register 0.
  EXPECT_FALSE(board.card.SetGlobalBits20to21(1));
  EXPECT_EQ(board.Field(0, 0x300000, 20), 0u);
}

}  // namespace
