// Applying settings: the whole record in its order, the primary format with its dependent
// choices, the secondary format's converter mode, and the output tables per board group, checked
// in the stored record and in the simulated board's registers.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "output_choices.h"
#include "settings_test_board.h"

namespace {

// Extracts the bit field under the mask and shifts it down. For example, a register 0 of 0x100
// gives Field(value, kStandardMask, 7) == 2, the standard the tests expect for 720x486 @ 29.97i.
std::uint32_t Field(std::uint32_t value, std::uint32_t mask, std::uint32_t shift) {
  return (value & mask) >> shift;
}

// Register 0: standard in bits 7-9, dual link in bit 27, scan kind in bits 20-21, reference in
// bits 10-12.
constexpr std::uint32_t kStandardMask = 0x380;
// Bit 27 alone. The dual-link tests read it as 1 after turning dual link on and 0 after turning it
// off.
constexpr std::uint32_t kDualLinkMask = 0x8000000;
// Bits 20-21. The tests read 1 after an interlaced format and 0 after a progressive one.
constexpr std::uint32_t kScanMask = 0x300000;
// Bits 10-12. Choosing the External reference leaves 0 in this field.
constexpr std::uint32_t kReferenceMask = 0x1C00;

// Looks up a format's list index by its text through FindVideoFormatIndex. An unknown text records
// a test failure but still returns 0, so the caller carries on with the first format.
std::uint32_t FormatIndexOf(CVexoCard2& card, std::string_view text) {
  VideoFormatInfo wanted{};
  CopyText(wanted.text, text);
  std::uint32_t index = 0;
  EXPECT_TRUE(card.FindVideoFormatIndex(&wanted, &index)) << text;
  return index;
}

// All 1024 registers in order, for comparing the whole board before and after a call.
std::vector<std::uint32_t> CardRegisters(const orvik::sim::BoardView& view) {
  std::vector<std::uint32_t> values;
  for (std::uint32_t reg = 0; reg < 1024; ++reg) values.push_back(view.Register(reg));
  return values;
}

// ---- ApplySettings ----

// A record whose later choices differ from the defaults, so that each step leaves a trace.
std::unique_ptr<BoardSettings> ChangedRecord(SettingsTestBoard& board) {
  // Starts from the board's current settings so that untouched fields stay valid. It then sets the
  // 525-line format and the non-zero indexes the later checks look for.
  auto record = board.Settings();
  record->videoFormatIndex = FormatIndexOf(board.card, "720x486 @ 29.97i");
  record->sdi1OutputIndex = 2;
  record->referenceIndex = 1;
  record->videoLimitIndex = 2;
  record->rgbLevelIndex = 1;
  return record;
}

// Applies a changed record while register 128 refuses access. The call fails with the analog
// step's message, and the record and registers then show which steps took effect. A second run
// without the fault then completes every step.
TEST(ApplySettings, StopsAtTheFirstFailingStepAndKeepsWhatEarlierStepsDid) {
  SettingsTestBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  auto view = board.View();
  ASSERT_TRUE(view);
  auto record = ChangedRecord(board);
  // Register 0 bits 10-12 hold a code no reference uses, to see whether the reference step ran.
  view->SetRegister(0, (view->Register(0) & ~kReferenceMask) | (6u << 10));
  // The analog output is the eighth step; its register refuses every access.
  view->FailRegister(128);
  EXPECT_FALSE(board.card.ApplySettings(record.get()));
  EXPECT_EQ(board.card.GetLastError(), "Set Analog Output Failed");
  view->FailRegister(std::nullopt);

  auto after = board.Settings();
  // Steps before the analog output ran: the format (standard 2 = 525 lines) and the first output.
  EXPECT_EQ(Copy(after->videoFormatIndex), Copy(record->videoFormatIndex));
  EXPECT_EQ(Field(view->Register(0), kStandardMask, 7), 2u);
  EXPECT_EQ(TextOf(after->videoFormat.text), "720x486 @ 29.97i");
  EXPECT_EQ(Copy(after->sdi1OutputIndex), 2u);
  // Steps after it did not.
  EXPECT_EQ(Field(view->Register(0), kReferenceMask, 10), 6u);
  EXPECT_EQ(Copy(after->referenceIndex), 0u);
  EXPECT_EQ(Copy(after->videoLimitIndex), 0u);
  EXPECT_EQ(Copy(after->rgbLevelIndex), 0u);

  // Without the fault every step runs.
  EXPECT_TRUE(board.card.ApplySettings(record.get()));
  after = board.Settings();
  EXPECT_EQ(Field(view->Register(0), kReferenceMask, 10), 0u);  // "External"
  EXPECT_EQ(Copy(after->referenceIndex), 1u);
  EXPECT_EQ(TextOf(after->reference.text), "External");
  EXPECT_EQ(Copy(after->videoLimitIndex), 2u);
  EXPECT_EQ(TextOf(after->videoLimit.text), "Legal Broadcast");
  EXPECT_EQ(Copy(after->rgbLevelIndex), 1u);
  EXPECT_EQ(TextOf(after->rgbLevel.text), "SMPTE");
}

// A record read back from the object itself is applied like any other. The checks see that the
// values set through SetSettings survive, with SDI1 index 2 stored as Video + Key (V) on this
// board.
TEST(ApplySettings, TheRecordMayBeTheObjectsOwnSettings) {
  SettingsTestBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  auto record = ChangedRecord(board);
  ASSERT_TRUE(board.card.SetSettings(record.get()));
  // The object's own record handed back (as GetSettings gives it) applies the same way.
  auto same = board.Settings();
  EXPECT_TRUE(board.card.ApplySettings(same.get()));
  auto after = board.Settings();
  EXPECT_EQ(Copy(after->referenceIndex), 1u);
  EXPECT_EQ(TextOf(after->sdi1Output.text), "Video + Key (V)");
}

// An unopened card and an opened board given a null record both fail with the same Board Not
// Opened text, so the message alone does not tell the two apart.
TEST(ApplySettings, NeedsAnOpenBoardAndARecord) {
  orvik::sim::ScopedTestRig rig("4:0x10196500");
  CVexoCard2 card;
  BoardSettings record{};
  EXPECT_FALSE(card.ApplySettings(&record));
  EXPECT_EQ(card.GetLastError(), "Board Not Opened");
  SettingsTestBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  EXPECT_FALSE(board.card.ApplySettings(nullptr));
  EXPECT_EQ(board.card.GetLastError(), "Board Not Opened");
}

// Each setter on an unopened card returns false with Board Not Opened, including SetReference(9),
// so the open check comes before any index check. The last two calls return true even here.
TEST(ApplySettings, EveryOperationNeedsAnOpenBoard) {
  orvik::sim::ScopedTestRig rig("4:0x10196500");
  CVexoCard2 card;
  using Call = bool (*)(CVexoCard2&);
  const std::array<std::pair<std::string_view, Call>, 9> refused{{
      {"SelectVideoFormat", [](CVexoCard2& c) { return c.SelectVideoFormat(0, true); }},
      {"SetSecondaryFormat", [](CVexoCard2& c) { return c.SetSecondaryFormat(0, true); }},
      {"SetSDI1Output", [](CVexoCard2& c) { return c.SetSDI1Output(0); }},
      {"SetSDI2Output", [](CVexoCard2& c) { return c.SetSDI2Output(0); }},
      {"SetAnalogOutput", [](CVexoCard2& c) { return c.SetAnalogOutput(0); }},
      {"SetReference", [](CVexoCard2& c) { return c.SetReference(0); }},
      {"SetVideoLimit", [](CVexoCard2& c) { return c.SetVideoLimit(0); }},
      {"SetRGBLevel", [](CVexoCard2& c) { return c.SetRGBLevel(0); }},
      {"SetReference 9", [](CVexoCard2& c) { return c.SetReference(9); }},
  }};
  for (const auto& [name, call] : refused) {
    EXPECT_FALSE(call(card)) << name;
    EXPECT_EQ(card.GetLastError(), "Board Not Opened") << name;
  }
  // These two change nothing anywhere and answer true first.
  EXPECT_TRUE(card.SetConverterFormat(3, true));
  EXPECT_TRUE(card.SetVideoInput(3));
}

// ---- SelectVideoFormat ----

// Output timing offsets as a stored record carries them.
void StoreTiming(SettingsTestBoard& board, std::int32_t offset) {
  // Writes both timing offsets through SetSettings so that a later SelectVideoFormat can be seen
  // either keeping or resetting them.
  auto record = board.Settings();
  record->timingUpper = offset;
  record->timingLower = offset;
  ASSERT_TRUE(board.card.SetSettings(record.get()));
}

// Selecting the format already in use, with the second argument true, rewrites only the scan bits
// of register 0. The test clears them, then expects 1 for the interlaced format and every other
// one of the 1024 registers unchanged.
TEST(SelectVideoFormat, TheFormatAlreadySetChangesOnlyTheScanBits) {
  SettingsTestBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  auto view = board.View();
  ASSERT_TRUE(view);
  const std::uint32_t index = FormatIndexOf(board.card, "1920x1080 @ 29.97i");
  ASSERT_TRUE(board.card.SelectVideoFormat(index, false));
  StoreTiming(board, 3);
  // Cleared so that the rewrite to 1 is visible; had they been left at 1, the check would pass
  // without any write.
  view->SetRegister(0, view->Register(0) & ~kScanMask);
  const std::vector<std::uint32_t> before = CardRegisters(*view);

  EXPECT_TRUE(board.card.SelectVideoFormat(index, true));
  std::vector<std::uint32_t> after = CardRegisters(*view);
  EXPECT_EQ(Field(after[0], kScanMask, 20), 1u);  // interlaced
  // The scan bits, already checked, are masked out so that the vector comparison covers everything
  // else.
  after[0] &= ~kScanMask;
  EXPECT_EQ(after, before);
  // Not reset: nothing was reprogrammed.
  EXPECT_EQ(Copy(board.Settings()->timingUpper), 3);
  EXPECT_EQ(Copy(board.Settings()->timingLower), 3);
}

// A format other than the current one is stored with its index and formatCode 4. It resets both
// timing offsets from 3 to 0 and writes the progressive scan value 0.
TEST(SelectVideoFormat, ANewFormatProgramsTheCardAndResetsTheTiming) {
  SettingsTestBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  auto view = board.View();
  ASSERT_TRUE(view);
  StoreTiming(board, 3);
  const std::uint32_t index = FormatIndexOf(board.card, "1280x720 @ 59.94p");
  EXPECT_TRUE(board.card.SelectVideoFormat(index, false));
  auto after = board.Settings();
  EXPECT_EQ(Copy(after->videoFormatIndex), index);
  EXPECT_EQ(Copy(after->videoFormat.formatCode), 4u);
  EXPECT_EQ(Copy(after->timingUpper), 0);
  EXPECT_EQ(Copy(after->timingLower), 0);
  EXPECT_EQ(Field(view->Register(0), kScanMask, 20), 0u);  // progressive
}

// GetNumVideoFormats() is one past the last index. The call fails with Video Format Not Found, and
// the stored index stays as it was.
TEST(SelectVideoFormat, RefusesAnIndexOutsideTheList) {
  SettingsTestBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  const auto before = board.Settings();
  EXPECT_FALSE(board.card.SelectVideoFormat(board.card.GetNumVideoFormats(), false));
  EXPECT_EQ(board.card.GetLastError(), "Video Format Not Found");
  EXPECT_EQ(Copy(board.Settings()->videoFormatIndex), Copy(before->videoFormatIndex));
}

// With a second picture, SDI1 index 3 is Dual Link SDI - Secondary. Changing the primary format
// with the second argument true resets the secondary to index 0 (None, with value 33) and the
// first output to index 0.
TEST(SelectVideoFormat, RevalidationResetsTheSecondaryFormatAndReappliesTheOutputs) {
  SettingsTestBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  ApplyChoices(board, {"1920x1080 @ 29.97i", 0, 1, 0});
  ASSERT_TRUE(board.card.SetSDI1Output(3));  // with the second picture: "Dual Link SDI - Secondary"
  ASSERT_EQ(TextOf(board.Settings()->sdi1Output.text), "Dual Link SDI - Secondary");

  EXPECT_TRUE(board.card.SelectVideoFormat(FormatIndexOf(board.card, "1920x1080 @ 25.00i"), true));
  auto after = board.Settings();
  EXPECT_EQ(Copy(after->secondaryFormatIndex), 0u);
  EXPECT_EQ(TextOf(after->secondaryFormat.text), "None");
  EXPECT_EQ(Copy(after->secondaryFormat.value), 33u);
  // Without a second picture the stored choice falls back to the default first output.
  EXPECT_EQ(Copy(after->sdi1OutputIndex), 0u);
  EXPECT_EQ(TextOf(after->sdi1Output.text), "Single Link SDI");
  EXPECT_EQ(TextOf(after->videoFormat.text), "1920x1080 @ 25.00i");
}

// ---- SetSecondaryFormat ----

struct ConverterModeCase {
  // The primary format applied first, the secondary index passed to SetSecondaryFormat, the
  // converter mode expected in register 131, and the text then stored as the secondary format.
  std::string_view primary;
  std::uint32_t index;
  std::uint32_t mode;
  std::string_view storedText;
};

// Compares register 131 after SetSecondaryFormat with the image SetConverterMode writes for the
// expected mode. For example, a 1280x720 @ 59.94p primary with index 2 gives mode 9 and stores
// 1920x1080 @ 29.97i. The mode 0 image must differ, so a write of mode 0 cannot pass.
TEST(SetSecondaryFormat, WritesTheConverterModeOfPrimaryAndIndex) {
  const ConverterModeCase cases[] = {
      {"1280x720 @ 59.94p", 2, 9, "1920x1080 @ 29.97i"},
      {"720x486 @ 29.97i", 3, 23, "720x486 @ 29.97i"},
      {"1920x1080 @ 25.00i", 1, 1, "720x576 @ 25.00i"},
  };
  for (const ConverterModeCase& c : cases) {
    SCOPED_TRACE(std::string(c.primary));
    // Each case opens its own board so that one case's writes cannot carry into the next.
    SettingsTestBoard board("4:0x10196500");
    ASSERT_TRUE(board.opened);
    auto view = board.View();
    ASSERT_TRUE(view);
    ApplyChoices(board, {c.primary});
    // Zeroed before each write so that the value read afterwards comes from this call only.
    view->SetRegister(131, 0);
    ASSERT_TRUE(board.card.SetSecondaryFormat(c.index, false));
    const std::uint32_t written = view->Register(131);
    auto after = board.Settings();
    EXPECT_EQ(Copy(after->secondaryFormatIndex), c.index);
    EXPECT_EQ(TextOf(after->secondaryFormat.text), c.storedText);
    // The same register image as the register layer makes for that mode, and not mode 0's.
    view->SetRegister(131, 0);
    ASSERT_TRUE(board.card.SetConverterMode(c.mode));
    EXPECT_EQ(written, view->Register(131));
    view->SetRegister(131, 0);
    board.card.SetConverterMode(0);
    EXPECT_NE(written, view->Register(131));
  }
}

// Index 0 writes no converter mode: the planted 0x12345678 survives in register 131 while the
// stored index becomes 0.
TEST(SetSecondaryFormat, IndexZeroWritesNoConverterMode) {
  SettingsTestBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  auto view = board.View();
  ASSERT_TRUE(view);
  ApplyChoices(board, {"720x486 @ 29.97i", 0, 2});
  view->SetRegister(131, 0x12345678);
  EXPECT_TRUE(board.card.SetSecondaryFormat(0, false));
  EXPECT_EQ(view->Register(131), 0x12345678u);
  EXPECT_EQ(Copy(board.Settings()->secondaryFormatIndex), 0u);
}

// GetNumSecondaryFormats() is one past the last offered index. The failure names the format and
// leaves the stored index at 0.
TEST(SetSecondaryFormat, AnIndexNotOfferedFails) {
  SettingsTestBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  ApplyChoices(board, {"1920x1080 @ 29.97i"});
  const std::uint32_t count = board.card.GetNumSecondaryFormats();
  EXPECT_FALSE(board.card.SetSecondaryFormat(count, false));
  EXPECT_EQ(board.card.GetLastError(), "Second Video Format Not Found");
  EXPECT_EQ(Copy(board.Settings()->secondaryFormatIndex), 0u);
}

// Sets SDI1 to index 2 without a second picture, then adds secondary index 1 with the second
// argument true. Both outputs come back as Single Link SDI - Primary.
TEST(SetSecondaryFormat, RevalidationRederivesTheOutputs) {
  SettingsTestBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  ApplyChoices(board, {"1920x1080 @ 29.97i"});
  ASSERT_TRUE(board.card.SetSDI1Output(2));  // "Video + Key (V)"
  EXPECT_TRUE(board.card.SetSecondaryFormat(1, true));
  auto after = board.Settings();
  // With a second picture the stored key half cannot be read back: the default first output.
  EXPECT_EQ(TextOf(after->sdi1Output.text), "Single Link SDI - Primary");
  EXPECT_EQ(TextOf(after->sdi2Output.text), "Single Link SDI - Primary");
}

// ---- SetSDI1Output and SetSDI2Output ----

struct SDICase {
  // One row of kSDICases: its label, rig and choices, the index given to the setter, which setter
  // is called, and the index, text and value then stored for that output.
  std::string_view name;
  std::string_view rig;
  OutputChoices choices;
  std::uint32_t index;
  bool sdi2;  // the call is SetSDI2Output
  std::uint32_t storedIndex;
  std::string_view text;
  std::uint32_t value;
  // The second output after the call (empty: not checked).
  std::string_view sdi2Text = {};
  std::uint32_t sdi2Value = 0;
};

// Worked rows: keyer video half stores SDI1 index 2 as Video + Key (V) with value 3 and turns SDI2
// into Video + Key (K). 1080p60 asks for index 2 yet stores index 0, Dual Link SDI, value 2. HDMI
// other index asks SDI2 for 3 and stores 0, HDMI - Primary.
const SDICase kSDICases[] = {
    // Keyer boards without a second picture.
    {"keyer single",
     "4:0x10196500",
     {"1920x1080 @ 29.97i"},
     0,
     false,
     0,
     "Single Link SDI",
     0,
     "Single Link SDI",
     0},
    {"keyer dual",
     "4:0x10196500",
     {"1920x1080 @ 29.97i"},
     1,
     false,
     1,
     "Dual Link SDI",
     2,
     "Dual Link",
     2},
    {"keyer video half",
     "4:0x10196500",
     {"1920x1080 @ 29.97i"},
     2,
     false,
     2,
     "Video + Key (V)",
     3,
     "Video + Key (K)",
     3},
    {"keyer key half",
     "4:0x10196500",
     {"1920x1080 @ 29.97i"},
     3,
     false,
     3,
     "Video + Key (K)",
     4,
     "Video + Key (V)",
     4},
    {"0x10174700 index 3",
     "4:0x10174700",
     {"1920x1080 @ 29.97i"},
     3,
     false,
     3,
     "Video + Key (K)",
     4},
    {"HDMI keyer board",
     "4:0x10266400",
     {"1920x1080 @ 29.97i"},
     0,
     false,
     0,
     "Single Link SDI",
     0,
     "HDMI",
     5},
    // Keyer boards with a second picture.
    {"dual primary",
     "4:0x10196500",
     {"1920x1080 @ 29.97i", 0, 1},
     1,
     false,
     1,
     "Dual Link SDI - Primary",
     2,
     "Dual Link SDI - Primary",
     2},
    {"dual secondary",
     "4:0x10196500",
     {"1920x1080 @ 29.97i", 0, 1},
     3,
     false,
     3,
     "Dual Link SDI - Secondary",
     2,
     "Dual Link SDI - Secondary",
     2},
    {"second picture key half",
     "4:0x10196500",
     {"1920x1080 @ 29.97i", 0, 1},
     5,
     false,
     5,
     "Video + Key (K)",
     4,
     "Video + Key (V)",
     4},
    {"second picture single",
     "4:0x10196500",
     {"1920x1080 @ 29.97i", 0, 1},
     2,
     false,
     2,
     "Single Link SDI - Secondary",
     0,
     "Single Link SDI",
     0},
    {"0x10266400 secondary",
     "4:0x10266400",
     {"1920x1080 @ 29.97i", 0, 1},
     1,
     false,
     1,
     "Single Link SDI - Secondary",
     0},
    // Formats that only go out over both links.
    {"1080p60",
     "4:0x10196500",
     {"1920x1080 @ 60.00p"},
     2,
     false,
     0,
     "Dual Link SDI",
     2,
     "Dual Link",
     2},
    // The second output follows the first; only index 1 picks the secondary picture.
    {"HDMI secondary",
     "4:0x10266400",
     {"1920x1080 @ 29.97i", 0, 1},
     1,
     true,
     1,
     "HDMI - Secondary",
     5},
    {"HDMI other index",
     "4:0x10266400",
     {"1920x1080 @ 29.97i", 0, 1},
     3,
     true,
     0,
     "HDMI - Primary",
     5},
    {"SDI2 no second picture",
     "4:0x10196500",
     {"1920x1080 @ 29.97i"},
     1,
     true,
     0,
     "Single Link SDI",
     0},
    // Converter board: the picture per connector.
    {"converter board single",
     "4:0x10184500",
     {"1920x1080 @ 29.97i"},
     1,
     false,
     0,
     "Single Link SDI",
     0},
    // 0x10280300 without a second picture: index 1 is no choice.
    {"0x10280300 HDMI", "4:0x10280300", {"1920x1080 @ 29.97i"}, 1, true, 0, "HDMI", 5},
    // Boards outside the groups.
    {"SD board", "4:0x10183400", {}, 1, false, 0, "Single Link SDI", 0},
    {"SD board second", "4:0x10183400", {}, 1, true, 0, "Single Link SDI", 0},
};

// Each row gets a fresh board. sdi2 picks both the setter and the stored record to compare, and
// the second output is also compared only when the row gives a non-empty sdi2Text.
TEST(SetSDIOutput, StoresWhatTheBoardsTableSays) {
  for (const SDICase& c : kSDICases) {
    SCOPED_TRACE(std::string(c.name));
    SettingsTestBoard board(std::string(c.rig));
    ASSERT_TRUE(board.opened);
    ApplyChoices(board, c.choices);
    EXPECT_TRUE(c.sdi2 ? board.card.SetSDI2Output(c.index) : board.card.SetSDI1Output(c.index));
    auto after = board.Settings();
    const TextValueRecord stored = c.sdi2 ? after->sdi2Output : after->sdi1Output;
    const std::uint32_t storedIndex = c.sdi2 ? after->sdi2OutputIndex : after->sdi1OutputIndex;
    EXPECT_EQ(storedIndex, c.storedIndex);
    EXPECT_EQ(TextOf(stored.text), c.text);
    EXPECT_EQ(Copy(stored.value), c.value);
    if (!c.sdi2Text.empty()) {
      EXPECT_EQ(TextOf(after->sdi2Output.text), c.sdi2Text);
      EXPECT_EQ(Copy(after->sdi2Output.value), c.sdi2Value);
    }
  }
}

// After index 2 is stored, indexes 4, 5 and 9 each return true yet leave the stored index and text
// at index 2.
TEST(SetSDIOutput, KeyerIndicesWithoutAChoiceChangeNothing) {
  SettingsTestBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  ApplyChoices(board, {"1920x1080 @ 29.97i"});
  ASSERT_TRUE(board.card.SetSDI1Output(2));
  for (std::uint32_t index : {4u, 5u, 9u}) {
    EXPECT_TRUE(board.card.SetSDI1Output(index)) << index;
    auto after = board.Settings();
    EXPECT_EQ(Copy(after->sdi1OutputIndex), 2u) << index;
    EXPECT_EQ(TextOf(after->sdi1Output.text), "Video + Key (V)") << index;
  }
}

TEST(SetSDIOutput, KeyerBoardsRouteTheOutputsAfresh) {
  SettingsTestBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  auto view = board.View();
  ASSERT_TRUE(view);
  ApplyChoices(board, {"1920x1080 @ 29.97i"});
  // Register 138 selects the sources of the analog, first and second outputs.
  view->SetRegister(138, 0);
  // Register 138 is zeroed before each call, so any set bit in 0x00FFFF00 afterwards shows that
  // the setter rewrote it.
  EXPECT_TRUE(board.card.SetSDI2Output(0));
  EXPECT_NE(view->Register(138) & 0x00FFFF00u, 0u);
  view->SetRegister(138, 0);
  EXPECT_TRUE(board.card.SetSDI1Output(2));
  EXPECT_NE(view->Register(138) & 0x00FFFF00u, 0u);
}

// On this dual-link rig, SDI1 index 1 sets bit 27 of register 0 and stores Dual Link SDI with
// value 2, and SDI2 index 0 clears it. Index 2 neither clears the bit nor changes the stored
// index.
TEST(SetSDIOutput, DualLinkBoardsSwitchRegister0Bit27) {
  SettingsTestBoard board("4:0x10160100");
  ASSERT_TRUE(board.opened);
  auto view = board.View();
  ASSERT_TRUE(view);
  EXPECT_TRUE(board.card.SetSDI1Output(1));
  EXPECT_EQ(Field(view->Register(0), kDualLinkMask, 27), 1u);
  auto after = board.Settings();
  EXPECT_EQ(Copy(after->sdi1OutputIndex), 1u);
  EXPECT_EQ(TextOf(after->sdi1Output.text), "Dual Link SDI");
  EXPECT_EQ(Copy(after->sdi1Output.value), 2u);

  EXPECT_TRUE(board.card.SetSDI2Output(0));
  EXPECT_EQ(Field(view->Register(0), kDualLinkMask, 27), 0u);
  EXPECT_EQ(TextOf(board.Settings()->sdi2Output.text), "Single Link SDI");

  // Index 2 and above: nothing at all.
  view->SetRegister(0, view->Register(0) | kDualLinkMask);
  EXPECT_TRUE(board.card.SetSDI1Output(2));
  EXPECT_EQ(Field(view->Register(0), kDualLinkMask, 27), 1u);
  EXPECT_EQ(Copy(board.Settings()->sdi1OutputIndex), 1u);
}

// With register 0 refusing access, both switches fail, each with its own message naming on or off.
// The stored first output remains index 0, Single Link SDI.
TEST(SetSDIOutput, ADualLinkSwitchThatFailsKeepsTheStoredChoice) {
  SettingsTestBoard board("4:0x10160100");
  ASSERT_TRUE(board.opened);
  auto view = board.View();
  ASSERT_TRUE(view);
  ASSERT_TRUE(board.card.SetSDI1Output(0));
  view->FailRegister(0);
  EXPECT_FALSE(board.card.SetSDI1Output(1));
  EXPECT_EQ(board.card.GetLastError(), "Failed to Turn DualLink On");
  EXPECT_FALSE(board.card.SetSDI2Output(0));
  EXPECT_EQ(board.card.GetLastError(), "Failed to Turn DualLink Off");
  view->FailRegister(std::nullopt);
  auto after = board.Settings();
  EXPECT_EQ(Copy(after->sdi1OutputIndex), 0u);
  EXPECT_EQ(TextOf(after->sdi1Output.text), "Single Link SDI");
}

// On this converter rig, register 129 serves the first connector and register 130 the second. Bits
// 4-5 hold 1 for the secondary picture and 0 for the primary.
TEST(SetSDIOutput, ConverterBoardSelectsThePicturePerConnector) {
  SettingsTestBoard board("4:0x10184500");
  ASSERT_TRUE(board.opened);
  auto view = board.View();
  ASSERT_TRUE(view);
  // An HD primary with an SD converter output: a second picture on both connectors.
  ApplyChoices(board, {"1920x1080 @ 29.97i", 1});
  ASSERT_EQ(board.card.GetNumSDI1Outputs(), 2u);
  EXPECT_TRUE(board.card.SetSDI1Output(1));
  EXPECT_EQ(Field(view->Register(129), 0x30, 4), 1u);
  EXPECT_EQ(TextOf(board.Settings()->sdi1Output.text), "Single Link SDI - Secondary");
  EXPECT_TRUE(board.card.SetSDI2Output(0));
  EXPECT_EQ(Field(view->Register(130), 0x30, 4), 0u);
  EXPECT_EQ(TextOf(board.Settings()->sdi2Output.text), "Single Link SDI - Primary");
  EXPECT_TRUE(board.card.SetSDI1Output(0));
  EXPECT_EQ(Field(view->Register(129), 0x30, 4), 0u);
}

// ---- SetAnalogOutput ----

TEST(SetAnalogOutput, WritesTheCodeAndStoresTheDescription) {
  // SetAnalogOutput(1) writes that entry's value1 into bits 0-4 of register 128 and stores the
  // index and text. One past the last index fails with Analog Format Not Found and keeps index 1.
  SettingsTestBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  auto view = board.View();
  ASSERT_TRUE(view);
  ApplyChoices(board, {"1920x1080 @ 29.97i"});
  ASSERT_GE(board.card.GetNumAnalogOutputs(), 2u);
  TextThreeValuesRecord expected{};
  ASSERT_TRUE(board.card.GetAnalogOutputInfo(1, &expected));
  EXPECT_TRUE(board.card.SetAnalogOutput(1));
  EXPECT_EQ(Field(view->Register(128), 0x1F, 0), Copy(expected.value1));
  auto after = board.Settings();
  EXPECT_EQ(Copy(after->analogOutputIndex), 1u);
  EXPECT_EQ(TextOf(after->analogOutput.text), TextOf(expected.text));

  const std::uint32_t count = board.card.GetNumAnalogOutputs();
  EXPECT_FALSE(board.card.SetAnalogOutput(count));
  EXPECT_EQ(board.card.GetLastError(), "Analog Format Not Found");
  EXPECT_EQ(Copy(board.Settings()->analogOutputIndex), 1u);
}

// On this rig, SetAnalogOutput(3) sets bits 8-9 of register 128 to 1, and SetAnalogOutput(0)
// returns them to 0.
TEST(SetAnalogOutput, HDMIBoardSelectsThroughRegister128PairAndSecondClock) {
  SettingsTestBoard board("4:0x10266400");
  ASSERT_TRUE(board.opened);
  auto view = board.View();
  ASSERT_TRUE(view);
  // Primary code 2 with an SD converter entry of 525 lines (value 32).
  ApplyChoices(board, {"1920x1080 @ 29.97i", 2});
  ASSERT_EQ(Copy(board.Settings()->converterFormat.value), 32u);
  ASSERT_GE(board.card.GetNumAnalogOutputs(), 4u);
  view->SetRegister(128, 0);
  EXPECT_TRUE(board.card.SetAnalogOutput(3));
  EXPECT_EQ(Field(view->Register(128), 0x300, 8), 1u);
  // Code 0 would leave bits 21-24 at 0; every selector writes a non-zero pair.
  EXPECT_NE(view->Register(128) & 0x1E0E000u, 0u);
  EXPECT_EQ(view->Register(128) & 0x1Fu, 0u);  // not the plain code field
  EXPECT_TRUE(board.card.SetAnalogOutput(0));
  EXPECT_EQ(Field(view->Register(128), 0x300, 8), 0u);
}

// Index 4 on a rig without analog output returns true but leaves register 128 at its planted 0x55
// and the stored index unchanged.
TEST(SetAnalogOutput, ABoardWithoutAnalogOutputStoresNothing) {
  SettingsTestBoard board("4:0x10160100");  // a dual-link board without analog output
  ASSERT_TRUE(board.opened);
  auto view = board.View();
  ASSERT_TRUE(view);
  const auto before = board.Settings();
  view->SetRegister(128, 0x55);
  EXPECT_TRUE(board.card.SetAnalogOutput(4));
  EXPECT_EQ(view->Register(128), 0x55u);
  EXPECT_EQ(Copy(board.Settings()->analogOutputIndex), Copy(before->analogOutputIndex));
}

}  // namespace
