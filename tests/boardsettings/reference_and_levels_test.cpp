// Reference catalogue and choice, video limit and RGB level: what is stored, and what the
// simulated board's reference field and driver register show.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "settings_test_board.h"

namespace {

// The tests read this field as (Register(0) & kReferenceMask) >> 10, so it spans bits 10 to 12 of
// register 0 and can hold 0 to 7.
constexpr std::uint32_t kReferenceMask = 0x1C00;
// The driver keeps the reference while an output runs.
constexpr std::uint32_t kDriverReferenceRegister = 10120;

struct ReferenceEntry {
  std::string_view text;
  std::uint32_t value;
};

// One board's expected reference list, in GetReferenceInfo order; entries.size() is also the
// expected GetNumReferences.
struct ReferenceCatalogueCase {
  std::string_view rig;
  std::vector<ReferenceEntry> entries;
};

// Index and value differ. Free Run is index 0 with value 3 on every board listed, and on
// 4:0x10266400 index 3 "Input HDMI" carries 5 while index 4 carries 4.
TEST(ReferenceCatalogue, EntriesPerBoard) {
  const ReferenceCatalogueCase cases[] = {
      {"4:0x10266400",
       {{"Free Run", 3}, {"External", 0}, {"Input 1", 1}, {"Input HDMI", 5}, {"Input Analog", 4}}},
      {"4:0x10196500", {{"Free Run", 3}, {"External", 0}, {"Input 1", 1}, {"Input 2", 2}}},
      {"4:0x10174700", {{"Free Run", 3}, {"External", 0}, {"Input 1", 1}, {"Input 2", 2}}},
      {"4:0x10280300", {{"Free Run", 3}, {"External", 0}, {"Input 1", 1}, {"Input HDMI", 5}}},
      // Acts as 0x10196500 for its catalogues.
      {"4:0x10378800", {{"Free Run", 3}, {"External", 0}, {"Input 1", 1}, {"Input 2", 2}}},
      {"4:0x10184500", {{"Free Run", 3}, {"External", 0}, {"Input", 1}}},
      {"4:0x10160100", {{"Free Run", 3}, {"External", 0}, {"Input", 1}}},
  };
  for (const ReferenceCatalogueCase& c : cases) {
    SCOPED_TRACE(std::string(c.rig));
    SettingsTestBoard board(std::string(c.rig));
    ASSERT_TRUE(board.opened);
    ASSERT_EQ(board.card.GetNumReferences(), c.entries.size());
    for (std::uint32_t i = 0; i < c.entries.size(); ++i) {
      // Zeroed on each pass so that text left over from the previous index cannot satisfy the
      // check.
      TextValueRecord record{};
      EXPECT_TRUE(board.card.GetReferenceInfo(i, &record));
      EXPECT_EQ(TextOf(record.text), c.entries[i].text) << i;
      EXPECT_EQ(Copy(record.value), c.entries[i].value) << i;
    }
  }
}

// Index 3 is one past this board's three entries, yet GetReferenceInfo still returns true and
// fills in the Free Run entry; only the last error shows that the index was not offered.
TEST(ReferenceCatalogue, AnIndexNotOfferedDescribesAsFreeRun) {
  SettingsTestBoard board("4:0x10184500");
  ASSERT_TRUE(board.opened);
  TextValueRecord record{};
  EXPECT_TRUE(board.card.GetReferenceInfo(3, &record));
  EXPECT_EQ(board.card.GetLastError(), "Reference Input Format Not Found");
  EXPECT_EQ(TextOf(record.text), "Free Run");
  EXPECT_EQ(Copy(record.value), 3u);
}

// With no OpenBoard call the count is 0, every lookup fails with "Board Not Opened", and the
// record still gets a fallback text; a null record pointer is answered with false.
TEST(ReferenceCatalogue, NoBoardOpen) {
  orvik::sim::ScopedTestRig rig("4:0x10196500");
  CVexoCard2 card;
  EXPECT_EQ(card.GetNumReferences(), 0u);
  TextValueRecord record{};
  EXPECT_FALSE(card.GetReferenceInfo(0, &record));
  EXPECT_EQ(card.GetLastError(), "Board Not Opened");
  EXPECT_EQ(TextOf(record.text), "Not a Valid Board ID.");
  EXPECT_FALSE(card.GetReferenceInfo(0, nullptr));
}

TEST(SetReference, WritesTheReferenceFieldAndStoresTheChoice) {
  SettingsTestBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  auto view = board.View();
  ASSERT_TRUE(view);
  // All three field bits are set first (value 7) so the check sees SetReference clear the bits it
  // does not set. Index 2 is "Input 1" with value 1, and the field reads back 1, which is the
  // catalogue value.
  view->SetRegister(0, view->Register(0) | kReferenceMask);
  EXPECT_TRUE(board.card.SetReference(2));
  EXPECT_EQ((view->Register(0) & kReferenceMask) >> 10, 1u);
  auto after = board.Settings();
  EXPECT_EQ(Copy(after->referenceIndex), 2u);
  EXPECT_EQ(TextOf(after->reference.text), "Input 1");
  EXPECT_EQ(Copy(after->reference.value), 1u);
}

TEST(SetReference, WhileAnOutputRunsTheDriverTakesIt) {
  SettingsTestBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  auto view = board.View();
  ASSERT_TRUE(view);
  auto record = board.Settings();
  // Storing outputFlag 1 through SetSettings puts the card in the running-output state, in which
  // SetReference writes the driver register.
  record->outputFlag = 1;
  ASSERT_TRUE(board.card.SetSettings(record.get()));
  // Preset to 7 so each later value must have been written by SetReference.
  view->SetRegister(kDriverReferenceRegister, 7);
  EXPECT_TRUE(board.card.SetReference(1));  // External
  EXPECT_EQ(view->Register(kDriverReferenceRegister), 1u);
  EXPECT_TRUE(board.card.SetReference(0));  // Free Run
  EXPECT_EQ(view->Register(kDriverReferenceRegister), 0u);
}

TEST(SetReference, AnIndexNotOfferedWritesNothing) {
  SettingsTestBoard board("4:0x10184500");
  ASSERT_TRUE(board.opened);
  auto view = board.View();
  ASSERT_TRUE(view);
  const std::uint32_t before = view->Register(0);
  // Unlike GetReferenceInfo, SetReference rejects an index past the list with false, writes
  // nothing to register 0 and keeps the stored index at 0.
  EXPECT_FALSE(board.card.SetReference(3));
  EXPECT_EQ(board.card.GetLastError(), "Reference Input Format Not Found");
  EXPECT_EQ(view->Register(0), before);
  EXPECT_EQ(Copy(board.Settings()->referenceIndex), 0u);
}

TEST(SetReference, ARefusedWriteKeepsTheStoredChoice) {
  SettingsTestBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  auto view = board.View();
  ASSERT_TRUE(view);
  view->FailRegister(0);
  EXPECT_FALSE(board.card.SetReference(1));
  view->FailRegister(std::nullopt);
  EXPECT_EQ(board.card.GetLastError(), "Set Reference Failed");
  auto after = board.Settings();
  // The opened defaults (index 0, Free Run) survive the refused write, so the choice is stored
  // only after the register write succeeds.
  EXPECT_EQ(Copy(after->referenceIndex), 0u);
  EXPECT_EQ(TextOf(after->reference.text), "Free Run");
}

TEST(SetVideoLimit, ChangesOnlyTheStoredChoice) {
  SettingsTestBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  auto view = board.View();
  ASSERT_TRUE(view);
  std::vector<std::uint32_t> before;
  // Registers 0 to 1023 are snapshotted before and after; SetVideoLimit must leave all of them
  // unchanged.
  for (std::uint32_t reg = 0; reg < 1024; ++reg) before.push_back(view->Register(reg));
  EXPECT_TRUE(board.card.SetVideoLimit(1));
  std::vector<std::uint32_t> after;
  for (std::uint32_t reg = 0; reg < 1024; ++reg) after.push_back(view->Register(reg));
  EXPECT_EQ(after, before);
  auto record = board.Settings();
  EXPECT_EQ(Copy(record->videoLimitIndex), 1u);
  EXPECT_EQ(TextOf(record->videoLimit.text), "Legal SDI");
  EXPECT_EQ(Copy(record->videoLimit.value), 0u);

  // An index past the list fails with its own error, and the earlier stored index 1 is kept.
  EXPECT_FALSE(board.card.SetVideoLimit(3));
  EXPECT_EQ(board.card.GetLastError(), "Video Limit Format Not Found");
  EXPECT_EQ(Copy(board.Settings()->videoLimitIndex), 1u);
}

TEST(SetRGBLevel, StoresTheChoiceAndSetsTheRangeBits) {
  SettingsTestBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  auto view = board.View();
  ASSERT_TRUE(view);
  constexpr std::uint32_t kFullRangeBit = 0x1000000;  // register 1 and 5, bit 24
  EXPECT_TRUE(board.card.SetRGBLevel(1));
  EXPECT_EQ(view->Register(1) & kFullRangeBit, kFullRangeBit);
  EXPECT_EQ(view->Register(5) & kFullRangeBit, kFullRangeBit);
  auto record = board.Settings();
  EXPECT_EQ(Copy(record->rgbLevelIndex), 1u);
  EXPECT_EQ(TextOf(record->rgbLevel.text), "SMPTE");
  EXPECT_EQ(Copy(record->rgbLevel.value), 1u);

  // Only indices 0 and 1 are accepted here; index 2 fails and leaves the stored choice at 1.
  EXPECT_FALSE(board.card.SetRGBLevel(2));
  EXPECT_EQ(board.card.GetLastError(), "RGB Level Format Not Found");
  EXPECT_EQ(Copy(board.Settings()->rgbLevelIndex), 1u);

  // Going back to 0 ("CGR") clears bit 24 again; only register 1 is checked for the clear.
  EXPECT_TRUE(board.card.SetRGBLevel(0));
  EXPECT_EQ(view->Register(1) & kFullRangeBit, 0u);
  EXPECT_EQ(TextOf(board.Settings()->rgbLevel.text), "CGR");
}

}  // namespace
