// Video input catalogue: the inputs each board offers at each primary format, doubled while the
// converter sits on the input side, the analog blocks of the SD standards, and the inputs that are
// not offered.
#include <gtest/gtest.h>

#include <vector>

#include "output_choices.h"

namespace {

// One row the catalogue should report at an index: its text and the two values GetVideoInputInfo
// fills, compared after Unpacked. In the cases below the second value is 1 only on the NTSC-J
// rows, so most rows give just text and input and leave it at 0.
struct ExpectedInput {
  std::string_view text;
  std::uint32_t input = 0;
  std::uint32_t ntscJ = 0;
};

// A board, the choices applied before listing, and the whole ordered list expected; the list's
// size is also the count GetNumVideoInputs must return, and the first index past it must fail.
struct InputCase {
  const char* rig;
  OutputChoices choices;
  std::vector<ExpectedInput> entries;
};

class VideoInputCatalogue : public ::testing::TestWithParam<InputCase> {};

TEST_P(VideoInputCatalogue, ListsTheBoardsInputs) {
  const InputCase& c = GetParam();
  SettingsTestBoard board(c.rig);
  ASSERT_TRUE(board.opened);
  ApplyChoices(board, c.choices);
  // A wrong count ends the case here, so the row checks below never run against a list of another
  // length.
  ASSERT_EQ(board.card.GetNumVideoInputs(), c.entries.size());
  for (std::uint32_t i = 0; i < c.entries.size(); ++i) {
    TextTwoValuesRecord record{};
    EXPECT_TRUE(board.card.GetVideoInputInfo(i, &record)) << i;
    EXPECT_EQ(TextOf(record.text), c.entries[i].text) << i;
    // Failures are labelled by the expected text, so a row that landed at the wrong index shows
    // which entry was wanted there.
    EXPECT_EQ(Unpacked(record.value1), c.entries[i].input) << c.entries[i].text;
    EXPECT_EQ(Unpacked(record.value2), c.entries[i].ntscJ) << c.entries[i].text;
  }
  TextTwoValuesRecord record{};
  // A nonzero value is planted before the failing lookup, so the check that value1 comes back 0
  // proves the failure clears the record instead of leaving it alone.
  record.value1 = 9;
  // The index equal to the count is the first one out of range; for six entries that is index 6.
  EXPECT_FALSE(board.card.GetVideoInputInfo(static_cast<std::uint32_t>(c.entries.size()), &record));
  EXPECT_EQ(TextOf(record.text), "Not a Valid Input.");
  EXPECT_EQ(Unpacked(record.value1), 0u);
  EXPECT_EQ(Unpacked(record.value2), 0u);
  EXPECT_EQ(board.card.GetLastError(), "Video Input Format Not Found");
}

// Analog inputs for the 486-line and 480-line primaries: four connectors with input values 3 to 6,
// listed with second value 0 and then again as NTSC-J with second value 1, eight rows in all.
const std::vector<ExpectedInput> k525Block{
    {"Composite NTSC", 3, 0},           {"S-Video NTSC", 4, 0},
    {"Component Betacam NTSC", 5, 0},   {"Component SMPTE NTSC", 6, 0},
    {"Composite NTSC-J", 3, 1},         {"S-Video NTSC-J", 4, 1},
    {"Component Betacam NTSC-J", 5, 1}, {"Component SMPTE NTSC-J", 6, 1}};

// Concatenates three lists in order; head is taken by value and returned grown, and end defaults
// to empty so two-list calls add nothing after tail. The 720x486 case of 0x10266400 gives 2 + 8 +
// 1 = 11 rows.
std::vector<ExpectedInput> Join(std::vector<ExpectedInput> head,
                                const std::vector<ExpectedInput>& tail,
                                std::vector<ExpectedInput> end = {}) {
  head.insert(head.end(), tail.begin(), tail.end());
  head.insert(head.end(), end.begin(), end.end());
  return head;
}

// The 576-line block used in the doubled lists that end with the HD component entry; its SMPTE row
// names PAL, where k625Plain, used in the single lists, does not.
const std::vector<ExpectedInput> k625BesideHD{{"Composite", 3, 0},
                                              {"S-Video", 4, 0},
                                              {"Component Betacam", 5, 0},
                                              {"Component SMPTE PAL", 6, 0}};
const std::vector<ExpectedInput> k625Plain{
    {"Composite", 3, 0}, {"S-Video", 4, 0}, {"Component Betacam", 5, 0}, {"Component SMPTE", 6, 0}};

// Each case names the rig, the OutputChoices (primary format, plus a converter index where given)
// and the full list. With the converter on the input side the list is doubled with Primary and
// Secondary suffixes, so three SDI rows become six; 0x10174700 at index 1 doubles to five, without
// a Secondary dual link. The format matters too: 1920x1080 @ 50.00p on 0x10196500 offers only the
// dual link, input value 2.
INSTANTIATE_TEST_SUITE_P(
    Boards, VideoInputCatalogue,
    ::testing::Values(
        // Input-side converter ("720x486 @ 29.97i (I)"): Primary and Secondary variants.
        InputCase{"4:0x10196500",
                  {"1920x1080 @ 29.97i", 2},
                  {{"Single Link SDI 1 - Primary", 0},
                   {"Single Link SDI 2 - Primary", 1},
                   {"Dual Link SDI - Primary", 2},
                   {"Single Link SDI 1 - Secondary", 0},
                   {"Single Link SDI 2 - Secondary", 1},
                   {"Dual Link SDI - Secondary", 2}}},
        InputCase{"4:0x10196500",
                  {"1920x1080 @ 29.97i", 4},
                  {{"Single Link SDI 1", 0}, {"Single Link SDI 2", 1}, {"Dual Link SDI", 2}}},
        InputCase{"4:0x10196500", {"1920x1080 @ 50.00p"}, {{"Dual Link SDI", 2}}},
        InputCase{"4:0x10196500",
                  {"720x486 @ 29.97i", 4},
                  {{"Single Link SDI 1 - Primary", 0},
                   {"Single Link SDI 2 - Primary", 1},
                   {"Dual Link SDI - Primary", 2},
                   {"Single Link SDI 1 - Secondary", 0},
                   {"Single Link SDI 2 - Secondary", 1},
                   {"Dual Link SDI - Secondary", 2}}},
        InputCase{"4:0x10196500",
                  {"720x486 @ 29.97i", 5},
                  {{"Single Link SDI 1", 0}, {"Single Link SDI 2", 1}, {"Dual Link SDI", 2}}},
        // Acting as 0x10196500, but its first input carries no number.
        InputCase{"4:0x10378800",
                  {"1920x1080 @ 29.97i"},
                  {{"Single Link SDI", 0}, {"Single Link SDI 2", 1}, {"Dual Link SDI", 2}}},
        InputCase{"4:0x10174700",
                  {"1920x1080 @ 29.97i", 1},
                  {{"Single Link SDI 1 - Primary", 0},
                   {"Single Link SDI 2 - Primary", 1},
                   {"Dual Link SDI - Primary", 2},
                   {"Single Link SDI 1 - Secondary", 0},
                   {"Single Link SDI 2 - Secondary", 1}}},
        InputCase{"4:0x10174700",
                  {"1920x1080 @ 29.97i", 2},
                  {{"Single Link SDI 1", 0}, {"Single Link SDI 2", 1}, {"Dual Link SDI", 2}}},
        InputCase{
            "4:0x10266400",
            {"720x486 @ 29.97i"},
            Join({{"Single Link SDI", 0}, {"HDMI", 7}}, k525Block, {{"Component SMPTE HD", 6}})},
        InputCase{"4:0x10266400",
                  {"720x576 @ 25.00i", 1},
                  Join({{"Single Link SDI - Primary", 0},
                        {"HDMI - Primary", 7},
                        {"Single Link SDI - Secondary", 0},
                        {"HDMI - Secondary", 7}},
                       k625BesideHD, {{"Component SMPTE HD", 6}})},
        InputCase{"4:0x10266400",
                  {"1280x720 @ 50.00p", 2},
                  {{"Single Link SDI - Primary", 0},
                   {"HDMI - Primary", 7},
                   {"Single Link SDI - Secondary", 0},
                   {"HDMI - Secondary", 7},
                   {"Component SMPTE HD", 6}}},
        InputCase{"4:0x10266400",
                  {"1920x1080 @ 29.97i"},
                  {{"Single Link SDI", 0}, {"HDMI", 7}, {"Component SMPTE HD", 6}}},
        InputCase{"4:0x10266400", {"1920x1080 @ 25.00p"}, {{"Single Link SDI", 0}, {"HDMI", 7}}},
        InputCase{"4:0x10266400", {"1920x1080 @ 59.94p"}, {{"Single Link SDI", 0}, {"HDMI", 7}}},
        InputCase{
            "4:0x10184500", {"1920x1080 @ 25.00i"}, {{"Single Link SDI", 0}, {"Component", 6}}},
        InputCase{"4:0x10184500", {"2048x1080 @ 24.00p"}, {{"Single Link SDI", 0}}},
        InputCase{"4:0x10184500", {"720x576 @ 25.00i"}, Join({{"Single Link SDI", 0}}, k625Plain)},
        InputCase{"4:0x10184500",
                  {"720x576 @ 25.00i", 2},
                  Join({{"Single Link SDI - Primary", 0}, {"Single Link SDI - Secondary", 0}},
                       k625BesideHD, {{"Component SMPTE HD", 6}})},
        InputCase{"4:0x10352300",
                  {"720x486 @ 29.97i", 1},
                  Join({{"Single Link SDI - Primary", 0}, {"Single Link SDI - Secondary", 0}},
                       k525Block, {{"Component SMPTE HD", 6}})},
        InputCase{"4:0x10184500", {"720x486 @ 29.97i"}, Join({{"Single Link SDI", 0}}, k525Block)},
        InputCase{"4:0x10280300",
                  {"720x486 @ 29.97i", 3},
                  {{"Single Link SDI - Primary", 0},
                   {"HDMI - Primary", 7},
                   {"Single Link SDI - Secondary", 0},
                   {"HDMI - Secondary", 7}}},
        InputCase{"4:0x10280300", {"720x486 @ 29.97i"}, {{"Single Link SDI", 0}, {"HDMI", 7}}},
        InputCase{"4:0x10183400", {"720x576 @ 25.00i"}, Join({{"Single Link SDI", 0}}, k625Plain)},
        InputCase{"4:0x10183400", {"720x480 @ 29.97i"}, Join({{"Single Link SDI", 0}}, k525Block)},
        InputCase{"4:0x10148300", {}, {{"Single Link SDI", 0}, {"Dual Link SDI", 2}}},
        InputCase{"4:0x10113800", {}, {{"Single Link SDI", 0}}}));

// The name returned matches the text of the first row each board lists in the catalogue above:
// numbered on 0x10196500 and 0x10174700, unnumbered on 0x10378800 and 0x10266400.
TEST(VideoInputs, FirstSDIInputName) {
  struct Case {
    const char* rig;
    const char* name;
  };
  for (const Case c :
       {Case{"4:0x10196500", "Single Link SDI 1"}, Case{"4:0x10174700", "Single Link SDI 1"},
        Case{"4:0x10378800", "Single Link SDI"}, Case{"4:0x10266400", "Single Link SDI"}}) {
    SettingsTestBoard board(c.rig);
    ASSERT_TRUE(board.opened) << c.rig;
    EXPECT_EQ(board.card.GetFirstSDIInputName(), c.name) << c.rig;
  }
}

// Runs on 0x10196500 only. Doubling alone is not enough: 720x486 with converter index 4 doubles
// the catalogue list yet reports false here, while indexes 1 and 3 report true; an HD primary
// reports false even at index 1.
TEST(VideoInputs, HDConverterInputIsTheInputSideHDEntryOfAnSDPrimary) {
  struct Case {
    OutputChoices choices;
    bool hd;
  };
  for (const Case& c : {Case{{"720x486 @ 29.97i", 1}, true}, Case{{"720x486 @ 29.97i", 3}, true},
                        Case{{"720x486 @ 29.97i", 4}, false}, Case{{"720x486 @ 29.97i", 0}, false},
                        Case{{"720x576 @ 25.00i", 2}, true}, Case{{"720x576 @ 25.00i", 3}, false},
                        Case{{"1920x1080 @ 29.97i", 1}, false}}) {
    // A fresh board for each case, so one case's choices never stay applied for the next.
    SettingsTestBoard board("4:0x10196500");
    ASSERT_TRUE(board.opened);
    ApplyChoices(board, c.choices);
    EXPECT_EQ(board.card.IsHDConverterInput(), c.hd)
        << c.choices.primary << " converter " << c.choices.converterIndex;
  }
}

// A card that was never opened, on a rig that does hold a board: the lookup fails with board-level
// text and error, not the out-of-range ones the catalogue cases expect.
TEST(VideoInputs, UnopenedObject) {
  orvik::sim::ScopedTestRig rig("4:0x10196500");
  // Declared after the rig, so it is destroyed first, while the rig still exists.
  CVexoCard2 card;
  EXPECT_EQ(card.GetNumVideoInputs(), 0u);
  TextTwoValuesRecord record{};
  EXPECT_FALSE(card.GetVideoInputInfo(0, &record));
  EXPECT_EQ(TextOf(record.text), "Not a Valid Board ID.");
  EXPECT_FALSE(card.IsHDConverterInput());
  EXPECT_EQ(card.GetLastError(), "Board Not Opened");
}

}  // namespace
