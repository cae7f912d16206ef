// The stored records as the registry holds them: defaults written back for a missing or stale
// record, a short value, pixel choices the board does not offer, a LUT file name without its
// terminator, and the manager's own record with its saved selection.
#include <gtest/gtest.h>

#include <functional>

#include "engine_test_support.h"

namespace {

using namespace engine_test;

// Offsets are taken from the record struct itself, so they follow its layout; the tests below edit
// and read the raw registry bytes at these positions.
constexpr std::size_t kSdMatrixAt = offsetof(TarsaPreviewSettings, sdMatrix);
constexpr std::size_t kPixelChoiceAt = offsetof(TarsaPreviewSettings, pixelChoice);
constexpr std::size_t kRowBytesAt = offsetof(TarsaPreviewSettings, rowBytes);
constexpr std::size_t kPixelCodeAt = offsetof(TarsaPreviewSettings, pixelCode);
constexpr std::size_t kFormatAt = offsetof(TarsaPreviewSettings, frameBufferFormat);
constexpr std::size_t kLutNameAt = offsetof(TarsaPreviewSettings, lutFileName);

// Packs a four-character pixel code into a word in memory order, the same way StorePixelChoice
// does, so that "bgrA" can be compared with the word a record holds.
std::uint32_t CodeOf(const char (&code)[5]) {
  std::uint32_t value = 0;
  std::memcpy(&value, code, 4);
  return value;
}

// Reads the LUT file name as little-endian UTF-16 starting at kLutNameAt. It stops at the first
// zero unit or at the end of the record, whichever comes first, so a name that fills the field to
// the end is returned whole and never read past the vector.
std::u16string StoredLutName(const std::vector<std::uint8_t>& record) {
  std::u16string name;
  // The test at + 1 < size keeps both bytes of a unit inside the record; an odd trailing byte is
  // ignored.
  for (std::size_t at = kLutNameAt; at + 1 < record.size(); at += 2) {
    const auto unit = static_cast<char16_t>(record[at] | record[at + 1] << 8);
    if (unit == 0) break;
    name.push_back(unit);
  }
  return name;
}

// With an empty registry store, creating the manager must write the magic values and a full
// default record back under the board's key. The record is checked field by field at fixed
// offsets.
TEST(CardRecord, AMissingKeyGetsTheDefaultsWrittenBack) {
  IsolatedRig isolation("4:0x10196500");
  ASSERT_EQ(CreateOutputManager(), 0);
  const std::string key = BoardKey(0);
  EXPECT_EQ(ReadDword(key, kMagicNumberValue), 0x12345780u);
  EXPECT_EQ(ReadDword(key, kMagicNumberNIValue), 137u);
  EXPECT_EQ(ReadDword(key, kMagicNumberNSValue), 137u);
  const auto record = ReadBinary(key, kTarsaPreviewSettingsValue);
  // The fixed offsets checked below only hold while the stored record is exactly this many bytes.
  ASSERT_EQ(record.size(), 30268u);
  EXPECT_EQ(Load32(record, 0), 0x12345780u);
  EXPECT_EQ(Load32(record, 25672), 1u);  // SD matrix
  EXPECT_EQ(Load32(record, 25676), 3u);  // HD matrix
  // There are three channels, each field four bytes apart. Each channel gets pixel choice 2, pixel
  // code "bgrA", frame buffer format 2, and row bytes matched to the raster width.
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(Load32(record, 25680 + 4 * k), 2u);
    EXPECT_EQ(Load32(record, 25708 + 4 * k), CodeOf("bgrA"));
    EXPECT_EQ(Load32(record, 25720 + 4 * k), 2u);
    // 4 bytes a pixel of the default format's raster width.
    const std::uint32_t width =
        Load32(record, kVideoFormatAt + offsetof(VideoFormatInfo, rasterWidth));
    // For example, a raster width of 1920 gives 7680 row bytes.
    EXPECT_EQ(Load32(record, 25696 + 4 * k), 4 * width);
  }
  EXPECT_EQ(record[25732], 1);  // output enabled
  EXPECT_EQ(record[25733], 1);  // auto resize
  EXPECT_EQ(Load32(record, 25735), 1u);
  EXPECT_EQ(Load32(record, 25739), 1u);
  EXPECT_EQ(record[25743], 1);
  EXPECT_EQ(record[25744], 1);
  EXPECT_EQ(Load32(record, 25953), 3u);
  EXPECT_EQ(record[26171], 0);  // LUT disabled
  // StoredLutName stops at a zero unit, so this also checks that a terminator follows the name.
  EXPECT_EQ(StoredLutName(record), u"None");

  // The manager's own key gets the same leading magic value and a default window record, which is
  // compared byte for byte.
  EXPECT_EQ(ReadDword(ManagerKey(), kMagicNumberValue), 0x12345780u);
  const auto manager = ReadBinary(ManagerKey(), kPreviewWndSettingsValue);
  const std::vector<std::uint8_t> defaults{0x80, 0x57, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF,
                                           0xFF, 0xFF, 0xFF, 0xFF, 1,    1,    1,    1,
                                           0,    0,    0,    0,    0,    0,    0,    0};
  EXPECT_EQ(manager, defaults);
}

// A record whose magic values are not this generation's is replaced at once.
struct StaleCase {
  const char* name;
  const char* value;
  std::uint32_t stored;
  bool replaced;
};

class StaleRecords : public ::testing::TestWithParam<StaleCase> {};

// The first manager writes a fresh record. The SD matrix is then zeroed as a marker and one magic
// value is overwritten. If the second manager replaces the record, the marker returns to the
// default 1 and the magic value to its current one; otherwise both stay as written.
TEST_P(StaleRecords, AreReplacedByTheDefaults) {
  const StaleCase& c = GetParam();
  IsolatedRig isolation("4:0x10196500");
  ASSERT_EQ(CreateOutputManager(), 0);
  ASSERT_EQ(DestroyOutputManager(), 0);
  const std::string key = BoardKey(0);
  auto record = ReadBinary(key, kTarsaPreviewSettingsValue);
  ASSERT_EQ(record.size(), sizeof(TarsaPreviewSettings));
  Store32(record, kSdMatrixAt, 0);
  WriteCardRecord(key, record);
  // WriteCardRecord writes all three magic values as current, so this later write is the only one
  // that can be stale.
  WriteDword(key, c.value, c.stored);

  ASSERT_EQ(CreateOutputManager(), 0);
  const auto now = ReadBinary(key, kTarsaPreviewSettingsValue);
  ASSERT_EQ(now.size(), sizeof(TarsaPreviewSettings));
  EXPECT_EQ(Load32(now, kSdMatrixAt), c.replaced ? 1u : 0u);
  EXPECT_EQ(
      ReadDword(key, c.value),
      c.replaced ? (c.value == std::string(kMagicNumberValue) ? 0x12345780u : 137u) : c.stored);
}

// CurrentGeneration rewrites the value already stored, so nothing is replaced and the zeroed
// marker survives.
const StaleCase kStaleCases[] = {
    {"CurrentGeneration", kMagicNumberNSValue, 137, false},
    {"MagicNumber", kMagicNumberValue, 0x12345781, true},
    {"MagicNumberNI", kMagicNumberNIValue, 136, true},
    {"MagicNumberNS", kMagicNumberNSValue, 136, true},
};

INSTANTIATE_TEST_SUITE_P(Magic, StaleRecords, ::testing::ValuesIn(kStaleCases),
                         [](const auto& test) { return std::string(test.param.name); });

// The record is shorter than the struct but starts with the current magic word, so only its size
// can reject it. The defaults reach the registry only when the manager is destroyed, which is why
// there is a second destroy before the read.
TEST(CardRecord, AShortValueGivesTheDefaults) {
  IsolatedRig isolation("4:0x10196500");
  ASSERT_EQ(CreateOutputManager(), 0);
  ASSERT_EQ(DestroyOutputManager(), 0);
  const std::string key = BoardKey(0);
  std::vector<std::uint8_t> shortRecord(100, 0);
  Store32(shortRecord, 0, 0x12345780);
  WriteCardRecord(key, shortRecord);

  ASSERT_EQ(CreateOutputManager(), 0);
  ASSERT_EQ(DestroyOutputManager(), 0);  // closing saves the record in memory
  const auto now = ReadBinary(key, kTarsaPreviewSettingsValue);
  ASSERT_EQ(now.size(), sizeof(TarsaPreviewSettings));
  EXPECT_EQ(Load32(now, kSdMatrixAt), 1u);
  EXPECT_EQ(Load32(now, kPixelChoiceAt), 2u);
}

// A pixel choice the board does not offer reads back as choice 0, "8-bit YUV 4:2:2".
struct ChoiceCase {
  const char* name;
  const char* rig;
  std::int32_t stored;
  std::int32_t expected;
};

class StoredPixelChoices : public ::testing::TestWithParam<ChoiceCase> {};

// Each case stores a pixel choice with format 4 and code "10RG". A kept choice keeps format 4. A
// rejected choice is reset to choice 0 with format 1, "2vuy", and 2 bytes a pixel of the raster
// width.
TEST_P(StoredPixelChoices, BeyondTheOfferedOnesBecomeChoiceZero) {
  const ChoiceCase& c = GetParam();
  IsolatedRig isolation(c.rig);
  ASSERT_EQ(CreateOutputManager(), 0);
  ASSERT_EQ(DestroyOutputManager(), 0);
  const std::string key = BoardKey(0);
  auto record = ReadBinary(key, kTarsaPreviewSettingsValue);
  ASSERT_EQ(record.size(), sizeof(TarsaPreviewSettings));
  Store32(record, kPixelChoiceAt, static_cast<std::uint32_t>(c.stored));
  Store32(record, kFormatAt, 4);
  Store32(record, kPixelCodeAt, CodeOf("10RG"));
  WriteCardRecord(key, record);

  ASSERT_EQ(CreateOutputManager(), 0);
  ASSERT_EQ(DestroyOutputManager(), 0);
  const auto now = ReadBinary(key, kTarsaPreviewSettingsValue);
  ASSERT_EQ(now.size(), sizeof(TarsaPreviewSettings));
  EXPECT_EQ(Load32(now, kPixelChoiceAt), static_cast<std::uint32_t>(c.expected));
  if (c.expected == 0) {
    const std::uint32_t width =
        Load32(now, kVideoFormatAt + offsetof(VideoFormatInfo, rasterWidth));
    EXPECT_EQ(Load32(now, kFormatAt), 1u);
    EXPECT_EQ(Load32(now, kPixelCodeAt), CodeOf("2vuy"));
    EXPECT_EQ(Load32(now, kRowBytesAt), 2 * width);
  } else {
    EXPECT_EQ(Load32(now, kFormatAt), 4u);
  }
}

// The rig text picks the board model. Choice 3 is kept on the first model, but on 4:0x10280300 it
// is rejected in the same way as 7 or -1.
const ChoiceCase kChoiceCases[] = {
    {"OfferedChoiceKept", "4:0x10196500", 3, 3},
    {"Choice7", "4:0x10196500", 7, 0},
    {"Negative", "4:0x10196500", -1, 0},
    {"RgbOnABoardWithoutRgb", "4:0x10280300", 3, 0},
};

INSTANTIATE_TEST_SUITE_P(Choices, StoredPixelChoices, ::testing::ValuesIn(kChoiceCases),
                         [](const auto& test) { return std::string(test.param.name); });

// Every unit from the name field to the end of the record is 'x', so the name has no terminator.
// The read must stay within the field, find no such file, and fall back.
TEST(CardRecord, ALutNameWithoutTerminatorIsReadWithinItsField) {
  IsolatedRig isolation("4:0x10196500");
  ASSERT_EQ(CreateOutputManager(), 0);
  ASSERT_EQ(DestroyOutputManager(), 0);
  const std::string key = BoardKey(0);
  auto record = ReadBinary(key, kTarsaPreviewSettingsValue);
  ASSERT_EQ(record.size(), sizeof(TarsaPreviewSettings));
  for (std::size_t at = kLutNameAt; at < record.size(); at += 2) {
    record[at] = 'x';
    record[at + 1] = 0;
  }
  WriteCardRecord(key, record);

  ASSERT_EQ(CreateOutputManager(), 0);
  // A frame is sent after the edited record is loaded, before the destroy that saves the record
  // read back below.
  HostImage image(1920, 1080, {0, 0, 0});
  ASSERT_EQ(image.Send(), 0);
  ASSERT_EQ(DestroyOutputManager(), 0);
  // No such file: the identity LUT and the name "None".
  EXPECT_EQ(StoredLutName(ReadBinary(key, kTarsaPreviewSettingsValue)), u"None");
}

// windowX is what the saved window position must read back as: 5 when the magic is current, -1
// once a stale record has been replaced.
struct SelectionCase {
  const char* name;
  std::uint32_t magic;
  std::int32_t stored;
  std::int32_t expected;
  std::int32_t windowX;
};

class ManagerRecord : public ::testing::TestWithParam<SelectionCase> {};

// There are two boards, so only selections 0 and 1 are usable. An out-of-range or negative saved
// selection becomes 0. A stale magic replaces the whole record, window position included, and the
// magic is rewritten as current.
TEST_P(ManagerRecord, KeepsAUsableSelection) {
  const SelectionCase& c = GetParam();
  IsolatedRig isolation("4:0x10196500,4:0x10196500");
  std::vector<std::uint8_t> stored(sizeof(PreviewWndSettings), 0);
  Store32(stored, 0, 0x12345780);
  Store32(stored, offsetof(PreviewWndSettings, windowX), 5);
  Store32(stored, offsetof(PreviewWndSettings, selectedCard), static_cast<std::uint32_t>(c.stored));
  WriteDword(ManagerKey(), kMagicNumberValue, c.magic);
  WriteBinary(ManagerKey(), kPreviewWndSettingsValue, stored);

  ASSERT_EQ(CreateOutputManager(), 0);
  ASSERT_EQ(OutputManager()->CardCount, 2);
  EXPECT_EQ(OutputManager()->SelectedCard, c.expected);
  ASSERT_EQ(DestroyOutputManager(), 0);
  const auto now = ReadBinary(ManagerKey(), kPreviewWndSettingsValue);
  ASSERT_EQ(now.size(), sizeof(PreviewWndSettings));
  EXPECT_EQ(Load32(now, offsetof(PreviewWndSettings, selectedCard)),
            static_cast<std::uint32_t>(c.expected));
  EXPECT_EQ(Load32(now, offsetof(PreviewWndSettings, windowX)),
            static_cast<std::uint32_t>(c.windowX));
  EXPECT_EQ(ReadDword(ManagerKey(), kMagicNumberValue), 0x12345780u);
}

const SelectionCase kSelectionCases[] = {
    {"SecondCardKept", 0x12345780, 1, 1, 5},
    {"ThirdOfTwoCards", 0x12345780, 3, 0, 5},
    {"Negative", 0x12345780, -4, 0, 5},
    {"StaleMagic", 0x12345781, 1, 0, -1},
};

INSTANTIATE_TEST_SUITE_P(Selection, ManagerRecord, ::testing::ValuesIn(kSelectionCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
