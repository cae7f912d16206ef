// Analog output catalogue (base lists per format family and their extension by a second format),
// its default and read-back, the analog output code on the card, and the video sync outputs.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "output_choices.h"

namespace {

// The record every failed or empty analog lookup on an opened board is expected to fill: an index
// past the list, a board without analog outputs, and a stored signal that
// FindAnalogOutputFromValue cannot place.
constexpr ExpectedThreeValues kNoAnalogOutput{"No Analog Output", 4, 0, 0};

// Compares the text and all three values. Each value goes through Unpacked before the comparison,
// and the expected text is streamed with each value check so that a failure names the row it came
// from.
void ExpectRecord(const TextThreeValuesRecord& record, const ExpectedThreeValues& expected) {
  EXPECT_EQ(TextOf(record.text), expected.text);
  EXPECT_EQ(Unpacked(record.value1), expected.value1) << expected.text;
  EXPECT_EQ(Unpacked(record.value2), expected.value2) << expected.text;
  EXPECT_EQ(Unpacked(record.value3), expected.value3) << expected.text;
}

// One board rig and its output choices, the entries GetAnalogOutputInfo must give for indexes 0
// upward in that order, and the index GetDefaultAnalogOutput must report. An empty list means the
// format has no analog output.
struct AnalogCase {
  const char* rig;
  OutputChoices choices;
  std::vector<ExpectedThreeValues> entries;
  std::uint32_t defaultIndex;
};

class AnalogCatalogue : public ::testing::TestWithParam<AnalogCase> {};

// Walks the whole catalogue. The count must equal the list size and each index must give its row.
// The first index past the end must fail while still filling the none record and the error text,
// and then the default is read back.
TEST_P(AnalogCatalogue, ListsFamilyAndSecondFormat) {
  const AnalogCase& c = GetParam();
  SettingsTestBoard board(c.rig);
  ASSERT_TRUE(board.opened);
  ApplyChoices(board, c.choices);
  // An assertion rather than an expectation, so a count mismatch stops the case before the
  // per-index checks report a cascade of wrong rows.
  ASSERT_EQ(board.card.GetNumAnalogOutputs(), c.entries.size());
  for (std::uint32_t i = 0; i < c.entries.size(); ++i) {
    TextThreeValuesRecord record{};
    EXPECT_TRUE(board.card.GetAnalogOutputInfo(i, &record)) << i;
    ExpectRecord(record, c.entries[i]);
  }
  TextThreeValuesRecord record{};
  // The value c.entries.size() is one past the last entry. The call returns false yet still writes
  // kNoAnalogOutput into the record, which ExpectRecord checks next.
  EXPECT_FALSE(
      board.card.GetAnalogOutputInfo(static_cast<std::uint32_t>(c.entries.size()), &record));
  ExpectRecord(record, kNoAnalogOutput);
  EXPECT_EQ(board.card.GetLastError(), "Failed to Get Analog Output Description");

  // Preset to 99 so that a call leaving the index untouched fails the comparison, including the
  // empty-list case where 0 is expected.
  std::uint32_t index = 99;
  ASSERT_TRUE(board.card.GetDefaultAnalogOutput(&index, &record));
  EXPECT_EQ(index, c.defaultIndex);
  // With no entries (the 1920x1080 @ 60.00p case) the default call still succeeds. It reports
  // index 0 with the text Not Available rather than the none record.
  if (c.entries.empty()) {
    ExpectRecord(record, {"Not Available", 4, 0, 0});
  } else {
    ExpectRecord(record, c.entries[c.defaultIndex]);
  }
}

// The 525-line base list. value3 is 1 only on the two NTSC-J rows, and the read-back tests below
// match a stored value3 of 1 to exactly those rows.
const std::vector<ExpectedThreeValues> k525{
    {"Composite + S-Video NTSC", 4, 0, 0}, {"Composite + S-Video NTSC-J", 5, 0, 1},
    {"Component Betacam NTSC", 2, 2, 0},   {"Component Betacam NTSC-J", 3, 2, 1},
    {"Component SMPTE", 1, 1, 0},          {"Component RGB", 0, 3, 0}};
// The three-entry list a 1920x1080 @ 29.97i primary gives when no second list extends it; its
// default is index 0.
const std::vector<ExpectedThreeValues> k1080i{
    {"Component SMPTE", 12, 1, 0}, {"Component RGB", 9, 3, 0}, {"Component XVGA", 15, 4, 0}};

// Where a second format extends the list, the primary's block comes first and the second follows,
// with most texts tagged (HD), (SD), (720), (1080) or (2) and value1 to value3 as in the base
// lists. The HD-plus-SD case is k1080i tagged (HD), followed by k525 with its Component SMPTE and
// RGB rows tagged (SD). Other choices keep the untagged base list, as 4:0x10280300 does with
// {"1280x720 @ 50.00p", 0, 1}.
INSTANTIATE_TEST_SUITE_P(
    Boards, AnalogCatalogue,
    ::testing::Values(
        AnalogCase{"4:0x10196500", {"1920x1080 @ 29.97i"}, k1080i, 0},
        // HD primary, SD secondary.
        AnalogCase{"4:0x10196500",
                   {"1920x1080 @ 29.97i", 0, 1},
                   {{"Component SMPTE (HD)", 12, 1, 0},
                    {"Component RGB (HD)", 9, 3, 0},
                    {"Component XVGA (HD)", 15, 4, 0},
                    {"Composite + S-Video NTSC", 4, 0, 0},
                    {"Composite + S-Video NTSC-J", 5, 0, 1},
                    {"Component Betacam NTSC", 2, 2, 0},
                    {"Component Betacam NTSC-J", 3, 2, 1},
                    {"Component SMPTE (SD)", 1, 1, 0},
                    {"Component RGB (SD)", 0, 3, 0}},
                   0},
        // HD primary, HD secondary: the primary's line count first.
        AnalogCase{"4:0x10196500",
                   {"1280x720 @ 59.94p", 0, 2},
                   {{"Component SMPTE (720)", 14, 1, 0},
                    {"Component RGB (720)", 11, 3, 0},
                    {"Component XVGA (720)", 17, 4, 0},
                    {"Component SMPTE (1080)", 12, 1, 0},
                    {"Component RGB (1080)", 9, 3, 0},
                    {"Component XVGA (1080)", 15, 4, 0}},
                   0},
        // SD primary, HD secondary: the HD XVGA entry carries no marker.
        AnalogCase{"4:0x10196500",
                   {"720x576 @ 25.00i", 0, 1},
                   {{"Composite + S-Video", 8, 0, 0},
                    {"Component SMPTE (SD)", 7, 1, 0},
                    {"Component RGB (SD)", 6, 3, 0},
                    {"Component SMPTE (HD)", 12, 1, 0},
                    {"Component RGB (HD)", 9, 3, 0},
                    {"Component XVGA", 15, 4, 0}},
                   0},
        // SD primary and an output-side converter of the same standard: a second block.
        AnalogCase{"4:0x10196500",
                   {"720x486 @ 29.97i", 7},
                   {{"Composite + S-Video NTSC", 4, 0, 0},
                    {"Composite + S-Video NTSC-J", 5, 0, 1},
                    {"Component Betacam NTSC", 2, 2, 0},
                    {"Component Betacam NTSC-J", 3, 2, 1},
                    {"Component SMPTE", 1, 1, 0},
                    {"Component RGB", 0, 3, 0},
                    {"Composite + S-Video NTSC (2)", 4, 0, 0},
                    {"Composite + S-Video NTSC-J 2)", 5, 0, 1},
                    {"Component Betacam NTSC 2)", 2, 2, 0},
                    {"Component Betacam NTSC-J (2)", 3, 2, 1},
                    {"Component SMPTE (2)", 1, 1, 0},
                    {"Component RGB (2)", 0, 3, 0}},
                   4},
        AnalogCase{"4:0x10196500",
                   {"720x576 @ 25.00i", 6},
                   {{"Composite + S-Video", 8, 0, 0},
                    {"Component SMPTE", 7, 1, 0},
                    {"Component RGB", 6, 3, 0},
                    {"Composite + S-Video (2)", 8, 0, 0},
                    {"Component SMPTE (2)", 7, 1, 0},
                    {"Component RGB (2)", 6, 3, 0}},
                   0},
        // Without a second format the 525 default is the SMPTE entry.
        AnalogCase{"4:0x10196500", {"720x486 @ 29.97i"}, k525, 4},
        // An input-side converter carries no analog picture, unless an analog input feeds it.
        AnalogCase{"4:0x10196500", {"1920x1080 @ 29.97i", 2, 0, 0}, k1080i, 0},
        AnalogCase{"4:0x10196500",
                   {"1920x1080 @ 29.97i", 2, 0, 3},
                   {{"Component SMPTE (HD)", 12, 1, 0},
                    {"Component RGB (HD)", 9, 3, 0},
                    {"Component XVGA (HD)", 15, 4, 0},
                    {"Composite + S-Video NTSC", 4, 0, 0},
                    {"Composite + S-Video NTSC-J", 5, 0, 1},
                    {"Component Betacam NTSC", 2, 2, 0},
                    {"Component Betacam NTSC-J", 3, 2, 1},
                    {"Component SMPTE (SD)", 1, 1, 0},
                    {"Component RGB (SD)", 0, 3, 0}},
                   0},
        // HD + HD does not extend on the converter-like boards.
        AnalogCase{"4:0x10266400", {"1920x1080 @ 29.97i", 3}, k1080i, 0},
        AnalogCase{"4:0x10184500",
                   {"1920x1080 @ 25.00i", 1},
                   {{"Component SMPTE (HD)", 12, 1, 0},
                    {"Component RGB (HD)", 9, 3, 0},
                    {"Component XVGA (HD)", 15, 4, 0},
                    {"Composite + S-Video", 8, 0, 0},
                    {"Component SMPTE (SD)", 7, 1, 0},
                    {"Component RGB (SD)", 6, 3, 0}},
                   0},
        AnalogCase{"4:0x10196500",
                   {"2048x1080 @ 24.00p"},
                   {{"Component SMPTE", 19, 1, 0},
                    {"Component RGB", 18, 3, 0},
                    {"Component XVGA", 20, 4, 0}},
                   0},
        AnalogCase{"4:0x10196500",
                   {"1920x1080 @ 23.976p"},
                   {{"Component SMPTE", 13, 1, 0},
                    {"Component RGB", 10, 3, 0},
                    {"Component XVGA", 16, 4, 0}},
                   0},
        AnalogCase{"4:0x10280300",
                   {"1280x720 @ 50.00p", 0, 1},
                   {{"Component SMPTE", 14, 1, 0},
                    {"Component RGB", 11, 3, 0},
                    {"Component XVGA", 17, 4, 0}},
                   0},
        AnalogCase{"4:0x10196500", {"1920x1080 @ 60.00p"}, {}, 0}));

// A rig whose board has no analog output. The count is 0, yet every lookup succeeds and returns
// kNoAnalogOutput, unlike an index past a non-empty list, which fails.
TEST(AnalogCatalogue, BoardWithoutAnalogOutputDescribesEveryIndexAsNone) {
  SettingsTestBoard board("4:0x10148300");
  ASSERT_TRUE(board.opened);
  EXPECT_EQ(board.card.GetNumAnalogOutputs(), 0u);
  // Index 5 as well as 0 shows that the index plays no part on such a board.
  for (std::uint32_t index : {0u, 5u}) {
    TextThreeValuesRecord record{};
    EXPECT_TRUE(board.card.GetAnalogOutputInfo(index, &record));
    ExpectRecord(record, kNoAnalogOutput);
  }
  std::uint32_t index = 9;
  TextThreeValuesRecord record{};
  EXPECT_TRUE(board.card.GetDefaultAnalogOutput(&index, &record));
  EXPECT_EQ(index, 0u);
  ExpectRecord(record, kNoAnalogOutput);
  // FindAnalogOutputFromValue succeeds on this board as well and gives the same none record.
  EXPECT_TRUE(board.card.FindAnalogOutputFromValue(&index, &record));
  ExpectRecord(record, kNoAnalogOutput);
}

// Values written into the settings' analogOutput.value2 and value3 before the read-back, together
// with the expected result, index and record of FindAnalogOutputFromValue.
struct ReadBackCase {
  OutputChoices choices;
  std::uint32_t storedKind;
  std::uint32_t storedNtscJ;
  bool found;
  std::uint32_t index;
  ExpectedThreeValues entry;
};

class AnalogReadBack : public ::testing::TestWithParam<ReadBackCase> {};

// Stores the kind and NTSC-J flag with SetSettings and asks which list entry they name. The stored
// kind is not always the entry's value2: on the 720x576 and 1920x1080 lists, kind 2 finds the
// Component SMPTE row, whose value2 is 1.
TEST_P(AnalogReadBack, FindsTheStoredSignalInThePrimaryBlock) {
  const ReadBackCase& c = GetParam();
  SettingsTestBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  ApplyChoices(board, c.choices);
  auto record = board.Settings();
  record->analogOutput.value2 = c.storedKind;
  record->analogOutput.value3 = c.storedNtscJ;
  ASSERT_TRUE(board.card.SetSettings(record.get()));

  // Preset to 99 because a failed search is expected to reset the index to 0 and fill the none
  // record.
  std::uint32_t index = 99;
  TextThreeValuesRecord found{};
  EXPECT_EQ(board.card.FindAnalogOutputFromValue(&index, &found), c.found);
  EXPECT_EQ(index, c.index);
  ExpectRecord(found, c.entry);
  if (!c.found) {
    EXPECT_EQ(board.card.GetLastError(), "Could Not Fill Analog Default");
  }
}

// Worked rows: on 525 lines, kind 0 with flag 1 is index 1, the NTSC-J composite row. Kind 4 finds
// nothing there, because XVGA appears only on the 1080-line list, where it is index 2. Kind 9 is
// found on no list. On a list extended by a second format the match carries its tagged text:
// Component RGB (HD) at index 1.
INSTANTIATE_TEST_SUITE_P(
    Kinds, AnalogReadBack,
    ::testing::Values(
        ReadBackCase{{"720x486 @ 29.97i"}, 0, 0, true, 0, {"Composite + S-Video NTSC", 4, 0, 0}},
        ReadBackCase{{"720x486 @ 29.97i"}, 0, 1, true, 1, {"Composite + S-Video NTSC-J", 5, 0, 1}},
        ReadBackCase{{"720x486 @ 29.97i"}, 2, 1, true, 3, {"Component Betacam NTSC-J", 3, 2, 1}},
        ReadBackCase{{"720x486 @ 29.97i"}, 1, 0, true, 4, {"Component SMPTE", 1, 1, 0}},
        ReadBackCase{{"720x486 @ 29.97i"}, 3, 0, true, 5, {"Component RGB", 0, 3, 0}},
        ReadBackCase{{"720x486 @ 29.97i"}, 4, 0, false, 0, kNoAnalogOutput},
        ReadBackCase{{"720x576 @ 25.00i"}, 2, 0, true, 1, {"Component SMPTE", 7, 1, 0}},
        ReadBackCase{{"720x576 @ 25.00i"}, 0, 0, true, 0, {"Composite + S-Video", 8, 0, 0}},
        ReadBackCase{{"1920x1080 @ 29.97i"}, 4, 0, true, 2, {"Component XVGA", 15, 4, 0}},
        ReadBackCase{{"1920x1080 @ 29.97i"}, 2, 0, true, 0, {"Component SMPTE", 12, 1, 0}},
        ReadBackCase{{"1920x1080 @ 29.97i"}, 0, 0, false, 0, kNoAnalogOutput},
        ReadBackCase{{"1920x1080 @ 29.97i"}, 9, 0, false, 0, kNoAnalogOutput},
        // In an extended list the entry comes with its extended text.
        ReadBackCase{{"1920x1080 @ 29.97i", 0, 1}, 3, 0, true, 1, {"Component RGB (HD)", 9, 3, 0}},
        ReadBackCase{{"1920x1080 @ 60.00p"}, 1, 0, false, 0, kNoAnalogOutput}));

// A board rig and the code passed to WriteAnalogOutputCode. The mask and expected bits are
// compared against register 128 afterwards.
struct AnalogCodeCase {
  const char* rig;
  std::uint32_t code;
  std::uint32_t mask;          // the bits of register 128 the code changes
  std::uint32_t expectedBits;  // their value afterwards
};

class AnalogOutputCode : public ::testing::TestWithParam<AnalogCodeCase> {};

// Register 128 starts at an alternating bit pattern so that any write outside the mask shows as a
// changed bit. Inside the mask only the expected bits may be set.
TEST_P(AnalogOutputCode, WritesOnlyItsFieldsOfRegister128) {
  const AnalogCodeCase& c = GetParam();
  SettingsTestBoard board(c.rig);
  ASSERT_TRUE(board.opened);
  auto view = board.View();
  ASSERT_TRUE(view.has_value());
  constexpr std::uint32_t kBefore = 0xA5A5A5A5;
  view->SetRegister(128, kBefore);
  ASSERT_TRUE(board.card.WriteAnalogOutputCode(c.code));
  const std::uint32_t after = view->Register(128);
  EXPECT_EQ(after & ~c.mask, kBefore & ~c.mask);
  EXPECT_EQ(after & c.mask, c.expectedBits);
}

// On the first two rigs the code lands unchanged in bits 0-4 (mask 0x1F, so 12 stays 12). On the
// selector rigs the code becomes a pair; for example 14 becomes 8 in bits 21-24 and 1 in bits
// 13-15. The test fixes this table case by case rather than by a formula.
INSTANTIATE_TEST_SUITE_P(
    Boards, AnalogOutputCode,
    ::testing::Values(AnalogCodeCase{"4:0x10196500", 12, 0x1F, 12},
                      AnalogCodeCase{"4:0x10184500", 0, 0x1F, 0},
                      // The selector boards: selector 6 is (12 in bits 21-24, 3 in bits 13-15).
                      AnalogCodeCase{"4:0x10266400", 6, 0x1E0E000, (12u << 21) | (3u << 13)},
                      AnalogCodeCase{"4:0x10280300", 14, 0x1E0E000, (8u << 21) | (1u << 13)},
                      AnalogCodeCase{"4:0x10352300", 0, 0x1E0E000, (12u << 21) | (2u << 13)}));

// FailRegister(128) makes the simulated register refuse access, so the write reports false. Once
// the fault is cleared with std::nullopt, the same code 3 is written and read back from bits 0-4.
TEST(AnalogOutputCode, FailedRegisterIsReported) {
  SettingsTestBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  auto view = board.View();
  ASSERT_TRUE(view.has_value());
  view->FailRegister(128);
  EXPECT_FALSE(board.card.WriteAnalogOutputCode(3));
  view->FailRegister(std::nullopt);
  EXPECT_TRUE(board.card.WriteAnalogOutputCode(3));
  EXPECT_EQ(view->Register(128) & 0x1F, 3u);
}

// ---- video sync outputs ----

struct SyncCase {
  // The rig and the count GetNumVideoSyncOutputs must report for it.
  const char* rig;
  std::uint32_t count;
};

class VideoSyncOutputs : public ::testing::TestWithParam<SyncCase> {};

// Both texts are returned whatever the count, index 2 fails with its own text, and the default is
// index 0. SetVideoSyncOutput then changes only the stored settings, which the before-and-after
// register comparison proves.
TEST_P(VideoSyncOutputs, CountTextsAndStoreWithoutRegisterWrites) {
  const SyncCase& c = GetParam();
  SettingsTestBoard board(c.rig);
  ASSERT_TRUE(board.opened);
  EXPECT_EQ(board.card.GetNumVideoSyncOutputs(), c.count);

  const std::array<const char*, 2> texts{"Primary", "Secondary (if present)"};
  for (std::uint32_t i = 0; i < texts.size(); ++i) {
    TextRecord record{};
    EXPECT_TRUE(board.card.GetVideoSyncOutputInfo(i, &record));
    EXPECT_EQ(TextOf(record.text), texts[i]);
  }
  TextRecord record{};
  EXPECT_FALSE(board.card.GetVideoSyncOutputInfo(2, &record));
  EXPECT_EQ(TextOf(record.text), "Not a Valid Video Sync Output.");

  std::uint32_t index = 9;
  ASSERT_TRUE(board.card.GetDefaultVideoSyncOutput(&index, &record));
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(TextOf(record.text), "Primary");

  auto view = board.View();
  ASSERT_TRUE(view.has_value());
  std::vector<std::uint32_t> before;
  // A snapshot of registers 0 to 511, compared entry by entry after the two set calls.
  for (std::uint32_t reg = 0; reg < 512; ++reg) before.push_back(view->Register(reg));

  // Index 1 is kept where the board has a second sync output; anything beyond is the primary.
  for (std::uint32_t chosen : {1u, 5u}) {
    ASSERT_TRUE(board.card.SetVideoSyncOutput(chosen));
    auto settings = board.Settings();
    // Worked: chosen 5 stores 0 on every rig; chosen 1 stores 1 when the count is 2 and 0 when it
    // is 1.
    const std::uint32_t expected = chosen < c.count ? chosen : 0;
    EXPECT_EQ(Unpacked(settings->videoSyncOutputIndex), expected);
    EXPECT_EQ(TextOf(settings->videoSyncOutput.text), texts[expected]);
  }
  for (std::uint32_t reg = 0; reg < 512; ++reg) EXPECT_EQ(view->Register(reg), before[reg]) << reg;
}

// Six rigs report two sync outputs and two rigs report one.
INSTANTIATE_TEST_SUITE_P(Boards, VideoSyncOutputs,
                         ::testing::Values(SyncCase{"4:0x10196500", 2}, SyncCase{"4:0x10174700", 2},
                                           SyncCase{"4:0x10184500", 2}, SyncCase{"4:0x10266400", 2},
                                           SyncCase{"4:0x10378800", 2}, SyncCase{"4:0x10352300", 2},
                                           SyncCase{"4:0x10280300", 1},
                                           SyncCase{"4:0x10148300", 1}));

// A board fresh from opening already carries defaults. The analog entry has the text and value1 of
// k1080i's index 0, and the sync output is Primary at index 0.
TEST(AnalogAndSyncOutputs, DefaultsFillTheOpenedBoardsRecord) {
  SettingsTestBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  auto record = board.Settings();
  EXPECT_EQ(TextOf(record->analogOutput.text), "Component SMPTE");
  EXPECT_EQ(Unpacked(record->analogOutput.value1), 12u);
  EXPECT_EQ(Unpacked(record->analogOutputIndex), 0u);
  EXPECT_EQ(TextOf(record->videoSyncOutput.text), "Primary");
  EXPECT_EQ(Unpacked(record->videoSyncOutputIndex), 0u);
}

// A CVexoCard2 that was never opened: the analog count is 0 but the sync count is 1, and the error
// is Board Not Opened. Lookups fail with a Not a Valid Board ID. record, and the default call
// still resets the index to 0 even though it fails.
TEST(AnalogAndSyncOutputs, UnopenedObject) {
  orvik::sim::ScopedTestRig rig("4:0x10196500");
  CVexoCard2 card;
  EXPECT_EQ(card.GetNumAnalogOutputs(), 0u);
  EXPECT_EQ(card.GetNumVideoSyncOutputs(), 1u);
  EXPECT_EQ(card.GetLastError(), "Board Not Opened");
  TextThreeValuesRecord analog{};
  EXPECT_FALSE(card.GetAnalogOutputInfo(0, &analog));
  ExpectRecord(analog, {"Not a Valid Board ID.", 4, 0, 0});
  std::uint32_t index = 9;
  EXPECT_FALSE(card.GetDefaultAnalogOutput(&index, &analog));
  EXPECT_EQ(index, 0u);
  TextRecord sync{};
  EXPECT_FALSE(card.GetVideoSyncOutputInfo(0, &sync));
  EXPECT_EQ(TextOf(sync.text), "Not a Valid Board ID.");
  EXPECT_FALSE(card.SetVideoSyncOutput(0));
  EXPECT_FALSE(card.WriteAnalogOutputCode(1));
}

}  // namespace
