// SDI1 and SDI2/HDMI output catalogues: every board group in the states that change its lists
// (second picture or not, the stored SDI1 choice), the defaults, the read-back of a stored value,
// and the texts of choices that are not offered.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "output_choices.h"

namespace {

// Checks one connector's list: the count, each entry's text and value, then the first index past
// the end. That index must fail, fill in notOffered and set "SDI Format Not Found"; `second`
// selects the SDI2 calls. An ASSERT failure here returns from this helper only, so the calling
// test goes on to its default checks.
void ExpectCatalogue(CVexoCard2& card, bool second, const std::vector<ExpectedEntry>& expected,
                     ExpectedEntry notOffered) {
  const std::uint32_t count = second ? card.GetNumSDI2Outputs() : card.GetNumSDI1Outputs();
  ASSERT_EQ(count, expected.size());
  for (std::uint32_t i = 0; i < expected.size(); ++i) {
    TextValueRecord record{};
    const bool ok =
        second ? card.GetSDI2OutputInfo(i, &record) : card.GetSDI1OutputInfo(i, &record);
    EXPECT_TRUE(ok) << i;
    EXPECT_EQ(TextOf(record.text), expected[i].text) << i;
    EXPECT_EQ(Unpacked(record.value), expected[i].value) << i;
  }
  TextValueRecord record{};
  // The probe index equals the count, e.g. 4 on a four-entry list, which is the first index not
  // offered.
  const std::uint32_t past = count;
  const bool ok =
      second ? card.GetSDI2OutputInfo(past, &record) : card.GetSDI1OutputInfo(past, &record);
  EXPECT_FALSE(ok);
  EXPECT_EQ(TextOf(record.text), notOffered.text);
  EXPECT_EQ(Unpacked(record.value), notOffered.value);
  // The error text is the same for both connectors, also on 4:0x10280300, where the not-offered
  // text names HDMI.
  EXPECT_EQ(card.GetLastError(), "SDI Format Not Found");
}

// Fallback entry expected for an index past either list; SDI2Case uses it unless a case gives its
// own.
constexpr ExpectedEntry kNotValidSDI{"Not a Valid SDI Output.", 0};

// `choices` is applied to the board before the list is read; `entries` is the whole expected list
// in index order.
struct SDI1Case {
  const char* rig;
  OutputChoices choices;
  std::vector<ExpectedEntry> entries;
};

class SDI1Catalogue : public ::testing::TestWithParam<SDI1Case> {};

TEST_P(SDI1Catalogue, ListsTheBoardsChoices) {
  const SDI1Case& c = GetParam();
  SettingsTestBoard board(c.rig);
  ASSERT_TRUE(board.opened);
  ApplyChoices(board, c.choices);
  ExpectCatalogue(board.card, false, c.entries, kNotValidSDI);

  // The default is always the first entry of the list the board offers now.
  std::uint32_t index = 7;
  TextValueRecord record{};
  // The index starts at 7 so the check sees the call write 0 rather than leave it alone.
  ASSERT_TRUE(board.card.GetDefaultSDI1Output(&index, &record));
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(TextOf(record.text), c.entries.front().text);
  EXPECT_EQ(Unpacked(record.value), c.entries.front().value);
}

// Values are not positions: "Dual Link SDI" is index 1 with value 2, and no list here uses value
// 1.
const std::vector<ExpectedEntry> kKeyerSingle{
    {"Single Link SDI", 0}, {"Dual Link SDI", 2}, {"Video + Key (V)", 3}, {"Video + Key (K)", 4}};
// Primary and Secondary entries repeat the values 0 and 2, so on this list a value alone does not
// pick out one entry.
const std::vector<ExpectedEntry> k10196500Dual{{"Single Link SDI - Primary", 0},
                                               {"Dual Link SDI - Primary", 2},
                                               {"Single Link SDI - Secondary", 0},
                                               {"Dual Link SDI - Secondary", 2},
                                               {"Video + Key (V)", 3},
                                               {"Video + Key (K)", 4}};
const std::vector<ExpectedEntry> kPrimaryOrSecondary{{"Single Link SDI - Primary", 0},
                                                     {"Single Link SDI - Secondary", 0}};
const std::vector<ExpectedEntry> kSingle{{"Single Link SDI", 0}};
const std::vector<ExpectedEntry> kDualLinkBoard{{"Single Link SDI", 0}, {"Dual Link SDI", 2}};

INSTANTIATE_TEST_SUITE_P(
    Boards, SDI1Catalogue,
    ::testing::Values(
        // The default rig's board: four outputs while no second picture is chosen.
        SDI1Case{"4:0x10196500", {"1920x1080 @ 29.97i"}, kKeyerSingle},
        SDI1Case{"4:0x10196500", {"1920x1080 @ 29.97i", 0, 1}, k10196500Dual},
        // An input-side converter feeds no output unless an analog input is chosen.
        SDI1Case{"4:0x10196500", {"1920x1080 @ 29.97i", 1, 0, 0}, kKeyerSingle},
        SDI1Case{"4:0x10196500", {"1920x1080 @ 29.97i", 1, 0, 3}, k10196500Dual},
        SDI1Case{"4:0x10196500", {"1920x1080 @ 29.97i", 3, 0, 0}, k10196500Dual},
        SDI1Case{"4:0x10196500", {"1920x1080 @ 60.00p", 0, 1}, {{"Dual Link SDI", 2}}},
        SDI1Case{"4:0x10196500", {"1920x1080 @ 29.97p", 0, 0}, kKeyerSingle},
        SDI1Case{"4:0x10378800", {"720x486 @ 29.97i", 0, 2}, k10196500Dual},
        SDI1Case{"4:0x10174700",
                 {"1920x1080 @ 29.97i", 0, 1},
                 {{"Single Link SDI - Primary", 0},
                  {"Dual Link SDI - Primary", 2},
                  {"Single Link SDI - Secondary", 0},
                  {"Video + Key (V)", 3},
                  {"Video + Key (K)", 4}}},
        SDI1Case{"4:0x10174700", {"1920x1080 @ 29.97i"}, kKeyerSingle},
        SDI1Case{"4:0x10266400", {"1920x1080 @ 29.97i", 0, 1}, kPrimaryOrSecondary},
        SDI1Case{"4:0x10266400", {"1920x1080 @ 29.97i"}, kSingle},
        SDI1Case{"4:0x10266400", {"1920x1080 @ 50.00p"}, {{"Dual Link SDI", 2}}},
        // A 525-line primary never puts the converter board's converter on an output.
        SDI1Case{"4:0x10184500", {"720x486 @ 29.97i", 1}, kSingle},
        SDI1Case{"4:0x10184500", {"1920x1080 @ 29.97i", 1}, kPrimaryOrSecondary},
        SDI1Case{"4:0x10352300", {"1920x1080 @ 25.00i", 0, 1}, kPrimaryOrSecondary},
        SDI1Case{"4:0x10280300", {"1920x1080 @ 29.97i", 0, 1}, kPrimaryOrSecondary},
        SDI1Case{"4:0x10280300", {"1280x720 @ 60.00p", 0, 0}, kSingle},
        SDI1Case{"4:0x10148300", {}, kDualLinkBoard}, SDI1Case{"4:0x10160200", {}, kDualLinkBoard},
        SDI1Case{"4:0x10183400", {"720x576 @ 25.00i"}, {{"Single Link SDI ", 0}}},
        SDI1Case{"4:0x10113800", {}, kSingle}));

// A secondary index stored straight through SetSettings, without checking it against any list,
// still leaves one entry per connector. This matches the SecondPicture case that reports no second
// picture for this board and format.
TEST(SDI1Catalogue, SecondaryChoiceOn10280300At720p60IsNoSecondPicture) {
  SettingsTestBoard board("4:0x10280300");
  ASSERT_TRUE(board.opened);
  board.SetPrimaryFormat("1280x720 @ 60.00p");
  auto record = board.Settings();
  record->secondaryFormatIndex = 1;  // as a stored record may carry it
  ASSERT_TRUE(board.card.SetSettings(record.get()));
  EXPECT_EQ(board.card.GetNumSDI1Outputs(), 1u);
  EXPECT_EQ(board.card.GetNumSDI2Outputs(), 1u);
}

// `sdi1` is stored before the SDI2 list is read; `notOffered` is the fallback expected past the
// end, kNotValidSDI unless a case gives its own.
struct SDI2Case {
  const char* rig;
  OutputChoices choices;
  ExpectedEntry sdi1;  // the stored SDI1 choice
  std::vector<ExpectedEntry> entries;
  ExpectedEntry defaultEntry;
  ExpectedEntry notOffered = kNotValidSDI;
};

class SDI2Catalogue : public ::testing::TestWithParam<SDI2Case> {};

// The order is ApplyChoices, then StoreSDI1, then the list, since the SDI2 list depends on the
// stored SDI1 choice.
TEST_P(SDI2Catalogue, FollowsTheSDI1Choice) {
  const SDI2Case& c = GetParam();
  SettingsTestBoard board(c.rig);
  ASSERT_TRUE(board.opened);
  ApplyChoices(board, c.choices);
  StoreSDI1(board, c.sdi1.text, c.sdi1.value);
  ExpectCatalogue(board.card, true, c.entries, c.notOffered);

  std::uint32_t index = 7;
  TextValueRecord record{};
  ASSERT_TRUE(board.card.GetDefaultSDI2Output(&index, &record));
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(TextOf(record.text), c.defaultEntry.text);
  EXPECT_EQ(Unpacked(record.value), c.defaultEntry.value);
}

// SDI2 entries carry the SDI1 value, not their own: with "Video + Key (V)" (3) on SDI1, the only
// SDI2 entry is "Video + Key (K)" with 3, and the reverse with 4. The default need not equal the
// single entry: 4:0x10266400 at 50p lists "3G HDMI" but defaults to "Dual Link SDI". Only the
// 4:0x10280300 cases change the not-offered entry, to an HDMI text with value 5.
INSTANTIATE_TEST_SUITE_P(
    Boards, SDI2Catalogue,
    ::testing::Values(
        // Keyer boards with a second picture: SDI2 completes the pair SDI1 starts.
        SDI2Case{"4:0x10196500",
                 {"1920x1080 @ 29.97i", 0, 1},
                 {"Dual Link SDI - Secondary", 2},
                 {{"Dual Link SDI - Secondary", 2}},
                 {"Dual Link SDI - Secondary", 2}},
        SDI2Case{"4:0x10196500",
                 {"1920x1080 @ 29.97i", 0, 1},
                 {"Video + Key (V)", 3},
                 {{"Video + Key (K)", 3}},
                 {"Video + Key (K)", 3}},
        SDI2Case{"4:0x10196500",
                 {"1920x1080 @ 29.97i", 0, 1},
                 {"Video + Key (K)", 4},
                 {{"Video + Key (V)", 4}},
                 {"Video + Key (V)", 4}},
        SDI2Case{"4:0x10196500",
                 {"1920x1080 @ 29.97i", 0, 1},
                 {"Single Link SDI - Primary", 0},
                 kPrimaryOrSecondary,
                 {"Single Link SDI - Primary", 0}},
        SDI2Case{"4:0x10266400",
                 {"1920x1080 @ 29.97i", 0, 1},
                 {"Single Link SDI - Primary", 0},
                 {{"HDMI - Primary", 5}, {"HDMI - Secondary", 5}},
                 {"HDMI - Primary", 5}},
        // Keyer boards without a second picture.
        SDI2Case{"4:0x10266400",
                 {"1920x1080 @ 50.00p"},
                 {"Dual Link SDI", 2},
                 {{"3G HDMI", 2}},
                 {"Dual Link SDI", 2}},
        SDI2Case{"4:0x10196500",
                 {"1920x1080 @ 29.97i"},
                 {"Dual Link SDI", 2},
                 {{"Dual Link SDI", 2}},
                 {"Dual Link SDI", 2}},
        SDI2Case{"4:0x10196500",
                 {"1920x1080 @ 29.97i"},
                 {"Video + Key (K)", 4},
                 {{"Video + Key (V)", 4}},
                 {"Video + Key (V)", 4}},
        SDI2Case{"4:0x10196500",
                 {"1920x1080 @ 29.97i"},
                 {"Single Link SDI", 0},
                 kSingle,
                 {"Single Link SDI", 0}},
        SDI2Case{"4:0x10266400",
                 {"1920x1080 @ 29.97i"},
                 {"Single Link SDI", 0},
                 {{"HDMI", 5}},
                 {"HDMI", 5}},
        SDI2Case{"4:0x10184500",
                 {"1920x1080 @ 29.97i", 0, 1},
                 {"Single Link SDI - Primary", 0},
                 kPrimaryOrSecondary,
                 {"Single Link SDI - Primary", 0}},
        SDI2Case{"4:0x10184500",
                 {"1920x1080 @ 29.97i"},
                 {"Single Link SDI", 0},
                 kSingle,
                 {"Single Link SDI", 0}},
        SDI2Case{"4:0x10280300",
                 {"1920x1080 @ 29.97i", 0, 1},
                 {"Single Link SDI - Primary", 0},
                 {{"HDMI - Primary", 5}, {"HDMI - Secondary", 5}},
                 {"HDMI - Primary", 5},
                 {"Not a Valid HDMI Output.", 5}},
        SDI2Case{"4:0x10280300",
                 {"1920x1080 @ 29.97i"},
                 {"Single Link SDI", 0},
                 {{"HDMI", 5}},
                 {"HDMI", 5},
                 {"Not a Valid HDMI Output.", 5}},
        SDI2Case{"4:0x10148300", {}, {"Dual Link SDI", 2}, kDualLinkBoard, {"Single Link SDI", 0}},
        // The SD-only board's entry has a trailing blank, its default has none.
        SDI2Case{"4:0x10183400",
                 {},
                 {"Single Link SDI ", 0},
                 {{"Single Link SDI ", 0}},
                 {"Single Link SDI", 0}},
        SDI2Case{"4:0x10113800", {}, {"Single Link SDI", 0}, kSingle, {"Single Link SDI", 0}}));

// 4:0x10378800 reports no HDMI, like 4:0x10196500; the two boards that report HDMI are the ones
// whose SDI2 lists above show HDMI entries.
TEST(SDIOutputs, HDMIFollowsTheBoardsOwnID) {
  struct Case {
    const char* rig;
    bool hdmi;
  };
  for (const Case c : {Case{"4:0x10266400", true}, Case{"4:0x10280300", true},
                       Case{"4:0x10196500", false}, Case{"4:0x10378800", false}}) {
    SettingsTestBoard board(c.rig);
    ASSERT_TRUE(board.opened) << c.rig;
    EXPECT_EQ(board.card.HasHDMIOutput(), c.hdmi) << c.rig;
  }
}

// storedValue goes into both the SDI1 and SDI2 records; found, index and entry are expected from
// both Find calls, and error is checked only when found is false.
struct ReadBackCase {
  const char* rig;
  std::uint32_t storedValue;
  bool found;
  std::uint32_t index;
  ExpectedEntry entry;
  const char* error;
};

class SDIOutputReadBack : public ::testing::TestWithParam<ReadBackCase> {};

TEST_P(SDIOutputReadBack, FindsTheStoredValueOnBothConnectors) {
  const ReadBackCase& c = GetParam();
  SettingsTestBoard board(c.rig);
  ASSERT_TRUE(board.opened);
  auto record = board.Settings();
  record->sdi1Output.value = c.storedValue;
  record->sdi2Output.value = c.storedValue;
  ASSERT_TRUE(board.card.SetSettings(record.get()));

  for (bool second : {false, true}) {
    // Preset to 9 so the check sees the index written on every path, the not-found one included.
    std::uint32_t index = 9;
    TextValueRecord found{};
    const bool ok = second ? board.card.FindSDI2OutputFromValue(&index, &found)
                           : board.card.FindSDI1OutputFromValue(&index, &found);
    EXPECT_EQ(ok, c.found) << second;
    EXPECT_EQ(index, c.index) << second;
    EXPECT_EQ(TextOf(found.text), c.entry.text) << second;
    EXPECT_EQ(Unpacked(found.value), c.entry.value) << second;
    if (!c.found) {
      EXPECT_EQ(board.card.GetLastError(), c.error);
    }
  }
}

// Values outside the list are handled differently by board. On 4:0x10148300, value 3 is not found,
// yet the index becomes 0 and the record gets "Not a Valid Board ID." with "Unknown Board Type".
// The single-entry boards 4:0x10183400 and 4:0x10113800 return their only entry for values 2 and
// 5.
INSTANTIATE_TEST_SUITE_P(
    Boards, SDIOutputReadBack,
    ::testing::Values(
        ReadBackCase{"4:0x10148300", 0, true, 0, {"Single Link SDI", 0}, ""},
        ReadBackCase{"4:0x10148300", 2, true, 1, {"Dual Link SDI", 2}, ""},
        ReadBackCase{
            "4:0x10148300", 3, false, 0, {"Not a Valid Board ID.", 0}, "Unknown Board Type"},
        ReadBackCase{"4:0x10183400", 2, true, 0, {"Single Link SDI", 0}, ""},
        ReadBackCase{"4:0x10113800", 5, true, 0, {"Single Link SDI", 0}, ""}));

// On these three boards, in the state they open in, both Find calls fail and write nothing, so the
// caller's 9, "kept" and 77 survive. This is unlike the 4:0x10148300 not-found case, which
// overwrites both index and record.
TEST(SDIOutputReadBack, BoardsWithSharedValuesLeaveTheCallersRecordAlone) {
  for (const char* rig : {"4:0x10196500", "4:0x10184500", "4:0x10280300"}) {
    SettingsTestBoard board(rig);
    ASSERT_TRUE(board.opened) << rig;
    std::uint32_t index = 9;
    TextValueRecord found{};
    CopyText(found.text, "kept");
    found.value = 77;
    EXPECT_FALSE(board.card.FindSDI1OutputFromValue(&index, &found)) << rig;
    EXPECT_FALSE(board.card.FindSDI2OutputFromValue(&index, &found)) << rig;
    EXPECT_EQ(index, 9u);
    EXPECT_EQ(TextOf(found.text), "kept");
    EXPECT_EQ(Unpacked(found.value), 77u);
  }
}

// Opening fills the stored record from the defaults: the first entry of the four-entry SDI1 list,
// and "Single Link SDI" at index 0 for SDI2.
TEST(SDIOutputs, DefaultsFillTheOpenedBoardsRecord) {
  SettingsTestBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  EXPECT_EQ(board.card.GetNumSDI1Outputs(), 4u);
  auto record = board.Settings();
  EXPECT_EQ(TextOf(record->sdi1Output.text), "Single Link SDI");
  EXPECT_EQ(Unpacked(record->sdi1Output.value), 0u);
  EXPECT_EQ(Unpacked(record->sdi1OutputIndex), 0u);
  EXPECT_EQ(TextOf(record->sdi2Output.text), "Single Link SDI");
  EXPECT_EQ(Unpacked(record->sdi2OutputIndex), 0u);
}

// Unopened, each count is 0 and each call fails, yet the outputs are still written: the info call
// replaces value 9 with 0 and the fallback text, and GetDefaultSDI2Output resets index 9 to 0.
TEST(SDIOutputs, UnopenedObjectOffersNothing) {
  orvik::sim::ScopedTestRig rig("4:0x10196500");
  CVexoCard2 card;
  EXPECT_EQ(card.GetNumSDI1Outputs(), 0u);
  EXPECT_EQ(card.GetNumSDI2Outputs(), 0u);
  TextValueRecord record{};
  record.value = 9;
  EXPECT_FALSE(card.GetSDI1OutputInfo(0, &record));
  EXPECT_EQ(TextOf(record.text), "Not a Valid Board ID.");
  EXPECT_EQ(Unpacked(record.value), 0u);
  std::uint32_t index = 9;
  EXPECT_FALSE(card.GetDefaultSDI2Output(&index, &record));
  EXPECT_EQ(index, 0u);
  // The last error is checked only after the Find call, and a null record is answered with false.
  EXPECT_FALSE(card.FindSDI1OutputFromValue(&index, &record));
  EXPECT_EQ(card.GetLastError(), "Board Not Opened");
  EXPECT_FALSE(card.GetSDI2OutputInfo(0, nullptr));
}

}  // namespace
