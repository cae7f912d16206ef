// Keyer, video limit, RGB level and timing: the choices stored in the record and the registers
// the card sees, read back through the simulated board.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "boardsettings/catalogue.h"
#include "settings_test_board.h"

namespace {

// Masks first, then shifts; Field(0x200000, 0x300000, 20) gives 2.
std::uint32_t Field(std::uint32_t value, std::uint32_t mask, std::uint32_t shift) {
  return (value & mask) >> shift;
}

TEST(KeySettings, KeyerBoardWritesModeAndSourceIntoRegister9) {
  SettingsTestBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  auto view = board.View();
  ASSERT_TRUE(view);
  // Presetting the low byte lets the test prove that SetKeyMode and SetKeySource change only their
  // own bits of register 9.
  view->SetRegister(9, 0x000000FF);
  EXPECT_TRUE(board.card.SetKeyMode(2));
  EXPECT_TRUE(board.card.SetKeySource(1));
  // The key mode takes bits 20 and 21 and the key source bits 22 and 23.
  EXPECT_EQ(Field(view->Register(9), 0x300000, 20), 2u);
  EXPECT_EQ(Field(view->Register(9), 0xC00000, 22), 1u);
  EXPECT_EQ(view->Register(9) & 0xFF, 0xFFu);  // the rest of the register is kept
  // The record's indices follow the calls, while the texts keep their default values.
  auto record = board.Settings();
  EXPECT_EQ(Copy(record->keyModeIndex), 2u);
  EXPECT_EQ(Copy(record->keySourceIndex), 1u);
  // The texts stay what the default put there.
  EXPECT_EQ(TextOf(record->keyMode.text), "Pre-Mult Alpha");
}

TEST(KeySettings, OutOfRangeChoicesChangeNothing) {
  SettingsTestBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  auto view = board.View();
  ASSERT_TRUE(view);
  view->SetRegister(9, 0);
  // Mode 3 and source 7 lie past this board's lists: both calls still answer true, yet register 9
  // stays 0 and the record keeps mode index 1 and source index 0.
  EXPECT_TRUE(board.card.SetKeyMode(3));
  EXPECT_TRUE(board.card.SetKeySource(7));
  EXPECT_EQ(view->Register(9), 0u);
  auto record = board.Settings();
  EXPECT_EQ(Copy(record->keyModeIndex), 1u);
  EXPECT_EQ(Copy(record->keySourceIndex), 0u);
}

TEST(KeySettings, BoardWithoutKeyerIgnoresKeyChoices) {
  SettingsTestBoard board("4:0x10184500");
  ASSERT_TRUE(board.opened);
  // This board reports no key modes; the key calls answer true but the record keeps mode index 0
  // and level 100.
  EXPECT_EQ(board.card.GetNumKeyModes(), 0u);
  EXPECT_TRUE(board.card.SetKeyMode(1));
  EXPECT_TRUE(board.card.SetKeyLevel(50.0f));
  auto record = board.Settings();
  EXPECT_EQ(Copy(record->keyModeIndex), 0u);
  EXPECT_EQ(Copy(record->keyLevel), 100.0f);
}

TEST(KeySettings, SecondKeyerBoardWritesKeySource) {
  SettingsTestBoard board("4:0x10266400");
  ASSERT_TRUE(board.opened);
  // A board with three key modes writes the source into the same bits 22 and 23 of register 9.
  EXPECT_EQ(board.card.GetNumKeyModes(), 3u);
  auto view = board.View();
  ASSERT_TRUE(view);
  EXPECT_TRUE(board.card.SetKeySource(2));
  EXPECT_EQ(Field(view->Register(9), 0xC00000, 22), 2u);
  EXPECT_EQ(Copy(board.Settings()->keySourceIndex), 2u);
}

struct KeyLevelCase {
  float level;
  bool keyerEnabled;
  // Whether the record takes the level; the register is expected to change only when this and
  // keyerEnabled both hold.
  bool stored;
  std::uint32_t register11;  // expected when written
};

class KeyLevel : public ::testing::TestWithParam<KeyLevelCase> {};

TEST_P(KeyLevel, ScalesInSinglePrecisionAndTruncates) {
  const KeyLevelCase& c = GetParam();
  SettingsTestBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  auto record = board.Settings();
  record->keyerEnabled = c.keyerEnabled ? 1 : 0;
  // Starting from level 12 makes a refused level visible, since the record then still reads 12.
  record->keyLevel = 12.0f;
  ASSERT_TRUE(board.card.SetSettings(record.get()));
  auto view = board.View();
  ASSERT_TRUE(view);
  // 0xDEAD marks register 11 as untouched, so a write that should not happen shows up.
  view->SetRegister(11, 0xDEAD);
  EXPECT_TRUE(board.card.SetKeyLevel(c.level));
  const float stored = board.Settings()->keyLevel;
  if (c.stored) {
    EXPECT_EQ(stored, c.level);
  } else {
    EXPECT_EQ(stored, 12.0f);
  }
  // With the keyer disabled, a valid level is stored in the record but register 11 is not written.
  EXPECT_EQ(view->Register(11), c.stored && c.keyerEnabled ? c.register11 : 0xDEADu);
}

// Levels between 0 and 100 inclusive are taken, with 100 giving 65534 and 50 giving 32767; 100.5,
// -0.5 and NaN are refused.
INSTANTIATE_TEST_SUITE_P(
    Levels, KeyLevel,
    ::testing::Values(KeyLevelCase{50.0f, true, true, 32767},
                      KeyLevelCase{100.0f, true, true, 65534}, KeyLevelCase{0.0f, true, true, 0},
                      KeyLevelCase{50.0f, false, true, 0}, KeyLevelCase{100.5f, true, false, 0},
                      KeyLevelCase{-0.5f, true, false, 0},
                      KeyLevelCase{std::numeric_limits<float>::quiet_NaN(), true, false, 0}));

TEST(VideoLimits, CatalogueAndFallback) {
  SettingsTestBoard board("4:0x10184500");
  ASSERT_TRUE(board.opened);
  ASSERT_EQ(board.card.GetNumVideoLimits(), 3u);
  // The list order is not the value order: "All Values" comes first but carries value 1.
  const TextValueEntry expected[] = {{"All Values", 1}, {"Legal SDI", 0}, {"Legal Broadcast", 2}};
  for (std::uint32_t i = 0; i < 3; ++i) {
    TextValueRecord record{};
    EXPECT_TRUE(board.card.GetVideoLimitInfo(i, &record));
    EXPECT_EQ(TextOf(record.text), expected[i].text);
    EXPECT_EQ(Copy(record.value), expected[i].value);
  }
  TextValueRecord record{};
  // An index past the list still answers true, but it returns the first entry and sets the last
  // error.
  EXPECT_TRUE(board.card.GetVideoLimitInfo(3, &record));
  EXPECT_EQ(TextOf(record.text), "All Values");
  EXPECT_EQ(Copy(record.value), 1u);
  EXPECT_EQ(board.card.GetLastError(), "Video Limit Format Not Found");
}

TEST(RGBLevels, CatalogueAndFallback) {
  SettingsTestBoard board("4:0x10184500");
  ASSERT_TRUE(board.opened);
  ASSERT_EQ(board.card.GetNumRGBLevels(), 2u);
  TextValueRecord record{};
  EXPECT_TRUE(board.card.GetRGBLevelInfo(1, &record));
  EXPECT_EQ(TextOf(record.text), "SMPTE");
  EXPECT_EQ(Copy(record.value), 1u);
  // Index 2 lies past the two levels: the call answers true with "CGR", value 0, and an error
  // text.
  EXPECT_TRUE(board.card.GetRGBLevelInfo(2, &record));
  EXPECT_EQ(TextOf(record.text), "CGR");
  EXPECT_EQ(Copy(record.value), 0u);
  EXPECT_EQ(board.card.GetLastError(), "RGB Level Format Not Found");
}

TEST(SmallSettings, DefaultsWithoutABoard) {
  orvik::sim::ScopedTestRig rig("4:0x10196500");
  CVexoCard2 card;
  std::uint32_t index = 9;
  TextValueRecord record{};
  // Without an opened board, each default call answers false, resets the index to 0 and fills a
  // fallback record.
  EXPECT_FALSE(card.GetDefaultVideoLimit(&index, &record));
  EXPECT_EQ(TextOf(record.text), "Not a Valid Board ID.");
  EXPECT_EQ(Copy(record.value), 1u);
  EXPECT_EQ(index, 0u);
  EXPECT_FALSE(card.GetDefaultRGBLevel(&index, &record));
  EXPECT_EQ(TextOf(record.text), "CGR");
  // The RGB level fallback is "CGR" whether or not a board is open; here the call answers false.
  EXPECT_FALSE(card.GetRGBLevelInfo(1, &record));
  EXPECT_EQ(TextOf(record.text), "CGR");
  EXPECT_FALSE(card.GetDefaultReference(&index, &record));
  EXPECT_EQ(TextOf(record.text), "Not a Valid Board ID.");
  EXPECT_FALSE(card.GetDefaultAudioLevel(&index, &record));
  TextRecord text{};
  EXPECT_FALSE(card.GetDefaultKeyMode(&index, &text));
  EXPECT_EQ(TextOf(text.text), "Not a Valid Board ID.");
  EXPECT_FALSE(card.SetKeyMode(1));
  EXPECT_EQ(card.GetLastError(), "Board Not Opened");
}

// The answer depends only on the board, not on its open state, so it stays the same after
// CloseBoard.
TEST(SmallSettings, RGBFrameBuffersByBoard) {
  for (const auto& [rig, supports] :
       {std::pair{"4:0x10280300", false}, std::pair{"4:0x10244800", false},
        std::pair{"4:0x10196500", true}}) {
    SettingsTestBoard board(rig);
    ASSERT_TRUE(board.opened);
    EXPECT_EQ(board.card.SupportsRGBFrameBuffers(), supports) << rig;
    // No open check: the answer stands after the board is closed.
    board.card.CloseBoard();
    EXPECT_EQ(board.card.SupportsRGBFrameBuffers(), supports) << rig;
  }
}

TEST(Timing, FailsWhenTheCardHasNoFormat) {
  SettingsTestBoard board("4:0x10184500");
  ASSERT_TRUE(board.opened);
  auto view = board.View();
  ASSERT_TRUE(view);
  // All bits set in register 0 give no valid format, so a timing change has no limits to work
  // within. It must fail and leave the record's offset unchanged.
  view->SetRegister(0, 0xFFFFFFFF);  // fields that form no video format
  auto before = board.Settings();
  EXPECT_FALSE(board.card.SetTimingUpper(3));
  EXPECT_EQ(Copy(board.Settings()->timingUpper), Copy(before->timingUpper));
}

TEST(Timing, OffsetsAreStoredAsTheCardTookThem) {
  SettingsTestBoard board("4:0x10184500");
  ASSERT_TRUE(board.opened);
  // Timing limits come from the card's current format.
  ASSERT_TRUE(board.card.SetVideoFormat(2, false));
  EXPECT_TRUE(board.card.SetTimingUpper(3));
  std::int32_t vertical = 0;
  ASSERT_TRUE(board.card.GetVerticalTiming(vertical));
  // The record stores the offset the card reports back, which can be smaller than the one asked
  // for (here 1 to 3 for a request of 3).
  EXPECT_EQ(Copy(board.Settings()->timingUpper), vertical);
  EXPECT_GT(vertical, 0);  // moved the asked way, as far as the format's limits let it
  EXPECT_LE(vertical, 3);
  // A huge offset is clamped by the card layer; the record keeps the clamped offset.
  EXPECT_TRUE(board.card.SetTimingLower(5000));
  std::int32_t horizontal = 0;
  ASSERT_TRUE(board.card.GetHorizontalTiming(horizontal));
  EXPECT_EQ(Copy(board.Settings()->timingLower), horizontal);
  EXPECT_LT(horizontal, 5000);
}

}  // namespace
