// What the preferences page reads from a card output: counts, item names and current items of
// every list, the board's name and capabilities, and the stored LUT name as 8-bit text.
#include <array>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "controls_test_rig.h"

namespace {

// The '#' fill means an empty result proves a terminator was written. strnlen stops at 64 if none
// was.
std::string NameOf(CardOutput& output, CardControl control, std::int32_t index,
                   std::int32_t* result) {
  std::array<char, 64> text{};
  text.fill('#');
  *result = output.GetItemName(control, index, text);
  return std::string(text.data(), ::strnlen(text.data(), text.size()));
}

// ---- a card output that is not open ----

struct ClosedCase {
  CardControl control;
  std::int32_t result;
  std::int32_t count;
};

// With no open board, the SDI outputs answer -2 and the format list answers 0, both with no items.
// The matrix lists still count 4.
const ClosedCase kClosedCases[] = {
    {CardControl::Sdi1Output, -2, 0},   {CardControl::Sdi2Output, -2, 0},
    {CardControl::PrimaryFormat, 0, 0}, {CardControl::SdMatrix, 0, 4},
    {CardControl::HdMatrix, 0, 4},
};

TEST_F(OutputControlsTest, ANotOpenedOutputAnswersWithoutABoard) {
  // The rig is present, but this output is never opened.
  orvik::sim::ScopedTestRig rig(std::string{kBoardWithLut});
  CardOutput output;
  for (const ClosedCase& c : kClosedCases) {
    std::int32_t count = -1;
    EXPECT_EQ(output.GetCount(c.control, &count), c.result) << static_cast<int>(c.control);
    EXPECT_EQ(count, c.count) << static_cast<int>(c.control);
  }
  // Even when it fails, GetBoardName writes a fallback name. A 6-character buffer gets its first
  // five characters and a terminator.
  std::array<char, 32> name{};
  EXPECT_EQ(output.GetBoardName(name), kCardOutputFailed);
  EXPECT_STREQ(name.data(), "Unknown Board");
  std::array<char, 6> shortName{};
  EXPECT_EQ(output.GetBoardName(shortName), kCardOutputFailed);
  EXPECT_STREQ(shortName.data(), "Unkno");
}

// ---- catalogue lists: each shows its own setting of the board ----

struct CatalogueRow {
  const char* name;
  CardControl control;
  std::size_t textInSettings;   // the current choice's text inside BoardSettings
  std::size_t indexInSettings;  // and its index
};

// Lets gtest print a row by its name in failure messages.
void PrintTo(const CatalogueRow& row, std::ostream* out) { *out << row.name; }

// The pairs are byte offsets into BoardSettings: the current choice's text, then its index.
const CatalogueRow kCatalogueRows[] = {
    {"PrimaryFormat", CardControl::PrimaryFormat, 8, 109},
    {"SecondaryFormat", CardControl::SecondaryFormat, 153, 189},
    {"ConvertMode", CardControl::ConvertMode, 193, 237},
    {"RgbRange", CardControl::RgbRange, 617, 653},
    {"Sdi1Output", CardControl::Sdi1Output, 289, 325},
    {"Sdi2Output", CardControl::Sdi2Output, 329, 365},
    {"AnalogOutput", CardControl::AnalogOutput, 241, 285},
    {"Reference", CardControl::Reference, 529, 565},
};

class CatalogueListTest : public OutputControlsTest,
                          public ::testing::WithParamInterface<CatalogueRow> {};

TEST_P(CatalogueListTest, ShowsTheBoardsCurrentChoice) {
  CardOutput& output = Open();
  const CatalogueRow& row = GetParam();
  std::int32_t count = 0;
  std::int32_t current = -1;
  ASSERT_EQ(output.GetCount(row.control, &count), kCardOutputOk);
  ASSERT_EQ(output.GetCurrentItem(row.control, &current), kCardOutputOk);

  EXPECT_EQ(current, RecordInt(output, kBoardSettingsAt + row.indexInSettings));
  // The current index lies inside the list, except that an empty list reports 0.
  EXPECT_TRUE(current < count || (count == 0 && current == 0)) << current << " of " << count;
  std::int32_t result = 0;
  // The stored text is read up to 32 bytes, matching the bound used for the board's text fields.
  const auto* storedText =
      reinterpret_cast<const char*>(RecordBytes(output) + kBoardSettingsAt + row.textInSettings);
  EXPECT_EQ(NameOf(output, row.control, current, &result),
            std::string(storedText, ::strnlen(storedText, 32)));
  EXPECT_EQ(result, kCardOutputOk);

  // Index -1 is refused, yet a terminator is still written into the '#'-filled buffer.
  EXPECT_EQ(NameOf(output, row.control, -1, &result), "");
  EXPECT_EQ(result, kCardOutputFailed);
}

INSTANTIATE_TEST_SUITE_P(EveryCatalogue, CatalogueListTest, ::testing::ValuesIn(kCatalogueRows),
                         [](const auto& param) { return std::string(param.param.name); });

// ---- fixed lists ----

struct FixedName {
  CardControl control;
  std::int32_t index;
  const char* name;
};

// Out-of-range and negative indices still answer "Unknown" with an OK result, not a failure.
const FixedName kFixedNames[] = {
    {CardControl::PixelChoice, 0, "8-bit YUV 4:2:2"},
    {CardControl::PixelChoice, 1, "10-bit YUV 4:2:2"},
    {CardControl::PixelChoice, 2, "8-bit RGBA 4:4:4:4"},
    {CardControl::PixelChoice, 3, "10-bit RGB 4:4:4"},
    {CardControl::PixelChoice, 4, "Unknown"},
    {CardControl::PixelChoice, -1, "Unknown"},
    {CardControl::SdMatrix, 0, "601 SMPTE"},
    {CardControl::SdMatrix, 1, "601 CGR"},
    {CardControl::HdMatrix, 2, "709 SMPTE"},
    {CardControl::HdMatrix, 3, "709 CGR"},
    {CardControl::HdMatrix, 4, "Unknown"},
};

TEST_F(OutputControlsTest, FixedListsNameEveryIndex) {
  CardOutput& output = Open();
  for (const FixedName& c : kFixedNames) {
    std::int32_t result = -1;
    EXPECT_EQ(NameOf(output, c.control, c.index, &result), c.name) << c.index;
    EXPECT_EQ(result, kCardOutputOk);
  }
  std::int32_t count = 0;
  ASSERT_EQ(output.GetCount(CardControl::SdMatrix, &count), kCardOutputOk);
  EXPECT_EQ(count, 4);
  std::int32_t current = -1;
  ASSERT_EQ(output.GetCurrentItem(CardControl::HdMatrix, &current), kCardOutputOk);
  // The current HD matrix is the record's own field.
  EXPECT_EQ(current, RecordInt(output, kHdMatrixAt));
}

TEST_F(OutputControlsTest, TestPatternListNamesTheCataloguesPatterns) {
  CardOutput& output = Open();
  std::int32_t count = 0;
  ASSERT_EQ(output.GetCount(CardControl::TestPattern, &count), kCardOutputOk);
  ASSERT_GT(count, 0);
  std::int32_t result = -1;
  EXPECT_NE(NameOf(output, CardControl::TestPattern, 0, &result), "");
  EXPECT_EQ(result, kCardOutputOk);
  // The index equal to the count is the first out of range.
  NameOf(output, CardControl::TestPattern, count, &result);
  EXPECT_EQ(result, kCardOutputFailed);
  std::int32_t current = -1;
  ASSERT_EQ(output.GetCurrentItem(CardControl::TestPattern, &current), kCardOutputOk);
  EXPECT_EQ(current, RecordInt(output, kTestPatternAt));
}

// ---- the board ----

struct BoardCase {
  std::string_view rig;
  bool hdmi;
  bool lut;
  std::int32_t pixelChoices;
};

// Only kBoardWithLut offers the LUT and four pixel choices. The boards without RGB offer two
// choices, and only the other one has HDMI.
const BoardCase kBoardCases[] = {
    {kBoardWithLut, false, true, 4},
    {kBoardWithoutRgb, false, false, 2},
    {kOtherBoardWithoutRgb, true, false, 2},
};

TEST_F(OutputControlsTest, BoardCapabilitiesAndName) {
  for (const BoardCase& c : kBoardCases) {
    SCOPED_TRACE(c.rig);
    CardOutput& output = Open(c.rig);
    EXPECT_EQ(output.HasHdmiOutput(), c.hdmi);
    EXPECT_EQ(output.LutAvailable(), c.lut);
    std::int32_t count = 0;
    EXPECT_EQ(output.GetCount(CardControl::PixelChoice, &count), kCardOutputOk);
    EXPECT_EQ(count, c.pixelChoices);
    std::array<char, 128> name{};
    EXPECT_EQ(output.GetBoardName(name), kCardOutputOk);
    // The description the board object made when it opened the board, as copied into the record.
    EXPECT_STREQ(name.data(), reinterpret_cast<const char*>(RecordBytes(output) + 8));
    EXPECT_NE(name[0], '\0');
  }
}

// ---- the LUT name ----

// A saved record whose LUT name field holds `lutName` (the whole field, without a terminator when
// the name fills it).
void LoadRecordWithLutName(CardOutput& output, const std::u16string& lutName) {
  LoadEditedRecord(output, [&](std::vector<std::uint8_t>& record) {
    // Zeroes from the start of the LUT name field to the end of the record. It then copies at most
    // kLutFileNameChars UTF-16 units, two bytes each, so a name that fills the field has no
    // terminator.
    std::fill(record.begin() + 26172, record.end(), std::uint8_t{0});
    std::memcpy(record.data() + 26172, lutName.data(),
                2 * std::min(lutName.size(), kLutFileNameChars));
  });
}

struct LutNameCase {
  const char* what;
  std::u16string stored;
  std::string shown;
};

std::vector<LutNameCase> LutNameCases() {
  std::u16string loneSurrogate = u"lut";
  // A high surrogate with no low one after it, between 'l' and 'u'.
  loneSurrogate.insert(loneSurrogate.begin() + 1, char16_t{0xD800});
  std::u16string reversedPair = u"ab";
  // A low surrogate followed by a high one, the reverse of a valid pair.
  reversedPair.insert(reversedPair.begin() + 1, {char16_t{0xDC00}, char16_t{0xD800}});
  const std::string undisplayable = "Cannot Display Name";
  // The limit is on UTF-8 bytes: 249 'a' fit but 250 do not. 125 'é' at two bytes each also make
  // 250 and are refused.
  return {
      {"ascii", u"None", "None"},
      {"accented", u"C:\\LUTs\\caf\u00e9.lut", "C:\\LUTs\\caf\xC3\xA9.lut"},
      {"beyond16bits", u"\U0001F3A8.lut", "\xF0\x9F\x8E\xA8.lut"},
      {"loneSurrogate", loneSurrogate, undisplayable},
      {"reversedPair", reversedPair, undisplayable},
      {"fits", std::u16string(249, u'a'), std::string(249, 'a')},
      {"tooLong", std::u16string(250, u'a'), undisplayable},
      {"accentedTooLong", std::u16string(125, u'\u00e9'), undisplayable},
      {"noTerminator", std::u16string(kLutFileNameChars, u'a'), undisplayable},
  };
}

TEST_F(OutputControlsTest, LutNameAs8BitText) {
  CardOutput& output = Open();
  for (const LutNameCase& c : LutNameCases()) {
    SCOPED_TRACE(c.what);
    LoadRecordWithLutName(output, c.stored);
    // 300 characters is more than any name shown here.
    std::array<char, 300> text{};
    text.fill('#');
    EXPECT_EQ(output.GetLutName(text), kCardOutputOk);
    EXPECT_EQ(std::string(text.data(), ::strnlen(text.data(), text.size())), c.shown);
  }
}

TEST_F(OutputControlsTest, LutNameIsCutToTheCallersBuffer) {
  CardOutput& output = Open();
  // A 3-character buffer keeps two characters of the opened record's name plus a terminator.
  std::array<char, 3> text{'#', '#', '#'};
  EXPECT_EQ(output.GetLutName(text), kCardOutputOk);
  EXPECT_STREQ(text.data(), "No");
}

}  // namespace
