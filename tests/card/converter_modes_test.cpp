/*
 * Checks the converter mode table: ConverterMode gives each mode's row of two selections, two
 * flags and a bitfile for each of two boards, or nothing past the last mode;
 * ConverterModeFromSelections maps a selection pair back to a mode; BitfileOf10224000 renumbers
 * bitfiles. The round-trip case ties the two lookups together, so the table and the reverse map
 * must change as one.
 */
#include "card/converter_modes.h"

#include <gtest/gtest.h>

namespace {

TEST(ConverterMode, RowsCarrySelectionsFlagsAndBitfiles) {
  struct Case {
    std::uint32_t mode;
    ConverterModeRow row;
  };
  // Spot rows: 12 and 15 share one row, and mode 29 has both bitfile numbers 0.
  const Case cases[] = {
      {0, {0, 2, 0, 0, 3, 9}},   {3, {1, 3, 0, 0, 3, 9}},   {5, {2, 1, 0, 0, 4, 10}},
      {7, {3, 1, 0, 0, 4, 10}},  {8, {1, 0, 0, 0, 0, 12}},  {12, {0, 2, 1, 0, 0, 9}},
      {15, {0, 2, 1, 0, 0, 9}},  {16, {0, 2, 0, 0, 0, 9}},  {19, {0, 1, 0, 0, 0, 11}},
      {21, {1, 0, 0, 0, 0, 12}}, {22, {2, 0, 0, 0, 4, 10}}, {25, {2, 2, 0, 1, 3, 9}},
      {26, {3, 3, 0, 1, 3, 9}},  {29, {0, 0, 0, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    const auto row = ConverterMode(c.mode);
    ASSERT_TRUE(row) << c.mode;
    EXPECT_EQ(row->selectionA, c.row.selectionA) << c.mode;
    EXPECT_EQ(row->selectionB, c.row.selectionB) << c.mode;
    EXPECT_EQ(row->flagA, c.row.flagA) << c.mode;
    EXPECT_EQ(row->flagB, c.row.flagB) << c.mode;
    EXPECT_EQ(row->bitfileOf10174700, c.row.bitfileOf10174700) << c.mode;
    EXPECT_EQ(row->bitfileOf10196500, c.row.bitfileOf10196500) << c.mode;
  }
  // Out-of-range modes give an empty result, up to the largest uint32 value.
  EXPECT_FALSE(ConverterMode(30));
  EXPECT_FALSE(ConverterMode(0xFFFFFFFF));
}

TEST(ConverterMode, FieldsFitTheirBits) {
  for (std::uint32_t m = 0; m < kConverterModeCount; ++m) {
    const auto row = ConverterMode(m);
    ASSERT_TRUE(row);
    // Shifting a selection into place and clearing its mask bits must leave 0, so every selection
    // fits its register field.
    EXPECT_EQ((row->selectionA << kConverterSelectionA.shift) & ~kConverterSelectionA.mask, 0u);
    EXPECT_EQ((row->selectionB << kConverterSelectionB.shift) & ~kConverterSelectionB.mask, 0u);
    EXPECT_LE(row->flagA, 1u);
    EXPECT_LE(row->flagB, 1u);
  }
}

TEST(BitfileOf10224000, RenumbersTheConverterBitfiles) {
  // 9 to 12 become 17 to 20; other values, such as 0, 8 and 13, pass through unchanged.
  EXPECT_EQ(BitfileOf10224000(9), 17u);
  EXPECT_EQ(BitfileOf10224000(10), 18u);
  EXPECT_EQ(BitfileOf10224000(11), 19u);
  EXPECT_EQ(BitfileOf10224000(12), 20u);
  EXPECT_EQ(BitfileOf10224000(0), 0u);
  EXPECT_EQ(BitfileOf10224000(8), 8u);
  EXPECT_EQ(BitfileOf10224000(13), 13u);
}

TEST(ConverterModeFromSelections, ReadsTheModesThatTheSelectionsName) {
  struct Case {
    std::uint32_t a, b, mode;
  };
  // Pairs with no mode give 30, as does a second selection of 7, while a first selection of 4 or 7
  // gives an empty result.
  const Case cases[] = {{0, 2, 0},  {0, 3, 1},  {1, 2, 2},  {1, 3, 3},  {2, 0, 4},  {2, 1, 5},
                        {2, 2, 23}, {3, 0, 6},  {3, 1, 7},  {3, 3, 24}, {0, 0, 30}, {0, 1, 30},
                        {1, 0, 30}, {2, 3, 30}, {3, 2, 30}, {1, 7, 30}};
  for (const Case& c : cases)
    EXPECT_EQ(ConverterModeFromSelections(c.a, c.b), c.mode) << c.a << "," << c.b;
  EXPECT_FALSE(ConverterModeFromSelections(4, 2));
  EXPECT_FALSE(ConverterModeFromSelections(7, 0));
}

TEST(ConverterModeFromSelections, EveryModeWithADistinctPairReadsBack) {
  // Modes sharing a pair (4 and 22, 8-10 and 21, ...) read back as the lowest of them.
  for (std::uint32_t m = 0; m < kConverterModeCount; ++m) {
    const auto row = ConverterMode(m);
    const auto back = ConverterModeFromSelections(row->selectionA, row->selectionB);
    ASSERT_TRUE(back);
    // A mode whose own pair reads back as no mode is skipped; mode 8, with pair (1, 0), is one,
    // since the table above maps (1, 0) to 30.
    if (*back == kNoConverterMode) continue;
    const auto backRow = ConverterMode(*back);
    EXPECT_EQ(backRow->selectionA, row->selectionA) << m;
    EXPECT_EQ(backRow->selectionB, row->selectionB) << m;
    EXPECT_LE(*back, m);
  }
}

}  // namespace
