// Video formats written through the card and read back from the simulated board's own registers.
#include <gtest/gtest.h>

#include "card/video_format_table.h"
#include "card_on_rig.h"

namespace {

using orvik::test::CardOnRig;

// The five fields as the board holds them: register 0, register 267 bit 3, register 10260.
VideoFormatFields FieldsOnBoard(const CardOnRig& board) {
  // Decodes the register layout: standard in bits 7–9, geometry in bits 3–6, progressive in bit
  // 15. The rate code takes bits 0–2 plus bit 22 as its fourth bit, so bit 22 set with low bits 5
  // reads as rate 13.
  const std::uint32_t control = board.Reg(0);
  VideoFormatFields f;
  f.standard = (control >> 7) & 0x7;
  f.geometry = (control >> 3) & 0xF;
  f.rateCode = (control & 0x7) | ((control >> 22) & 1) << 3;
  f.progressive = (control >> 15) & 1;
  f.formatFlag = board.Reg(10260);
  // Bit 3 of register 267 turns geometry 0 into 16 and 10 into 17. Any other geometry becomes 99,
  // which no row holds, so such a mismatch fails the comparison.
  if ((board.Reg(267) & 0x8) != 0) f.geometry = f.geometry == 0 ? 16 : f.geometry == 10 ? 17 : 99;
  return f;
}

// Without extended geometries the board is not expected to hold geometries 16 and up, so those
// rows are skipped.
struct BoardCase {
  const char* rig;
  bool extendedGeometries;
};

// Lets gtest print the parameter as its rig string in failure messages.
void PrintTo(const BoardCase& c, std::ostream* os) { *os << c.rig; }

class EveryVideoFormat : public testing::TestWithParam<BoardCase> {};

// For each row the card writes the fields and reads back its own format number. This shows writing
// and decoding agree for every row the board can hold.
TEST_P(EveryVideoFormat, WritesTheTableFieldsAndReadsBackAsItself) {
  CardOnRig board(GetParam().rig);
  ASSERT_TRUE(board.Ready());
  for (const VideoFormatRow& row : VideoFormatRows()) {
    if (row.fields.geometry >= 16 && !GetParam().extendedGeometries) continue;
    SCOPED_TRACE(testing::Message() << "format " << row.format);
    ASSERT_TRUE(board.card.SetVideoFormat(row.format, false));
    EXPECT_EQ(FieldsOnBoard(board), row.fields);
    std::uint32_t back = 0;
    EXPECT_TRUE(board.card.GetVideoFormat(back));
    EXPECT_EQ(back, row.format);
  }
}

// 0x10322950 is the board that uses register 267 for geometries 16 and 17; 0x10196500 ignores that
// register.
INSTANTIATE_TEST_SUITE_P(Boards, EveryVideoFormat,
                         testing::Values(BoardCase{"4:0x10322950", true},
                                         BoardCase{"4:0x10196500", false}));

// Register 14 starts as junk so the test shows that both halves are replaced by the format 33
// defaults, 1440 and 623.
TEST(SetVideoFormat, Format33OnAType4BoardSetsTheSdTimingDefaults) {
  CardOnRig board("4:0x10196500");
  ASSERT_TRUE(board.Ready());
  board.View().SetRegister(14, 0x12345678);
  ASSERT_TRUE(board.card.SetVideoFormat(33, false));
  EXPECT_EQ(FieldsOnBoard(board), (VideoFormatFields{3, 3, 5, 0, 0}));
  EXPECT_EQ(board.Reg(14) & 0xFFFF, 1440u);
  EXPECT_EQ(board.Reg(14) >> 16, 623u);
}

// The offsets +10 and −3 set under format 1 carry over to format 33's defaults: 1440 + 10 = 1450
// and 623 − 3 = 620.
TEST(SetVideoFormat, KeepTimingCarriesTheOffsetsToTheNewFormat) {
  CardOnRig board("4:0x10196500");  // mixer registers: offsets add to the defaults
  ASSERT_TRUE(board.Ready());
  ASSERT_TRUE(board.card.SetVideoFormat(1, false));
  ASSERT_TRUE(board.card.SetHorizontalTiming(10));
  ASSERT_TRUE(board.card.SetVerticalTiming(-3));
  ASSERT_TRUE(board.card.SetVideoFormat(33, true));
  EXPECT_EQ(board.Reg(14) & 0xFFFF, 1450u);
  EXPECT_EQ(board.Reg(14) >> 16, 620u);
}

// These numbers have no row in the table, so each set fails before anything is written, and
// register 0 keeps format 2's value.
TEST(SetVideoFormat, RefusesANumberWithoutFieldsAndLeavesTheBoard) {
  CardOnRig board("4:0x10196500");
  ASSERT_TRUE(board.Ready());
  ASSERT_TRUE(board.card.SetVideoFormat(2, false));
  const std::uint32_t control = board.Reg(0);
  for (std::uint32_t f : {0u, 31u, 38u, 69u, 92u})
    EXPECT_FALSE(board.card.SetVideoFormat(f, false));
  EXPECT_EQ(board.Reg(0), control);
}

// The output starts at 77 to show that a failed decode clears it to 0 instead of leaving it
// untouched.
TEST(GetVideoFormat, FieldsFormingNoFormatAnswerZeroAndFalse) {
  CardOnRig board("4:0x10196500");
  ASSERT_TRUE(board.Ready());
  board.View().SetRegister(0, (1u << 7) | (1u << 3) | 3u);  // 720 lines at rate code 3
  std::uint32_t format = 77;
  EXPECT_FALSE(board.card.GetVideoFormat(format));
  EXPECT_EQ(format, 0u);
}

// Geometries 16 and 17 are written as 0 and 10 in register 0's geometry field with bit 3 of
// register 267 set. All other geometries clear that bit, and reading back combines the two.
TEST(FrameGeometry, ExtendedGeometriesGoThroughRegister267) {
  CardOnRig board("4:0x10322950");
  ASSERT_TRUE(board.Ready());
  struct Case {
    std::uint32_t geometry, field, bit;
  };
  for (const Case c :
       {Case{17, 10, 1}, Case{16, 0, 1}, Case{10, 10, 0}, Case{0, 0, 0}, Case{3, 3, 0}}) {
    SCOPED_TRACE(c.geometry);
    ASSERT_TRUE(board.card.SetFrameGeometry(c.geometry));
    EXPECT_EQ(board.Field(0, 0x78, 3), c.field);
    EXPECT_EQ(board.Field(267, 0x8, 3), c.bit);
    std::uint32_t back = 0;
    ASSERT_TRUE(board.card.GetFrameGeometry(back));
    EXPECT_EQ(back, c.geometry);
  }
}

// A preset bit in register 267 is neither read nor cleared here, so geometry 10 reads back as 10,
// not 17.
TEST(FrameGeometry, OtherBoardsIgnoreRegister267) {
  CardOnRig board("4:0x10196500");
  ASSERT_TRUE(board.Ready());
  board.View().SetRegister(267, 0x8);
  ASSERT_TRUE(board.card.SetFrameGeometry(10));
  std::uint32_t back = 0;
  ASSERT_TRUE(board.card.GetFrameGeometry(back));
  EXPECT_EQ(back, 10u);
  EXPECT_EQ(board.Reg(267), 0x8u);
}

// On this board the frame size under geometry 17 doubles when the second SetFrameBufferFormat
// argument goes from 1 to 2, and it drops back under geometry 16. The frame count stays 64
// throughout.
TEST(FrameGeometry, FrameSizeFollowsGeometryAndFormatWhereItVaries) {
  CardOnRig board("4:0x10322950");
  ASSERT_TRUE(board.Ready());
  ASSERT_TRUE(board.card.SetFrameBufferFormat(1, 1, true));
  ASSERT_TRUE(board.card.SetFrameBufferFormat(2, 1, true));
  ASSERT_TRUE(board.card.SetFrameGeometry(17));
  EXPECT_EQ(board.card.FrameBytes(), 4 * 0x800000u);
  EXPECT_EQ(board.card.FrameCount(), 64u);
  ASSERT_TRUE(board.card.SetFrameBufferFormat(1, 2, true));
  EXPECT_EQ(board.card.FrameBytes(), 8 * 0x800000u);
  EXPECT_EQ(board.card.FrameCount(), 64u);
  ASSERT_TRUE(board.card.SetFrameGeometry(16));
  EXPECT_EQ(board.card.FrameBytes(), 4 * 0x800000u);
}

// Both outputs start as true, so every case also shows they are written. Standard 6 fails and
// reports false for both. Only geometries 14 and 15 report tall.
TEST(GetEnableVANCData, FollowsStandardAndGeometry) {
  CardOnRig board("4:0x10196500");
  ASSERT_TRUE(board.Ready());
  struct Case {
    std::uint32_t standard, geometry;
    bool ok, enabled, tall;
  };
  const Case cases[] = {{2, 14, true, true, true},  {2, 6, true, true, false},
                        {2, 2, true, false, false}, {3, 15, true, true, true},
                        {1, 9, true, true, false},  {5, 12, true, true, false},
                        {0, 8, true, true, false},  {4, 13, true, true, false},
                        {0, 0, true, false, false}, {6, 8, false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.standard << "/" << c.geometry);
    board.View().SetRegister(0, c.standard << 7 | c.geometry << 3);
    bool enabled = true;
    bool tall = true;
    EXPECT_EQ(board.card.GetEnableVANCData(enabled, &tall), c.ok);
    EXPECT_EQ(enabled, c.enabled);
    EXPECT_EQ(tall, c.tall);
  }
}

// The cases show the layout: the rate sits in the low bits, with bit 28 adding 8. The scan sits in
// bits 4–6, with bit 30 adding 8, and bit 7 marks progressive. Input 2 uses the next byte and also
// needs both low bits of register 232. Input 3 is not decoded.
TEST(GetInputVideoFormat, DecodesTheInputStatusRegister) {
  CardOnRig board("4:0x10266400");  // reads register 232 too
  ASSERT_TRUE(board.Ready());
  struct Case {
    std::uint32_t status22, status232, input, format;
  };
  const Case cases[] = {
      {0x5 | 0x20, 0, 1, 33},              // scan 2 (625), rate 5
      {0x4 | 0x10, 0, 1, 32},              // scan 1 (525), rate 4
      {0x2 | 0x30, 0, 1, 4},               // scan 3 (720), rate 2
      {0x5 | 0x40, 0, 1, 1},               // scan 4, interlaced 1080 at rate 5
      {0x5 | 0x40 | 0x80, 0, 1, 10},       // progressive: 1080p
      {0x6 | 0x80000000u >> 1, 0, 1, 16},  // scan 8 (bit 30 + 0) interlaced rate 6, wide
      {0x5 | 0x10000000 | 0x10, 0, 1, 0},  // rate 13 on 525: none
      {(0x5 | 0x20) << 8, 0x3, 2, 33},     // input 2, both lock bits
      {(0x5 | 0x20) << 8, 0x1, 2, 0},      // input 2 without both lock bits: none
      {0x5 | 0x20, 0, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.status22 << " input " << c.input);
    board.View().SetRegister(22, c.status22);
    board.View().SetRegister(232, c.status232);
    EXPECT_EQ(board.card.GetInputVideoFormat(c.input, 0), c.format);
  }
}

// Format 64 (1556 lines) ranks above 1 (1080). Format 40 has no line count, so it ranks below.
TEST(FormatLines, CompareAndCountThroughTheCard) {
  CardOnRig board("4:0x10196500");
  ASSERT_TRUE(board.Ready());
  EXPECT_EQ(board.card.GetFormatLines(33), 625u);
  EXPECT_EQ(board.card.CompareFormatLines(33, 32), 1);
  EXPECT_EQ(board.card.CompareFormatLines(64, 1), 1);
  EXPECT_EQ(board.card.CompareFormatLines(40, 1), -1);
}

}  // namespace
