// Converter format, secondary format and convert-mode catalogues: counts on every board with a
// converter at every primary format that changes them, full texts where they differ per board, the
// defaults, the convert-mode list the current choices select, and SetConvertMode on register 131.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "output_choices.h"

namespace {

// Every SetConvertMode test below seeds, fails or reads back this one register, so the expected
// bit masks and values all refer to its layout.
constexpr std::uint32_t kConverterRegister = 131;

// Chooses one of the two catalogues with the secondary flag and asserts that its count equals the
// expected size. It then fetches each index into a fresh record and compares the text and the
// unpacked value. Each failure is tagged with its index.
void ExpectTextValueList(CVexoCard2& card, bool secondary,
                         const std::vector<ExpectedEntry>& expected) {
  const std::uint32_t count =
      secondary ? card.GetNumSecondaryFormats() : card.GetNumConverterFormats();
  // This is an ASSERT and not an EXPECT because the loop indexes expected by the board's count. A
  // longer count would read past the vector.
  ASSERT_EQ(count, expected.size());
  for (std::uint32_t i = 0; i < count; ++i) {
    // The record is zeroed on every pass, so text left from an earlier index cannot satisfy the
    // comparison for the next one.
    TextValueRecord record{};
    EXPECT_TRUE(secondary ? card.GetSecondaryFormatInfo(i, &record)
                          : card.GetConverterFormatInfo(i, &record));
    EXPECT_EQ(TextOf(record.text), expected[i].text) << i;
    EXPECT_EQ(Unpacked(record.value), expected[i].value) << i;
  }
}

// Compares the text and all three values of a convert-mode record. Mismatches are tagged with the
// expected text, because these records are checked without an index.
void ExpectThreeValues(const TextThreeValuesRecord& record, const ExpectedThreeValues& expected) {
  EXPECT_EQ(TextOf(record.text), expected.text);
  EXPECT_EQ(Unpacked(record.value1), expected.value1) << expected.text;
  EXPECT_EQ(Unpacked(record.value2), expected.value2) << expected.text;
  EXPECT_EQ(Unpacked(record.value3), expected.value3) << expected.text;
}

// ---- counts on every converter board at each primary that changes them ----

struct CountCase {
  const char* rig;
  const char* primary;
  // The counts expected after the primary is set. Zero means an empty catalogue, yet the info
  // calls still answer for such a board (see
  // BoardWithoutConverterDescribesEveryIndexAsNotAvailable).
  std::uint32_t converterCount;
  std::uint32_t secondaryCount;
};

class SecondFormatCounts : public ::testing::TestWithParam<CountCase> {};

// The primary is set before counting because both counts depend on it. The same rig reports
// different counts at different primaries.
TEST_P(SecondFormatCounts, FollowBoardAndPrimary) {
  const CountCase& c = GetParam();
  SettingsTestBoard board(c.rig);
  ASSERT_TRUE(board.opened);
  board.SetPrimaryFormat(c.primary);
  EXPECT_EQ(board.card.GetNumConverterFormats(), c.converterCount);
  EXPECT_EQ(board.card.GetNumSecondaryFormats(), c.secondaryCount);
}

// On 4:0x10196500, the counts run from 8 converter and 4 secondary entries at 720x486 and 720x480
// @ 29.97i down to 1 and 1 at 1920x1080 @ 29.97p. The primary 720x486 @ 29.97i gives 8/4 on three
// rigs, 3/1 on 4:0x10184500 and 4/0 on 4:0x10280300.
INSTANTIATE_TEST_SUITE_P(Boards, SecondFormatCounts,
                         ::testing::Values(CountCase{"4:0x10196500", "1920x1080 @ 25.00i", 5, 3},
                                           CountCase{"4:0x10196500", "1920x1080 @ 29.97sF", 5, 3},
                                           CountCase{"4:0x10196500", "1920x1080 @ 30.00i", 3, 2},
                                           CountCase{"4:0x10196500", "1280x720 @ 59.94p", 5, 3},
                                           CountCase{"4:0x10196500", "1280x720 @ 60.00p", 3, 2},
                                           CountCase{"4:0x10196500", "1920x1080 @ 23.976sF", 2, 2},
                                           CountCase{"4:0x10196500", "1280x720 @ 50.00p", 5, 3},
                                           CountCase{"4:0x10196500", "720x576 @ 25.00i", 7, 4},
                                           CountCase{"4:0x10196500", "720x486 @ 29.97i", 8, 4},
                                           CountCase{"4:0x10196500", "720x480 @ 29.97i", 8, 4},
                                           CountCase{"4:0x10196500", "1920x1080 @ 29.97p", 1, 1},
                                           CountCase{"4:0x10266400", "720x486 @ 29.97i", 8, 4},
                                           CountCase{"4:0x10174700", "1920x1080 @ 25.00i", 3, 2},
                                           CountCase{"4:0x10174700", "1920x1080 @ 30.00i", 1, 1},
                                           CountCase{"4:0x10174700", "1280x720 @ 60.00p", 1, 1},
                                           CountCase{"4:0x10174700", "1920x1080 @ 24.00sF", 1, 1},
                                           CountCase{"4:0x10174700", "720x486 @ 29.97i", 8, 4},
                                           CountCase{"4:0x10184500", "1920x1080 @ 29.97i", 2, 2},
                                           CountCase{"4:0x10184500", "1920x1080 @ 30.00i", 1, 1},
                                           CountCase{"4:0x10184500", "1920x1080 @ 23.976sF", 1, 1},
                                           CountCase{"4:0x10184500", "720x576 @ 25.00i", 3, 1},
                                           CountCase{"4:0x10184500", "720x486 @ 29.97i", 3, 1},
                                           CountCase{"4:0x10352300", "1280x720 @ 50.00p", 2, 2},
                                           CountCase{"4:0x10280300", "1920x1080 @ 29.97i", 0, 2},
                                           CountCase{"4:0x10280300", "1920x1080 @ 30.00i", 0, 0},
                                           CountCase{"4:0x10280300", "1920x1080 @ 23.976sF", 0, 2},
                                           CountCase{"4:0x10280300", "1920x1080 @ 25.00p", 0, 0},
                                           CountCase{"4:0x10280300", "720x576 @ 25.00i", 2, 0},
                                           CountCase{"4:0x10280300", "720x486 @ 29.97i", 4, 0},
                                           CountCase{"4:0x10148300", "1920x1080 @ 29.97i", 0, 0}));

// ---- full lists where the boards differ ----

struct ListCase {
  const char* rig;
  const char* primary;
  // Selects the catalogue that ExpectTextValueList walks. Converter entries carry an (I) or (O)
  // suffix and secondary entries do not.
  bool secondary;
  std::vector<ExpectedEntry> entries;
};

class SecondFormatLists : public ::testing::TestWithParam<ListCase> {};

// Opens the rig, sets the primary and then compares the whole list in order, so both the texts and
// their positions are pinned.
TEST_P(SecondFormatLists, TextsAndFormatCodes) {
  const ListCase& c = GetParam();
  SettingsTestBoard board(c.rig);
  ASSERT_TRUE(board.opened);
  board.SetPrimaryFormat(c.primary);
  ExpectTextValueList(board.card, c.secondary, c.entries);
}

// Each list length matches its count case. For example, 4:0x10196500 at 720x486 @ 29.97i has 8
// entries, and 4:0x10280300 at the same primary has only its first four. The value paired with
// "None" changes with the primary, as 2 at 720x486 and 33 at 1280x720 @ 50.00p do. These values
// match the defaults table further down.
INSTANTIATE_TEST_SUITE_P(
    Boards, SecondFormatLists,
    ::testing::Values(
        ListCase{"4:0x10196500",
                 "720x486 @ 29.97i",
                 false,
                 {{"None", 2},
                  {"1920x1080 @ 29.97i (I)", 2},
                  {"1920x1080 @ 23.976sF (I)", 6},
                  {"1280x720 @ 59.94p (I)", 4},
                  {"720x486 @ 29.97i (I)", 32},
                  {"1920x1080 @ 29.97i (O)", 2},
                  {"1280x720 @ 59.94p (O)", 4},
                  {"720x486 @ 29.97i (O)", 32}}},
        ListCase{"4:0x10196500",
                 "1280x720 @ 50.00p",
                 false,
                 {{"None", 33},
                  {"1920x1080 @ 25.00i (I)", 1},
                  {"720x576 @ 25.00i (I)", 33},
                  {"1920x1080 @ 25.00i (O)", 1},
                  {"720x576 @ 25.00i (O)", 33}}},
        ListCase{"4:0x10196500",
                 "1920x1080 @ 23.976sF",
                 false,
                 {{"None", 33}, {"720x486 @ 29.97i (O)", 32}}},
        ListCase{"4:0x10174700",
                 "1280x720 @ 59.94p",
                 false,
                 {{"None", 32}, {"720x486 @ 29.97i (I)", 32}, {"720x486 @ 29.97i (O)", 32}}},
        ListCase{"4:0x10184500",
                 "720x576 @ 25.00i",
                 false,
                 {{"None", 1}, {"1920x1080 @ 25.00i (I)", 1}, {"1280x720 @ 50.00p (I)", 17}}},
        ListCase{"4:0x10184500",
                 "1280x720 @ 50.00p",
                 false,
                 {{"None", 33}, {"720x576 @ 25.00i (O)", 33}}},
        ListCase{"4:0x10184500", "1920x1080 @ 30.00i", false, {{"Not Available", 2}}},
        ListCase{"4:0x10280300",
                 "720x486 @ 29.97i",
                 false,
                 {{"None", 2},
                  {"1920x1080 @ 29.97i (I)", 2},
                  {"1920x1080 @ 23.976sF (I)", 6},
                  {"1280x720 @ 59.94p (I)", 4}}},
        ListCase{"4:0x10196500",
                 "720x576 @ 25.00i",
                 true,
                 {{"None", 1},
                  {"1920x1080 @ 25.00i", 1},
                  {"1280x720 @ 50.00p", 17},
                  {"720x576 @ 25.00i", 33}}},
        ListCase{"4:0x10196500",
                 "1280x720 @ 59.94p",
                 true,
                 {{"None", 32}, {"720x486 @ 29.97i", 32}, {"1920x1080 @ 29.97i", 2}}},
        ListCase{"4:0x10174700", "1920x1080 @ 30.00i", true, {{"None", 5}}},
        ListCase{"4:0x10184500", "720x486 @ 29.97i", true, {{"Not Available", 2}}},
        ListCase{
            "4:0x10280300", "1920x1080 @ 23.976sF", true, {{"None", 32}, {"720x486 @ 29.97i", 32}}},
        ListCase{
            "4:0x10280300", "1920x1080 @ 25.00i", true, {{"None", 33}, {"720x576 @ 25.00i", 33}}}));

// Index 40 lies past every count on this rig. The call still returns true, fills "Not Available"
// with value 2 and sets the error, so a true result alone does not prove that the index was
// offered.
TEST(SecondFormatCatalogues, IndexNotOfferedStillDescribes) {
  SettingsTestBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  for (bool secondary : {false, true}) {
    TextValueRecord record{};
    EXPECT_TRUE(secondary ? board.card.GetSecondaryFormatInfo(40, &record)
                          : board.card.GetConverterFormatInfo(40, &record));
    EXPECT_EQ(TextOf(record.text), "Not Available");
    EXPECT_EQ(Unpacked(record.value), 2u);
    // The error text is the same for both catalogues, because the loop runs this check for each
    // one.
    EXPECT_EQ(board.card.GetLastError(), "Second Video Format Not Found");
  }
}

// This rig counts zero entries in both catalogues. Even so, each probed index returns true with
// "Not Available", and the value 2 is checked only on the converter side.
TEST(SecondFormatCatalogues, BoardWithoutConverterDescribesEveryIndexAsNotAvailable) {
  SettingsTestBoard board("4:0x10148300");
  ASSERT_TRUE(board.opened);
  // Index 0, the next index and a far index are all outside an empty catalogue, so all three take
  // the same path.
  for (std::uint32_t index : {0u, 1u, 7u}) {
    TextValueRecord record{};
    EXPECT_TRUE(board.card.GetConverterFormatInfo(index, &record));
    EXPECT_EQ(TextOf(record.text), "Not Available");
    EXPECT_EQ(Unpacked(record.value), 2u);
    EXPECT_TRUE(board.card.GetSecondaryFormatInfo(index, &record));
    EXPECT_EQ(TextOf(record.text), "Not Available");
  }
}

// ---- defaults ----

struct DefaultCase {
  const char* rig;
  const char* primary;
  ExpectedEntry converter;
  ExpectedEntry secondary;
};

class SecondFormatDefaults : public ::testing::TestWithParam<DefaultCase> {};

// Each default call must write index 0 over the sentinel and overwrite the record. The record is
// reused between the two calls, so the secondary check also proves that the converter text was
// replaced.
TEST_P(SecondFormatDefaults, ByBoardAndPrimary) {
  const DefaultCase& c = GetParam();
  SettingsTestBoard board(c.rig);
  ASSERT_TRUE(board.opened);
  board.SetPrimaryFormat(c.primary);
  // A nonzero sentinel shows that the call writes the index and does not just leave it at its
  // initial value.
  std::uint32_t index = 9;
  TextValueRecord record{};
  ASSERT_TRUE(board.card.GetDefaultConverterFormat(&index, &record));
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(TextOf(record.text), c.converter.text);
  EXPECT_EQ(Unpacked(record.value), c.converter.value);
  index = 9;
  ASSERT_TRUE(board.card.GetDefaultSecondaryFormat(&index, &record));
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(TextOf(record.text), c.secondary.text);
  EXPECT_EQ(Unpacked(record.value), c.secondary.value);
}

// The same text and value that out-of-range info calls return, shared by every default case that
// has no entry.
constexpr ExpectedEntry kNA{"Not Available", 2};

// The default is always index 0: either "None" with a primary-dependent value, or kNA. For
// example, 4:0x10280300 at 1920x1080 @ 29.97i counts 0 converter entries and gets kNA, but it has
// 2 secondary entries and gets "None" with 32. On 4:0x10196500 at 1920x1080 @ 30.00i, the two
// defaults differ, 32 against 5.
INSTANTIATE_TEST_SUITE_P(
    Boards, SecondFormatDefaults,
    ::testing::Values(DefaultCase{"4:0x10196500", "1920x1080 @ 25.00i", {"None", 33}, {"None", 33}},
                      DefaultCase{"4:0x10196500", "1280x720 @ 50.00p", {"None", 33}, {"None", 33}},
                      DefaultCase{"4:0x10196500", "1920x1080 @ 29.97i", {"None", 32}, {"None", 32}},
                      DefaultCase{"4:0x10196500", "1920x1080 @ 30.00i", {"None", 32}, {"None", 5}},
                      DefaultCase{"4:0x10196500", "1280x720 @ 60.00p", {"None", 32}, {"None", 3}},
                      DefaultCase{
                          "4:0x10196500", "1920x1080 @ 23.976sF", {"None", 32}, {"None", 32}},
                      DefaultCase{"4:0x10196500", "720x486 @ 29.97i", {"None", 2}, {"None", 2}},
                      DefaultCase{"4:0x10196500", "720x576 @ 25.00i", {"None", 1}, {"None", 1}},
                      DefaultCase{"4:0x10196500", "1920x1080 @ 29.97p", kNA, kNA},
                      DefaultCase{"4:0x10184500", "1920x1080 @ 29.97i", {"None", 32}, {"None", 32}},
                      DefaultCase{"4:0x10184500", "1920x1080 @ 30.00i", kNA, kNA},
                      DefaultCase{"4:0x10184500", "720x486 @ 29.97i", {"None", 2}, kNA},
                      DefaultCase{"4:0x10280300", "1920x1080 @ 29.97i", kNA, {"None", 32}},
                      DefaultCase{"4:0x10280300", "1920x1080 @ 23.976sF", kNA, {"None", 32}},
                      DefaultCase{"4:0x10280300", "720x576 @ 25.00i", {"None", 1}, kNA},
                      DefaultCase{"4:0x10148300", "1920x1080 @ 29.97i", kNA, kNA}));

// ---- convert modes ----

const std::vector<ExpectedThreeValues> kUpConversion{{"Anamorphic", 0, 0, 0},
                                                     {"Pillarbox 4x3", 1, 1, 0},
                                                     {"Zoom 14x9", 2, 2, 0},
                                                     {"Zoom Letterbox", 3, 1, 0},
                                                     {"Zoom Wide", 4, 2, 0}};
// Only value2 varies here, from 0 to 2. In the up list above, value1 runs 0 to 4 while value2
// takes 0, 1, 2, 1, 2. The SetConvertMode cases show value2 landing at bit 4 and value1 at bit 8
// of the register.
const std::vector<ExpectedThreeValues> kDownConversion{
    {"LetterBox", 0, 0, 0}, {"Crop", 0, 1, 0}, {"Anamorphic", 0, 2, 0}};
// Only value3 varies, from 0 to 3, and the SetConvertMode cases place it at bit 20.
const std::vector<ExpectedThreeValues> kSDAspect{{"16x9->4x3 LetterBox", 0, 0, 0},
                                                 {"16x9->4x3 H-Crop", 0, 0, 1},
                                                 {"4x3->16x9 PillarBox", 0, 0, 2},
                                                 {"4x3->16x9 V-Crop", 0, 0, 3}};
// Used where GetNumConvertModes must return 0. These cases all pair it with kNoneMode as the
// default.
const std::vector<ExpectedThreeValues> kNoList{};

struct ConvertModeCase {
  const char* rig;
  OutputChoices choices;
  // Points at one of the namespace-scope lists, so the parameter stays cheap to copy and the list
  // outlives every instantiated test.
  const std::vector<ExpectedThreeValues>* list;
  ExpectedThreeValues defaultMode;
};

class ConvertModeLists : public ::testing::TestWithParam<ConvertModeCase> {};

// ApplyChoices must come first, because the list is chosen from the current primary and
// converter/secondary choices and not from the rig alone.
TEST_P(ConvertModeLists, SelectedByTheSecondFormat) {
  const ConvertModeCase& c = GetParam();
  SettingsTestBoard board(c.rig);
  ASSERT_TRUE(board.opened);
  ApplyChoices(board, c.choices);
  const std::vector<ExpectedThreeValues>& list = *c.list;
  // As in ExpectTextValueList, the count is asserted before the loop indexes list.
  ASSERT_EQ(board.card.GetNumConvertModes(), list.size());
  for (std::uint32_t i = 0; i < list.size(); ++i) {
    TextThreeValuesRecord record{};
    EXPECT_TRUE(board.card.GetConvertModeInfo(i, &record)) << i;
    ExpectThreeValues(record, list[i]);
  }
  TextThreeValuesRecord record{};
  // The first index past the list. It is probed only when the list is non-empty.
  const std::uint32_t past = static_cast<std::uint32_t>(list.size());
  // The two branches pin opposite behaviours. A non-empty list rejects the index one past its end
  // with false and an error, but an empty list answers index 5 with true and "None".
  if (list.empty()) {
    // Nothing to fit: every index is "None".
    EXPECT_TRUE(board.card.GetConvertModeInfo(5, &record));
    ExpectThreeValues(record, {"None", 0, 0, 0});
  } else {
    EXPECT_FALSE(board.card.GetConvertModeInfo(past, &record));
    ExpectThreeValues(record, {"Not Available", 0, 0, 0});
    EXPECT_EQ(board.card.GetLastError(), "Convert Video Mode Not Found");
  }
  // The sentinel again proves that GetDefaultConvertMode writes index 0.
  std::uint32_t index = 9;
  ASSERT_TRUE(board.card.GetDefaultConvertMode(&index, &record));
  EXPECT_EQ(index, 0u);
  ExpectThreeValues(record, c.defaultMode);
}

constexpr ExpectedThreeValues kNoneMode{"None", 0, 0, 0};

// Reading the second choice as an index into the converter list tested above for 4:0x10196500 at
// 720x486 @ 29.97i: 5 is "1920x1080 @ 29.97i (O)", 1 is the (I) entry, and 4 and 7 are the two
// 720x486 entries. Likewise, the third choice 3 at 720x576 @ 25.00i is the secondary entry
// "720x576 @ 25.00i".
INSTANTIATE_TEST_SUITE_P(
    Boards, ConvertModeLists,
    ::testing::Values(
        // SD primary: an output-side HD converter scales up, an input-side one down.
        ConvertModeCase{"4:0x10196500", {"720x486 @ 29.97i", 5}, &kUpConversion, kUpConversion[0]},
        ConvertModeCase{
            "4:0x10196500", {"720x486 @ 29.97i", 1}, &kDownConversion, kDownConversion[0]},
        ConvertModeCase{"4:0x10196500", {"720x486 @ 29.97i", 4}, &kSDAspect, kSDAspect[0]},
        ConvertModeCase{"4:0x10196500", {"720x486 @ 29.97i", 7}, &kSDAspect, kSDAspect[0]},
        // HD primary: an input-side SD converter scales up, an output-side one down.
        ConvertModeCase{
            "4:0x10196500", {"1920x1080 @ 29.97i", 2}, &kUpConversion, kUpConversion[0]},
        ConvertModeCase{
            "4:0x10196500", {"1920x1080 @ 29.97i", 4}, &kDownConversion, kDownConversion[0]},
        ConvertModeCase{"4:0x10196500", {"1920x1080 @ 29.97i", 1}, &kNoList, kNoneMode},
        ConvertModeCase{"4:0x10196500", {"1920x1080 @ 29.97i", 3}, &kNoList, kNoneMode},
        // Without a converter the secondary format decides.
        ConvertModeCase{
            "4:0x10196500", {"1920x1080 @ 29.97i", 0, 1}, &kDownConversion, kDownConversion[0]},
        ConvertModeCase{
            "4:0x10196500", {"720x486 @ 29.97i", 0, 1}, &kUpConversion, kUpConversion[0]},
        ConvertModeCase{"4:0x10196500", {"720x576 @ 25.00i", 0, 3}, &kSDAspect, kSDAspect[0]},
        ConvertModeCase{"4:0x10196500", {"1280x720 @ 50.00p", 0, 2}, &kNoList, kNoneMode},
        ConvertModeCase{"4:0x10196500", {"1920x1080 @ 29.97i"}, &kNoList, kNoneMode},
        // A primary outside the fitting set gives no list whatever the record says.
        ConvertModeCase{"4:0x10196500", {"1920x1080 @ 30.00i", 0, 1}, &kNoList, kNoneMode},
        ConvertModeCase{
            "4:0x10174700", {"1920x1080 @ 29.97i", 1}, &kUpConversion, kUpConversion[0]},
        ConvertModeCase{
            "4:0x10184500", {"1920x1080 @ 29.97i"}, &kDownConversion, kDownConversion[0]},
        ConvertModeCase{
            "4:0x10184500", {"720x486 @ 29.97i", 1}, &kDownConversion, kDownConversion[0]},
        ConvertModeCase{
            "4:0x10280300", {"1920x1080 @ 25.00i"}, &kDownConversion, kDownConversion[0]}));

// 4:0x10148300 reports 3 modes, but none of them can be fetched. So the count does not match the
// number of describable entries, and the default call still returns true, with "Not Available".
TEST(ConvertModeLists, BoardsWithoutKeyerOrConverterOfferThreeUndescribableModes) {
  SettingsTestBoard board("4:0x10148300");
  ASSERT_TRUE(board.opened);
  EXPECT_EQ(board.card.GetNumConvertModes(), 3u);
  for (std::uint32_t index = 0; index < 3; ++index) {
    TextThreeValuesRecord record{};
    EXPECT_FALSE(board.card.GetConvertModeInfo(index, &record));
    ExpectThreeValues(record, {"Not Available", 0, 0, 0});
    EXPECT_EQ(board.card.GetLastError(), "Convert Video Mode Not Found");
  }
  std::uint32_t index = 9;
  TextThreeValuesRecord record{};
  EXPECT_TRUE(board.card.GetDefaultConvertMode(&index, &record));
  ExpectThreeValues(record, {"Not Available", 0, 0, 0});
}

// ---- SetConvertMode on register 131 ----

struct SetModeCase {
  const char* rig;
  OutputChoices choices;
  // Passed straight to SetConvertMode.
  std::uint32_t index;
  ExpectedThreeValues stored;
  // The unpacked convertModeIndex expected in the settings afterwards. It is 0 for the last case,
  // even though index 2 was requested.
  std::uint32_t storedIndex;
  std::uint32_t changedMask;  // register 131 bits the call writes
  // The expected value of the bits inside changedMask after the call. Every other bit in the mask
  // reads zero.
  std::uint32_t changedBits;
};

class SetConvertMode : public ::testing::TestWithParam<SetModeCase> {};

// The register is seeded with a fixed pattern before the call. This lets the check show that bits
// outside the mask keep their old values while the masked fields are cleared and rewritten.
TEST_P(SetConvertMode, WritesTheConverterFieldsAndStoresTheChoice) {
  const SetModeCase& c = GetParam();
  SettingsTestBoard board(c.rig);
  ASSERT_TRUE(board.opened);
  ApplyChoices(board, c.choices);
  auto view = board.View();
  ASSERT_TRUE(view.has_value());
  // A mixed pattern that sets bits both inside and outside the masks used below. Any unmasked
  // change therefore shows up as a mismatch.
  constexpr std::uint32_t kBefore = 0x5A5A5A5A;
  view->SetRegister(kConverterRegister, kBefore);

  ASSERT_TRUE(board.card.SetConvertMode(c.index));
  const std::uint32_t after = view->Register(kConverterRegister);
  // With a zero mask, this compares the whole register, so the "Not Available" cases also prove
  // that nothing was written.
  EXPECT_EQ(after & ~c.changedMask, kBefore & ~c.changedMask);
  // Zoom Letterbox (3, 1, 0) expects value2 1 at bit 4 and value1 3 at bit 8, giving 0x130. The
  // SD-aspect field at bits 20-22 reads zero.
  EXPECT_EQ(after & c.changedMask, c.changedBits);
  auto settings = board.Settings();
  ExpectThreeValues(settings->convertMode, c.stored);
  EXPECT_EQ(Unpacked(settings->convertModeIndex), c.storedIndex);
}

// This is 0x30 | 0x700 | 0x700000: bits 4-5, 8-10 and 20-22, one field per value of a convert-mode
// record.
constexpr std::uint32_t kAllThreeFields = 0x700730;

// 4:0x10184500 and 4:0x10280300 write value2 alone into bits 4-5. Crop, with value2 1, gives 0x10,
// and Anamorphic, with value2 2, gives 0x20. The 4:0x10196500 cases clear all three fields, even
// when only one of them is nonzero.
INSTANTIATE_TEST_SUITE_P(
    Boards, SetConvertMode,
    ::testing::Values(
        // The converter board has the down-converter field only (bits 4-5).
        SetModeCase{"4:0x10184500", {"1920x1080 @ 29.97i"}, 1, {"Crop", 0, 1, 0}, 1, 0x30, 1u << 4},
        SetModeCase{
            "4:0x10280300", {"1920x1080 @ 25.00i"}, 2, {"Anamorphic", 0, 2, 0}, 2, 0x30, 2u << 4},
        // Keyer boards write down-, up- and SD-aspect fields.
        SetModeCase{"4:0x10196500",
                    {"720x486 @ 29.97i", 5},
                    3,
                    {"Zoom Letterbox", 3, 1, 0},
                    3,
                    kAllThreeFields,
                    (1u << 4) | (3u << 8)},
        SetModeCase{"4:0x10196500",
                    {"720x486 @ 29.97i", 4},
                    2,
                    {"4x3->16x9 PillarBox", 0, 0, 2},
                    2,
                    kAllThreeFields,
                    2u << 20},
        // An empty list takes index 0 as "Not Available".
        SetModeCase{"4:0x10196500", {"1920x1080 @ 29.97i"}, 0, {"Not Available", 0, 0, 0}, 0, 0, 0},
        // A board with a converter but neither keyer nor converter catalogue stores "Not
        // Available" for any offered index.
        SetModeCase{"4:0x10203000", {}, 2, {"Not Available", 0, 0, 0}, 0, 0, 0}));

// Each index is exactly the list length or beyond it. 4:0x10184500 and 4:0x10196500 with choice 1
// both offer the three-entry down list, so index 3 is one past the end. 4:0x10196500 at 1920x1080
// @ 29.97i has an empty list, so index 1 fails, while index 0 succeeds in the parameterised cases.
TEST(SetConvertMode, IndexBeyondTheListFailsAndChangesNothing) {
  struct Case {
    const char* rig;
    OutputChoices choices;
    std::uint32_t index;
  };
  for (const Case& c : {Case{"4:0x10184500", {"1920x1080 @ 29.97i"}, 3},
                        Case{"4:0x10196500", {"1920x1080 @ 29.97i"}, 1},
                        Case{"4:0x10196500", {"720x486 @ 29.97i", 1}, 3}}) {
    SettingsTestBoard board(c.rig);
    ASSERT_TRUE(board.opened);
    ApplyChoices(board, c.choices);
    auto view = board.View();
    ASSERT_TRUE(view.has_value());
    // Read as the board left it after ApplyChoices, not seeded, so the check shows only that
    // SetConvertMode itself changed nothing.
    const std::uint32_t before = view->Register(kConverterRegister);
    auto settingsBefore = board.Settings();
    EXPECT_FALSE(board.card.SetConvertMode(c.index)) << c.rig;
    EXPECT_EQ(board.card.GetLastError(), "Convert Video Mode Not Found");
    EXPECT_EQ(view->Register(kConverterRegister), before);
    auto settingsAfter = board.Settings();
    // A byte-for-byte comparison of the whole record catches a change to any stored field, not
    // just the convert mode.
    EXPECT_EQ(std::memcmp(settingsBefore.get(), settingsAfter.get(), sizeof(BoardSettings)), 0);
  }
}

// Unlike an out-of-range index on the other rigs, any index here returns true. Both the register
// and the stored settings stay as they were.
TEST(SetConvertMode, BoardWithoutConverterAcceptsAnyIndexAndChangesNothing) {
  SettingsTestBoard board("4:0x10148300");
  ASSERT_TRUE(board.opened);
  auto view = board.View();
  ASSERT_TRUE(view.has_value());
  view->SetRegister(kConverterRegister, 0x12345678);
  auto before = board.Settings();
  EXPECT_TRUE(board.card.SetConvertMode(7));
  EXPECT_EQ(view->Register(kConverterRegister), 0x12345678u);
  auto after = board.Settings();
  EXPECT_EQ(std::memcmp(before.get(), after.get(), sizeof(BoardSettings)), 0);
}

// On 4:0x10196500 a failed register write still returns true. It records the error and stores
// "Pillarbox 4x3" at index 1 from the up list that choice 5 selects.
TEST(SetConvertMode, FailedWriteOnKeyerBoardIsNotedButTheChoiceIsStored) {
  SettingsTestBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  ApplyChoices(board, {"720x486 @ 29.97i", 5});
  auto view = board.View();
  ASSERT_TRUE(view.has_value());
  view->FailRegister(kConverterRegister);
  EXPECT_TRUE(board.card.SetConvertMode(1));
  // The injected failure is turned off right after the call, so it affects only SetConvertMode.
  view->FailRegister(std::nullopt);
  EXPECT_EQ(board.card.GetLastError(), "Convert Video Mode Not Found");
  auto settings = board.Settings();
  EXPECT_EQ(TextOf(settings->convertMode.text), "Pillarbox 4x3");
  EXPECT_EQ(Unpacked(settings->convertModeIndex), 1u);
}

// On 4:0x10184500 the same failure returns false and the stored record stays byte-identical. This
// is the opposite of the 4:0x10196500 case above.
TEST(SetConvertMode, FailedWriteOnConverterBoardFailsAndKeepsTheChoice) {
  SettingsTestBoard board("4:0x10184500");
  ASSERT_TRUE(board.opened);
  auto before = board.Settings();
  auto view = board.View();
  ASSERT_TRUE(view.has_value());
  view->FailRegister(kConverterRegister);
  EXPECT_FALSE(board.card.SetConvertMode(2));
  view->FailRegister(std::nullopt);
  EXPECT_EQ(board.card.GetLastError(), "Convert Video Mode Not Found");
  auto after = board.Settings();
  EXPECT_EQ(std::memcmp(before.get(), after.get(), sizeof(BoardSettings)), 0);
}

// The two readers fail differently. ReadSecondaryFormat still resets the index to 0 and fills "Not
// Available" with 2, whereas ReadConvertMode leaves both the index and the record as they were.
TEST(CardReadBack, SecondaryFormatAndConvertModeAreNotReadable) {
  SettingsTestBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  std::uint32_t index = 9;
  TextValueRecord secondary{};
  EXPECT_FALSE(board.card.ReadSecondaryFormat(&index, &secondary));
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(TextOf(secondary.text), "Not Available");
  EXPECT_EQ(Unpacked(secondary.value), 2u);

  index = 9;
  TextThreeValuesRecord mode{};
  // Seeding the text shows whether ReadConvertMode writes the record at all.
  CopyText(mode.text, "kept");
  EXPECT_FALSE(board.card.ReadConvertMode(&index, &mode));
  EXPECT_EQ(index, 9u);
  EXPECT_EQ(TextOf(mode.text), "kept");
}

// Opening fills the stored record with "None" and 32 for both formats and "None" for the mode.
// These are the same defaults the table above expects for this rig at 1920x1080 @ 29.97i.
TEST(SecondFormatCatalogues, DefaultsFillTheOpenedBoardsRecord) {
  SettingsTestBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  auto record = board.Settings();
  EXPECT_EQ(TextOf(record->converterFormat.text), "None");
  EXPECT_EQ(Unpacked(record->converterFormat.value), 32u);
  EXPECT_EQ(TextOf(record->secondaryFormat.text), "None");
  EXPECT_EQ(Unpacked(record->secondaryFormat.value), 32u);
  ExpectThreeValues(record->convertMode, {"None", 0, 0, 0});
}

TEST(SecondFormatCatalogues, UnopenedObject) {
  // The rig is set up for this scope, but the card below is never opened.
  orvik::sim::ScopedTestRig rig("4:0x10196500");
  // Without an open, every count is 0 and the info call returns false, unlike the true results of
  // an opened board. ReadConvertMode also resets the index to 0 here, and SetConvertMode reports
  // "Board Not Opened".
  CVexoCard2 card;
  EXPECT_EQ(card.GetNumConverterFormats(), 0u);
  EXPECT_EQ(card.GetNumSecondaryFormats(), 0u);
  EXPECT_EQ(card.GetNumConvertModes(), 0u);
  TextValueRecord record{};
  EXPECT_FALSE(card.GetConverterFormatInfo(0, &record));
  EXPECT_EQ(TextOf(record.text), "Not Available");
  EXPECT_EQ(Unpacked(record.value), 2u);
  TextThreeValuesRecord mode{};
  std::uint32_t index = 9;
  EXPECT_FALSE(card.ReadConvertMode(&index, &mode));
  EXPECT_EQ(index, 0u);
  ExpectThreeValues(mode, {"Not Available", 0, 0, 0});
  EXPECT_FALSE(card.SetConvertMode(0));
  EXPECT_EQ(card.GetLastError(), "Board Not Opened");
}

}  // namespace
