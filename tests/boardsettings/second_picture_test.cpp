// When a board carries a second picture, and what IsSecondOutputActive tells the catalogues.
#include <gtest/gtest.h>

#include "settings_test_board.h"

namespace {

// The three indices go straight into the stored record after the primary format is set;
// secondPicture is the expected HasSecondPicture result.
struct SecondPictureCase {
  const char* rig;
  const char* primary;
  std::uint32_t converterIndex;
  std::uint32_t secondaryIndex;
  std::uint32_t videoInputIndex;
  bool secondPicture;
};

class SecondPicture : public ::testing::TestWithParam<SecondPictureCase> {};

TEST_P(SecondPicture, FollowsBoardPrimaryAndSecondFormats) {
  const SecondPictureCase& c = GetParam();
  SettingsTestBoard board(c.rig);
  ASSERT_TRUE(board.opened);
  // The primary format is set before Settings is read, so the record written back carries it and
  // only the three indices change.
  board.SetPrimaryFormat(c.primary);
  auto record = board.Settings();
  record->converterFormatIndex = c.converterIndex;
  record->secondaryFormatIndex = c.secondaryIndex;
  record->videoInputIndex = c.videoInputIndex;
  ASSERT_TRUE(board.card.SetSettings(record.get()));
  EXPECT_EQ(board.card.HasSecondPicture(), c.secondPicture);
}

// A chosen secondary alone is not enough. On 4:0x10196500, index 1 gives a second picture at 1080i
// 29.97 but not at 60p or 25p. On 4:0x10280300, index 1 gives one and index 3 does not, and a
// converter index past the list counts as output-side.
INSTANTIATE_TEST_SUITE_P(
    Boards, SecondPicture,
    ::testing::Values(
        SecondPictureCase{"4:0x10196500", "1920x1080 @ 29.97i", 0, 0, 0, false},
        SecondPictureCase{"4:0x10196500", "1920x1080 @ 29.97i", 0, 1, 0, true},
        // "1280x720 @ 59.94p (I)" feeds the input side, unless an analog input is chosen
        SecondPictureCase{"4:0x10196500", "1920x1080 @ 29.97i", 1, 0, 0, false},
        SecondPictureCase{"4:0x10196500", "1920x1080 @ 29.97i", 1, 0, 3, true},
        // "1280x720 @ 59.94p (O)" feeds an output
        SecondPictureCase{"4:0x10196500", "1920x1080 @ 29.97i", 3, 0, 0, true},
        // an index beyond the converter list is no input-side entry
        SecondPictureCase{"4:0x10196500", "1920x1080 @ 29.97i", 9, 0, 0, true},
        SecondPictureCase{"4:0x10196500", "1920x1080 @ 60.00p", 0, 1, 0, false},
        SecondPictureCase{"4:0x10196500", "1920x1080 @ 25.00p", 0, 1, 0, false},
        SecondPictureCase{"4:0x10266400", "720x486 @ 29.97i", 0, 2, 0, true},
        SecondPictureCase{"4:0x10184500", "720x486 @ 29.97i", 1, 0, 0, false},
        SecondPictureCase{"4:0x10184500", "720x486 @ 29.97i", 0, 1, 0, true},
        SecondPictureCase{"4:0x10184500", "1920x1080 @ 29.97i", 1, 0, 0, true},
        SecondPictureCase{"4:0x10280300", "1280x720 @ 60.00p", 0, 1, 0, false},
        SecondPictureCase{"4:0x10280300", "1920x1080 @ 29.97i", 0, 1, 0, true},
        SecondPictureCase{"4:0x10280300", "1920x1080 @ 29.97i", 0, 3, 0, false},
        SecondPictureCase{"4:0x10148300", "1920x1080 @ 29.97i", 1, 1, 0, false}));

TEST(SecondOutputActive, KeyerBoardsReportTheirSecondFormats) {
  SettingsTestBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  auto record = board.Settings();
  record->converterFormatIndex = 2;  // "720x486 @ 29.97i (I)"
  record->secondaryFormatIndex = 1;
  record->videoInputIndex = 0;
  ASSERT_TRUE(board.card.SetSettings(record.get()));
  // Every output starts at a value the call must overwrite.
  std::uint32_t converter = 9, secondary = 9;
  bool feeds = true;
  // Returns true and echoes the stored converter and secondary indices 2 and 1; feeds comes back
  // false for this converter choice.
  EXPECT_TRUE(board.card.IsSecondOutputActive(&converter, &secondary, &feeds));
  EXPECT_EQ(converter, 2u);
  EXPECT_EQ(secondary, 1u);
  EXPECT_FALSE(feeds);
}

TEST(SecondOutputActive, OtherBoardsReportNothing) {
  SettingsTestBoard board("4:0x10184500");
  ASSERT_TRUE(board.opened);
  auto record = board.Settings();
  record->converterFormatIndex = 1;
  record->secondaryFormatIndex = 1;
  ASSERT_TRUE(board.card.SetSettings(record.get()));
  std::uint32_t converter = 9, secondary = 9;
  bool feeds = true;
  // This board also returns true, but reports 0, 0 and false although 1 and 1 are stored.
  EXPECT_TRUE(board.card.IsSecondOutputActive(&converter, &secondary, &feeds));
  EXPECT_EQ(converter, 0u);
  EXPECT_EQ(secondary, 0u);
  EXPECT_FALSE(feeds);
}

// The stored choice is looked up in the current input list rather than kept as an index: "Dual
// Link SDI" is found at index 2 at 1080i, and at index 0 once the format shrinks the list.
TEST(CurrentVideoInput, FindsTheStoredChoiceWhereverItMoved) {
  SettingsTestBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  auto record = board.Settings();
  CopyText(record->videoInput.text, "Dual Link SDI");
  record->videoInput.value1 = 2;
  record->videoInput.value2 = 0;
  ASSERT_TRUE(board.card.SetSettings(record.get()));
  std::uint32_t index = 0;
  TextTwoValuesRecord input{};
  ASSERT_TRUE(board.card.GetCurrentVideoInput(&index, &input));
  EXPECT_EQ(index, 2u);
  // At 1080-line 60p the list is only "Dual Link SDI".
  board.SetPrimaryFormat("1920x1080 @ 60.00p");
  ASSERT_TRUE(board.card.GetCurrentVideoInput(&index, &input));
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(TextOf(input.text), "Dual Link SDI");
}

// At 60p, "Single Link SDI 2" is not in the list, so the call fails, resets index 7 to 0, fills in
// a fallback text and sets its error.
TEST(CurrentVideoInput, StoredChoiceNoLongerOffered) {
  SettingsTestBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  board.SetPrimaryFormat("1920x1080 @ 60.00p");
  auto record = board.Settings();
  CopyText(record->videoInput.text, "Single Link SDI 2");
  record->videoInput.value1 = 1;
  ASSERT_TRUE(board.card.SetSettings(record.get()));
  std::uint32_t index = 7;
  TextTwoValuesRecord input{};
  EXPECT_FALSE(board.card.GetCurrentVideoInput(&index, &input));
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(TextOf(input.text), "Not a Valid Input.");
  EXPECT_EQ(board.card.GetLastError(), "Could Not Fill Video Input Default");
}

}  // namespace
