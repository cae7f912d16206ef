// Opening a board: identity, flags, the description text and the default record; the object's
// behaviour before a board is open.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "boardsettings/lut_file.h"
#include "boardsettings/open_board.h"
#include "settings_test_board.h"

namespace {

// The rig lists two boards as type:ID pairs; the board opened here is the first one, board number
// 0, so the identity carries its ID 0x10184500 and type 4 and not the values of the second entry.
TEST(OpenBoard, FillsIdentityFromTheScan) {
  SettingsTestBoard board("4:0x10184500,4:0x10196500");
  ASSERT_TRUE(board.opened);
  BoardIdentity identity{};
  ASSERT_TRUE(board.card.GetBoardIdentity(&identity));
  // 137 is also the version that the default record carries (see DefaultRecordOfTheKeyerBoard), so
  // the identity and the record are expected to agree on it.
  EXPECT_EQ(Copy(identity.version), 137u);
  EXPECT_EQ(Copy(identity.boardID), 0x10184500u);
  EXPECT_EQ(Copy(identity.boardType), 4u);
  EXPECT_EQ(Copy(identity.boardNumber), 0u);
  EXPECT_EQ(Copy(identity.outputChannel), 1u);
  EXPECT_EQ(Copy(identity.reserved1), 2u);
  EXPECT_EQ(Copy(identity.reserved2), 0u);
  EXPECT_EQ(Copy(identity.cardIndex), 0u);
  // Card index 0 is shown one higher, as "Board: 1". Only the prefix is pinned here, because the
  // type words after it come from the scanned description text.
  const std::string_view description = TextOf(identity.description);
  EXPECT_TRUE(description.starts_with("Board: 1 Type: ")) << description;
  // Both description fields of the identity hold the same text, and GetBoardDescription copies
  // that same text into a caller's 128-byte buffer.
  EXPECT_EQ(TextOf(identity.description2), description);
  std::array<char, 128> shown{};
  ASSERT_TRUE(board.card.GetBoardDescription(shown));
  EXPECT_EQ(TextOf(shown), description);
  // For this board ID, both the LUT and the timecode inputs are reported as present.
  EXPECT_TRUE(board.card.HasLUT());
  EXPECT_TRUE(board.card.HasTimecodeInputs());
}

TEST(OpenBoard, CardIndexNumbersTheDescription) {
  // The second argument is the card index. It is stored as given in cardIndex (11) but shown one
  // higher in the text ("Board: 12").
  SettingsTestBoard board("4:0x10196500", 11);
  ASSERT_TRUE(board.opened);
  BoardIdentity identity{};
  ASSERT_TRUE(board.card.GetBoardIdentity(&identity));
  EXPECT_EQ(Copy(identity.cardIndex), 11u);
  EXPECT_TRUE(TextOf(identity.description).starts_with("Board: 12 Type: "));
}

TEST(OpenBoard, BoardScannedAs10294700OpensAsTheKeyerBoard) {
  SettingsTestBoard board("4:0x10294700");
  ASSERT_TRUE(board.opened);
  // The scan record keeps the ID it was scanned with, 0x10294700, while the identity reports
  // 0x10196500. The resolved ID, not the scanned one, then decides the key modes and formats
  // checked below.
  ASSERT_EQ(board.info.boardID, 0x10294700u);
  BoardIdentity identity{};
  ASSERT_TRUE(board.card.GetBoardIdentity(&identity));
  EXPECT_EQ(Copy(identity.boardID), 0x10196500u);
  // Keyer boards offer key modes and the full 26-format list.
  EXPECT_EQ(board.card.GetNumKeyModes(), 3u);
  EXPECT_EQ(board.card.GetNumVideoFormats(), 26u);
  // The default record built for the resolved board already has a key mode text, unlike a board
  // without keyer, whose text is "None".
  auto record = board.Settings();
  EXPECT_EQ(TextOf(record->keyMode.text), "Pre-Mult Alpha");
}

TEST(OpenBoard, TimecodeInputsFollowTheScannedID) {
  // This scanned ID reports no timecode inputs, while 0x10184500 in the first test reports some.
  // The answer therefore depends on the board that was scanned.
  SettingsTestBoard board("2:0x10183400");
  ASSERT_TRUE(board.opened);
  EXPECT_FALSE(board.card.HasTimecodeInputs());
}

TEST(OpenBoard, FailedOpenLeavesTheObjectClosed) {
  orvik::sim::ScopedTestRig rig("4:0x10196500");
  BoardInfo info{};
  info.boardType = 4;
  // The rig holds only one board, so board number 3 cannot be opened.
  info.boardNumber = 3;  // no such board
  info.boardID = 0x10196500;
  CVexoCard2 card;
  EXPECT_FALSE(card.OpenBoard(2, info, 0));
  // A failed open leaves the error text and an empty format catalogue, the same state as an object
  // that was never opened.
  EXPECT_EQ(card.GetLastError(), "Could Not Open Board");
  EXPECT_EQ(card.GetNumVideoFormats(), 0u);
}

TEST(OpenBoard, DefaultRecordOfTheKeyerBoard) {
  // Register 24 reports embedded audio.
  SettingsTestBoard board("4:0x10196500", 0, {{24, 0x400000}});
  ASSERT_TRUE(board.opened);
  auto record = board.Settings();
  // These values are the record as OpenBoard first built it, read back through Settings(). Nothing
  // was changed on the board before this read.
  EXPECT_EQ(Copy(record->version), 137u);
  EXPECT_EQ(Copy(record->reserved), 0u);
  EXPECT_EQ(TextOf(record->videoFormat.text), "1920x1080 @ 29.97i");
  // The default format text and its catalogue index 13 must stay paired. A change to the order of
  // the format list moves this index.
  EXPECT_EQ(Copy(record->videoFormatIndex), 13u);
  EXPECT_EQ(TextOf(record->videoInput.text), "Single Link SDI 1");
  EXPECT_EQ(TextOf(record->reference.text), "Free Run");
  // Reference and video limit are checked both by text and by value ("Free Run" with 3, "All
  // Values" with 1), so a catalogue edit must keep each pair together.
  EXPECT_EQ(Copy(record->reference.value), 3u);
  EXPECT_EQ(Copy(record->timingUpper), 0);
  EXPECT_EQ(Copy(record->timingLower), 0);
  EXPECT_EQ(TextOf(record->videoLimit.text), "All Values");
  EXPECT_EQ(Copy(record->videoLimit.value), 1u);
  EXPECT_EQ(TextOf(record->rgbLevel.text), "CGR");
  EXPECT_EQ(TextOf(record->audioLevel.text), "Gain @ 6 dB");
  // The audio input follows register 24 as the rig sets it above, and the default sample rate is
  // 48000.
  EXPECT_EQ(TextOf(record->audioInput.text), "Embedded SDI");
  EXPECT_EQ(Copy(record->audioInput.sampleRate), 48000.0f);
  EXPECT_EQ(TextOf(record->keyMode.text), "Pre-Mult Alpha");
  EXPECT_EQ(Copy(record->keyModeIndex), 1u);
  EXPECT_EQ(TextOf(record->keySource.text), "Full Image");
  EXPECT_EQ(Copy(record->keySourceIndex), 0u);
  EXPECT_EQ(Copy(record->keyerEnabled), 0);
  EXPECT_EQ(Copy(record->keyImageAddress), 0u);
  EXPECT_EQ(Copy(record->keyLevel), 100.0f);
  EXPECT_EQ(Copy(record->keyOption), 0);
  EXPECT_EQ(Copy(record->keyImageFormat), 2u);
  EXPECT_EQ(Copy(record->keyImageFlags), 0u);
  EXPECT_EQ(Copy(record->lutEnabled), 0);
  EXPECT_EQ(Copy(record->outputFlag), 0);
  // The identity LUT image, as the LUT packer makes it, at the front of the slot.
  LutImage identityLut{};
  PackLUT(nullptr, nullptr, nullptr, identityLut);
  // Only the first kLutImageBytes of the LUT slot are compared. The rest of kLutImageSlotSize is
  // the reserved tail.
  EXPECT_EQ(std::memcmp(record->lutImage, identityLut.data(), kLutImageBytes), 0);
}

TEST(OpenBoard, DefaultRecordOfABoardWithoutKeyer) {
  SettingsTestBoard board("4:0x10184500");
  ASSERT_TRUE(board.opened);
  auto record = board.Settings();
  EXPECT_EQ(TextOf(record->keyMode.text), "None");
  EXPECT_EQ(Copy(record->keyModeIndex), 0u);
  EXPECT_EQ(TextOf(record->keySource.text), "None");
  // The comparison is exact, so the two spaces before "LTC" in the catalogue text must be kept.
  EXPECT_EQ(TextOf(record->timecodeInput.text), "Embedded  LTC (RP188)");
  EXPECT_EQ(Copy(record->timecodeInput.value), 1u);
}

TEST(OpenBoard, FillDefaultSettingsIntoACallersRecordResetsIt) {
  SettingsTestBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  auto record = std::make_unique<BoardSettings>();
  // Every byte starts as 0xEE, so any byte that FillDefaultSettings does not write still reads
  // 0xEE afterwards.
  std::memset(record.get(), 0xEE, sizeof(BoardSettings));
  ASSERT_TRUE(board.card.FillDefaultSettings(record.get()));
  auto own = board.Settings();
  // Apart from the reserved tail of the LUT slot, which keeps what it was given, the caller's
  // record now equals the board's default record.
  EXPECT_EQ(
      std::memcmp(record.get(), own.get(), offsetof(BoardSettings, lutImage) + kLutImageBytes), 0);
  // The last byte of the LUT slot still holds the 0xEE fill, so the reserved tail is not
  // overwritten.
  EXPECT_EQ(record->lutImage[kLutImageSlotSize - 1], 0xEE);
  // The second comparison runs from keyMode to the end of the record. Together with the first, it
  // covers every byte except the span between the used LUT image and keyMode.
  const std::size_t keyBlock = offsetof(BoardSettings, keyMode);
  EXPECT_EQ(std::memcmp(reinterpret_cast<const std::uint8_t*>(record.get()) + keyBlock,
                        reinterpret_cast<const std::uint8_t*>(own.get()) + keyBlock,
                        sizeof(BoardSettings) - keyBlock),
            0);
}

TEST(OpenBoard, SettingsRoundTripByteIdentical) {
  SettingsTestBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  auto record = std::make_unique<BoardSettings>();
  // Every byte distinct from its neighbours, the reserved LUT tail included.
  auto* bytes = reinterpret_cast<std::uint8_t*>(record.get());
  // Byte i holds (i*7+3) mod 256: byte 0 is 3, byte 1 is 10, and byte 37 is 262-256=6.
  // Neighbouring bytes always differ by 7, so a field stored at a shifted offset, or not stored at
  // all, shows up in the memcmp.
  for (std::size_t i = 0; i < sizeof(BoardSettings); ++i)
    bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  ASSERT_TRUE(board.card.SetSettings(record.get()));
  auto back = board.Settings();
  EXPECT_EQ(std::memcmp(record.get(), back.get(), sizeof(BoardSettings)), 0);
  // A null record is refused even on an open board. The error text it leaves is the same one an
  // unopened object reports.
  EXPECT_FALSE(board.card.SetSettings(nullptr));
  EXPECT_EQ(board.card.GetLastError(), "Board Not Opened");
}

TEST(OpenBoard, UnopenedObjectFailsEverywhere) {
  orvik::sim::ScopedTestRig rig("4:0x10196500");
  CVexoCard2 card;
  std::array<char, 128> text{};
  EXPECT_FALSE(card.GetBoardDescription(text));
  // On failure, the description buffer still receives a readable text, which differs from the
  // error text by its final period.
  EXPECT_EQ(TextOf(text), "Board Not Opened.");
  EXPECT_EQ(card.GetLastError(), "Board Not Opened");
  BoardIdentity identity{};
  EXPECT_FALSE(card.GetBoardIdentity(&identity));
  auto record = std::make_unique<BoardSettings>();
  EXPECT_FALSE(card.GetSettings(record.get()));
  EXPECT_FALSE(card.SetSettings(record.get()));
  EXPECT_FALSE(card.FillDefaultSettings(record.get()));
  // Closing an object that was never opened also fails.
  EXPECT_FALSE(card.CloseBoard());
  using Getter = bool (CVexoCard2::*)(std::uint32_t*);
  for (Getter getter : {&CVexoCard2::GetVideoFormatIndex, &CVexoCard2::GetConverterFormatIndex,
                        &CVexoCard2::GetSecondaryFormatIndex, &CVexoCard2::GetConvertModeIndex,
                        &CVexoCard2::GetAnalogOutputIndex, &CVexoCard2::GetSDI1OutputIndex,
                        &CVexoCard2::GetSDI2OutputIndex, &CVexoCard2::GetVideoInputIndex,
                        &CVexoCard2::GetReferenceIndex, &CVexoCard2::GetRGBLevelIndex}) {
    // 77 is a marker value. Each getter must overwrite it with 0 even though it fails, so a caller
    // never reads a stale index.
    std::uint32_t index = 77;
    EXPECT_FALSE((card.*getter)(&index));
    EXPECT_EQ(index, 0u);
  }
  // The count getters do not fail on an unopened object; they report 0.
  EXPECT_EQ(card.GetNumKeyModes(), 0u);
  EXPECT_EQ(card.GetNumVideoLimits(), 0u);
  EXPECT_EQ(card.GetNumRGBLevels(), 0u);
  EXPECT_EQ(card.GetNumTimecodeInputs(), 0u);
}

TEST(OpenBoard, IndexGettersAnswerTheStoredIndexes) {
  SettingsTestBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  auto record = board.Settings();
  // The values 3 to 12 are all distinct and follow the order of the getters below, so a getter
  // that reads a neighbouring field fails its check.
  record->videoFormatIndex = 3;
  record->converterFormatIndex = 4;
  record->secondaryFormatIndex = 5;
  record->convertModeIndex = 6;
  record->analogOutputIndex = 7;
  record->sdi1OutputIndex = 8;
  record->sdi2OutputIndex = 9;
  record->videoInputIndex = 10;
  record->referenceIndex = 11;
  record->rgbLevelIndex = 12;
  ASSERT_TRUE(board.card.SetSettings(record.get()));
  using Getter = bool (CVexoCard2::*)(std::uint32_t*);
  const Getter getters[] = {
      &CVexoCard2::GetVideoFormatIndex,     &CVexoCard2::GetConverterFormatIndex,
      &CVexoCard2::GetSecondaryFormatIndex, &CVexoCard2::GetConvertModeIndex,
      &CVexoCard2::GetAnalogOutputIndex,    &CVexoCard2::GetSDI1OutputIndex,
      &CVexoCard2::GetSDI2OutputIndex,      &CVexoCard2::GetVideoInputIndex,
      &CVexoCard2::GetReferenceIndex,       &CVexoCard2::GetRGBLevelIndex};
  // expected starts at the first stored value, 3, and rises by one per getter, in step with the
  // assignments above.
  std::uint32_t expected = 3;
  for (Getter getter : getters) {
    std::uint32_t index = 0;
    EXPECT_TRUE((board.card.*getter)(&index));
    EXPECT_EQ(index, expected++);
  }
}

TEST(OpenBoard, CloseBoardClosesTheDriver) {
  SettingsTestBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  EXPECT_TRUE(board.card.CloseBoard());
  // After closing, the catalogues are empty again, and a second close fails as it does on an
  // object that was never opened.
  EXPECT_EQ(board.card.GetNumVideoFormats(), 0u);
  EXPECT_FALSE(board.card.CloseBoard());
}

TEST(ResolveBoardID, MultiPersonalityBoardsByPurpose) {
  struct Case {
    std::uint32_t id, purpose, expected;
  };
  // 0x10378800 maps to 0x10266400 for purpose 7 and to 0x10196500 for purposes 0 and 5. 0x10352300
  // maps to 0x10196500 for purposes 5 and 6 and to 0x10184500 for purposes 1 and 7. Both keep
  // their own ID for purpose 8, and any ID outside the mapping is returned unchanged.
  const Case cases[] = {
      {0x10378800, 7, 0x10266400}, {0x10378800, 0, 0x10196500}, {0x10378800, 8, 0x10378800},
      {0x10378800, 5, 0x10196500}, {0x10352300, 5, 0x10196500}, {0x10352300, 6, 0x10196500},
      {0x10352300, 1, 0x10184500}, {0x10352300, 7, 0x10184500}, {0x10352300, 8, 0x10352300},
      {0x10196500, 7, 0x10196500}, {0x12345678, 5, 0x12345678},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CVexoCard2::ResolveBoardID(c.id, c.purpose), c.expected)
        << std::hex << c.id << " purpose " << c.purpose;
  }
}

TEST(BoardDescriptionText, DisplayNamesAndFamilyWord) {
  struct Case {
    std::uint32_t cardIndex;
    const char* typeText;
    const char* expected;
  };
  // The card index is shown one higher. 4294967295 appears as 4294967296, so that sum is not
  // wrapped to 32 bits. "TARSA" and "SELKA" both become "Selka", two longer type texts get display
  // names, and an empty type gives just the prefix.
  const Case cases[] = {
      {0, "TARSA B1  ", "Board: 1 Type: Selka B1  "},
      {1, "SELKA A2  ", "Board: 2 Type: Selka A2  "},
      // the two display-name rows
      {0, "TARSA X1 PRO 2  ", "Board: 1 Type: Selka X1P  "},
      {2, "VEXO E2  ", "Board: 3 Type: VEXO-2  "},
      // only the first occurrence of each word is replaced
      {0, "TARSA TARSA  ", "Board: 1 Type: Selka TARSA  "},
      {0, "SELKA TARSA SELKA", "Board: 1 Type: Selka Selka SELKA"},
      {0, "", "Board: 1 Type: "},
      {4294967295u, "X", "Board: 4294967296 Type: X"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ComposeBoardDescriptionText(c.cardIndex, c.typeText), c.expected) << c.typeText;
  }
}

TEST(BoardDescriptionText, ShorteningDropsTheBoardNumber) {
  // The last three characters are dropped, so "TARSA B1  - 0" loses "- 0". A text of three
  // characters or fewer gives an empty string.
  EXPECT_EQ(ShortenedBoardTypeText("TARSA B1  - 0"), "TARSA B1  ");
  EXPECT_EQ(ShortenedBoardTypeText("abc"), "");
  EXPECT_EQ(ShortenedBoardTypeText("ab"), "");
  EXPECT_EQ(ShortenedBoardTypeText(""), "");
}

TEST(BoardDescriptionText, ShortScanDescriptionGivesAnEmptyTypeText) {
  orvik::sim::ScopedTestRig rig("4:0x10196500");
  BoardInfo info{};
  info.boardType = 4;
  info.boardID = 0x10196500;
  // A scan description shorter than three characters gives an empty type text. The open still
  // succeeds, and the description is the bare prefix.
  info.description = {'A', 'B', '\0'};
  CVexoCard2 card;
  ASSERT_TRUE(card.OpenBoard(2, info, 0));
  BoardIdentity identity{};
  ASSERT_TRUE(card.GetBoardIdentity(&identity));
  EXPECT_EQ(TextOf(identity.description), "Board: 1 Type: ");
}

}  // namespace
