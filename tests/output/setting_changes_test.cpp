// Changes from the preferences page: the board settings applied through the board and mirrored
// into the record, and the choices kept in the record for the next frame.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "controls_test_rig.h"

namespace {

// ---- board settings ----

struct BoardChange {
  const char* name;
  CardControl control;
  // Member pointer to the setter that changes this control.
  std::int32_t (CardOutput::*set)(std::int32_t);
  std::size_t indexInSettings;  // the choice's index field inside BoardSettings
  // Another setting whose choice decides what this one offers (none: nullptr).
  CardControl widenedBy;
  // Setter for widenedBy. It is nullptr, and widenedBy is value-initialized, when no other setting
  // matters.
  std::int32_t (CardOutput::*widen)(std::int32_t);
};

void PrintTo(const BoardChange& row, std::ostream* out) { *out << row.name; }

// ConvertMode and Sdi2Output offer choices that depend on SecondaryFormat, so their tests may
// first have to change it.
const BoardChange kBoardChanges[] = {
    {"PrimaryFormat", CardControl::PrimaryFormat, &CardOutput::SetPrimaryFormat, 109, {}, nullptr},
    {"SecondaryFormat",
     CardControl::SecondaryFormat,
     &CardOutput::SetSecondaryFormat,
     189,
     {},
     nullptr},
    {"ConvertMode", CardControl::ConvertMode, &CardOutput::SetConvertMode, 237,
     CardControl::SecondaryFormat, &CardOutput::SetSecondaryFormat},
    {"RgbRange", CardControl::RgbRange, &CardOutput::SetRgbRange, 653, {}, nullptr},
    {"Sdi1Output", CardControl::Sdi1Output, &CardOutput::SetSdi1Output, 325, {}, nullptr},
    {"Sdi2Output", CardControl::Sdi2Output, &CardOutput::SetSdi2Output, 365,
     CardControl::SecondaryFormat, &CardOutput::SetSecondaryFormat},
    {"AnalogOutput", CardControl::AnalogOutput, &CardOutput::SetAnalogOutput, 285, {}, nullptr},
    {"Reference", CardControl::Reference, &CardOutput::SetReference, 565, {}, nullptr},
};

// Walks the other setting's choices until this one offers at least two; answers its count.
std::int32_t WidenChoices(CardOutput& output, const BoardChange& change) {
  // Tries the other setting's choices from 0 upward and stops once this control offers two or
  // more. Refused choices are skipped. The other setting is left at the last choice tried: if
  // choice 1 gives three items, the walk stops there.
  std::int32_t count = 0;
  EXPECT_EQ(output.GetCount(change.control, &count), kCardOutputOk);
  std::int32_t others = 0;
  if (change.widen == nullptr || output.GetCount(change.widenedBy, &others) != kCardOutputOk) {
    return count;
  }
  for (std::int32_t other = 0; other < others && count < 2; ++other) {
    if ((output.*change.widen)(other) == kCardOutputOk) {
      EXPECT_EQ(output.GetCount(change.control, &count), kCardOutputOk);
    }
  }
  return count;
}

// Every card register and driver-held register of the board.
std::vector<std::uint32_t> BoardRegisters(const orvik::sim::BoardView& view) {
  // 4096 card registers and 1024 driver-held ones, 5120 values in all.
  std::vector<std::uint32_t> values;
  for (std::uint32_t reg = 0; reg < 4096; ++reg) values.push_back(view.Register(reg));
  for (std::uint32_t reg = 10000; reg < 11024; ++reg) values.push_back(view.Register(reg));
  return values;
}

class BoardChangeTest : public OutputControlsTest,
                        public ::testing::WithParamInterface<BoardChange> {};

TEST_P(BoardChangeTest, AnotherChoiceReachesTheBoardAndTheRecord) {
  CardOutput& output = Open();
  const BoardChange& change = GetParam();
  const std::int32_t count = WidenChoices(output, change);
  ASSERT_GE(count, 2) << "the rig's board must offer a choice";
  std::int32_t current = -1;
  ASSERT_EQ(output.GetCurrentItem(change.control, &current), kCardOutputOk);
  // The first change also brings the stored configuration onto the board; keep that apart.
  ASSERT_EQ((output.*change.set)(current), kCardOutputOk);
  // Snapshot taken after the stored configuration reached the board, so only the change below can
  // differ.
  const auto before = BoardRegisters(View());
  // Wraps around: with count 3 and current 2, next is 0.
  const std::int32_t next = (current + 1) % count;

  ASSERT_EQ((output.*change.set)(next), kCardOutputOk);

  EXPECT_NE(BoardRegisters(View()), before);
  std::int32_t now = -1;
  ASSERT_EQ(output.GetCurrentItem(change.control, &now), kCardOutputOk);
  EXPECT_EQ(now, next);
  EXPECT_EQ(RecordInt(output, kBoardSettingsAt + change.indexInSettings), next);
}

TEST_P(BoardChangeTest, ANegativeIndexIsRefusedWithoutTouchingTheBoard) {
  CardOutput& output = Open();
  const BoardChange& change = GetParam();
  // Index field for this control, read before the refused call.
  const std::int32_t stored = RecordInt(output, kBoardSettingsAt + change.indexInSettings);

  EXPECT_EQ((output.*change.set)(-1), kCardOutputFailed);

  EXPECT_EQ(RecordInt(output, kBoardSettingsAt + change.indexInSettings), stored);
  // The application register stays 0, so nothing was applied to the board.
  EXPECT_EQ(View().Register(kRegApplication), 0u);
}

INSTANTIATE_TEST_SUITE_P(EveryBoardSetting, BoardChangeTest, ::testing::ValuesIn(kBoardChanges),
                         [](const auto& param) { return std::string(param.param.name); });

// Pixels of a line in card memory, by the active lines of the format: the 2048-pixel formats of
// 1080 lines sit in the 1920-pixel raster, the 1556-line ones in a 2048-pixel raster.
std::int32_t RasterPixelsFor(std::uint32_t activeLines) {
  // 1080 lines give a 1920-pixel raster, so 7680 row bytes at four bytes a pixel.
  switch (activeLines) {
    case 1080:
      return 1920;
    case 720:
      return 1280;
    case 1556:
      return 2048;
    default:
      return 720;  // 486, 480 and 576 lines
  }
}

// Zero bytes in `memory`, eight at a time (the sanitizer build counts the whole frame memory once a
// format; a byte at a time that took minutes). A byte of a word is zero exactly when adding 0x7F
// to its low seven bits carries nothing into bit 7 and bit 7 is clear.
std::size_t ZeroBytesIn(std::span<const std::byte> memory) {
  // (word & kLow7) + kLow7 sets bit 7 of each byte whose low seven bits are not zero. Bytes never
  // carry into one another, since 0x7F + 0x7F is 0xFE. ORing in word and kLow7, then inverting,
  // leaves bit 7 only for zero bytes. For example, 0x00 ends as 0x80 and is counted, while 0x01
  // and 0x80 end as 0.
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  std::size_t zeros = 0;
  std::size_t at = 0;
  for (; at + 8 <= memory.size(); at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, memory.data() + at, 8);
    zeros += static_cast<std::size_t>(std::popcount(~(((word & kLow7) + kLow7) | word | kLow7)));
  }
  // The last bytes that do not fill a word are counted one at a time.
  for (; at < memory.size(); ++at) zeros += memory[at] == std::byte{0} ? 1 : 0;
  return zeros;
}

// Row bytes follow every primary format: 4 bytes a pixel for 8-bit RGBA, 2 for 8-bit YUV 4:2:2.
TEST_F(OutputControlsTest, EveryPrimaryFormatRecomputesTheRowBytesAndBlanksTheOutput) {
  CardOutput& output = Open();
  // Channels 0 and 2 keep four bytes a pixel, so only channel 1's row bytes halve.
  ASSERT_EQ(output.SetPixelChoice(0, 1), kCardOutputOk);  // channel 1: 8-bit YUV 4:2:2
  std::int32_t count = 0;
  ASSERT_EQ(output.GetCount(CardControl::PrimaryFormat, &count), kCardOutputOk);
  ASSERT_GT(count, 1);

  auto view = View();  // the frame memory stays mapped while the view lives
  for (std::int32_t index = 0; index < count; ++index) {
    auto memory = view.MutableFrameMemory();
    // 0xA5 filler, so any zeros counted afterwards came from the blanking.
    std::memset(memory.data(), 0xA5, memory.size());
    ASSERT_EQ(output.SetPrimaryFormat(index), kCardOutputOk) << index;
    VideoFormatInfo format{};
    ASSERT_EQ(output.GetVideoFormatInfo(&format), kCardOutputOk);
    const auto lines = Copy(format.activeLines);
    const std::int32_t width = RasterPixelsFor(lines);

    EXPECT_EQ(RecordInt(output, kRowBytesAt), 4 * width) << index;
    EXPECT_EQ(RecordInt(output, kRowBytesAt + 4), 2 * width) << index;
    EXPECT_EQ(RecordInt(output, kRowBytesAt + 8), 4 * width) << index;
    const auto written = view.FrameMemory();
    // Blanking must zero at least one byte per raster pixel: for 576 lines, 720 * 576 = 414720.
    EXPECT_GE(ZeroBytesIn(written), static_cast<std::size_t>(width) * lines) << index;
  }
}

TEST_F(OutputControlsTest, UploadTestPatternDrawsIntoTheBoardsFrames) {
  CardOutput& output = Open();
  auto view = View();
  const auto memory = view.FrameMemory();
  // Copied before uploading, because the view's memory changes in place.
  const std::vector<std::byte> before(memory.begin(), memory.end());

  ASSERT_EQ(output.UploadTestPattern(1), kCardOutputOk);

  const auto after = view.FrameMemory();
  EXPECT_FALSE(std::equal(after.begin(), after.end(), before.begin(), before.end()));
  EXPECT_EQ(RecordInt(output, kTestPatternAt), 0) << "uploading does not choose the pattern";
}

// ---- choices kept in the record ----

struct PixelChoiceCase {
  std::int32_t choice;
  std::int32_t channel;
  std::int32_t result;
  std::int32_t storedChoice;  // -1: the channel keeps its default
  std::int32_t frameBufferFormat;
  const char* pixelCode;
  std::int32_t bytesPerPixel;  // 0: not checked here
};

// Choice 7 on channel 0 falls back to choice 0. A negative choice, or a channel outside 0 to 2,
// answers -2, and channel 0 keeps its default choice 2.
const PixelChoiceCase kFourChoiceCases[] = {
    {7, 0, 0, 0, 1, "2vuy", 2},  // beyond the choices: the first choice
    {0, 0, 0, 0, 1, "2vuy", 2},    {1, 2, 0, 1, 0, "v219", 0},    {2, 1, 0, 2, 2, "bgrA", 4},
    {3, 1, 0, 3, 4, "10RG", 0},    {-1, 0, -2, -1, 2, "bgrA", 4}, {0, 3, -2, -1, 2, "bgrA", 4},
    {0, -1, -2, -1, 2, "bgrA", 4},
};

void ExpectPixelChoiceStored(const CardOutput& output, const PixelChoiceCase& c, int channel) {
  const std::size_t k = 4 * static_cast<std::size_t>(channel);
  // Choice 2 is the default a channel keeps when the call is refused.
  const std::int32_t choice = c.storedChoice < 0 ? 2 : c.storedChoice;
  EXPECT_EQ(RecordInt(output, kPixelChoiceAt + k), choice);
  EXPECT_EQ(RecordInt(output, kFrameBufferFormatAt + k), c.frameBufferFormat);
  EXPECT_EQ(RecordCode(output, kPixelCodeAt + k), c.pixelCode);
  if (c.bytesPerPixel != 0) {
    // Row bytes are bytes per pixel times the raster width of the current primary format.
    const std::int32_t width = RasterPixelsFor(Copy(output.Record().board.videoFormat.activeLines));
    EXPECT_EQ(RecordInt(output, kRowBytesAt + k), c.bytesPerPixel * width);
  }
}

TEST_F(OutputControlsTest, PixelChoicesOnABoardWithRgbFrameBuffers) {
  for (const PixelChoiceCase& c : kFourChoiceCases) {
    SCOPED_TRACE(testing::Message() << "choice " << c.choice << " channel " << c.channel);
    CardOutput& output = Open();
    EXPECT_EQ(output.SetPixelChoice(c.choice, c.channel), c.result);
    // A refused channel number is checked through channel 0's untouched fields.
    ExpectPixelChoiceStored(output, c, c.channel >= 0 && c.channel < 3 ? c.channel : 0);
  }
}

class TwoChoiceBoardTest : public OutputControlsTest,
                           public ::testing::WithParamInterface<std::string_view> {};

TEST_P(TwoChoiceBoardTest, OffersTheYuvChoicesOnly) {
  CardOutput& output = Open(GetParam());
  std::int32_t count = 0;
  ASSERT_EQ(output.GetCount(CardControl::PixelChoice, &count), kCardOutputOk);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(output.SetPixelChoice(2, 0), kCardOutputOk);
  // On a two-choice board, choice 2 falls back to choice 0, and choice 3 on channel 2 does the
  // same.
  ExpectPixelChoiceStored(output, {2, 0, 0, 0, 1, "2vuy", 2}, 0);
  EXPECT_EQ(output.SetPixelChoice(1, 0), kCardOutputOk);
  ExpectPixelChoiceStored(output, {1, 0, 0, 1, 0, "v219", 0}, 0);
  std::int32_t current = -1;
  ASSERT_EQ(output.GetCurrentItem(CardControl::PixelChoice, &current), kCardOutputOk);
  EXPECT_EQ(current, 1);
  EXPECT_EQ(output.SetPixelChoice(3, 2), kCardOutputOk);
  ExpectPixelChoiceStored(output, {3, 2, 0, 0, 1, "2vuy", 2}, 2);
}

INSTANTIATE_TEST_SUITE_P(BoardsWithoutRgbFrameBuffers, TwoChoiceBoardTest,
                         ::testing::Values(kBoardWithoutRgb, kOtherBoardWithoutRgb));

struct MatrixCase {
  std::int32_t matrix;
  std::int32_t index;
  std::int32_t result;
};

// Index 0 is the SD matrix and index 1 the HD one. Index 2, index -1, matrix 4 and matrix -1 are
// refused with -2.
const MatrixCase kMatrixCases[] = {
    {2, 0, 0}, {0, 0, 0}, {3, 1, 0}, {0, 1, 0}, {1, 2, -2}, {4, 0, -2}, {-1, 1, -2}, {2, -1, -2},
};

TEST_F(OutputControlsTest, MatricesAndTheirColourBlocks) {
  for (const MatrixCase& c : kMatrixCases) {
    SCOPED_TRACE(testing::Message() << "matrix " << c.matrix << " index " << c.index);
    CardOutput& output = Open();
    const std::int32_t sd = RecordInt(output, kSdMatrixAt);
    const std::int32_t hd = RecordInt(output, kHdMatrixAt);

    EXPECT_EQ(output.SetMatrix(c.matrix, c.index), c.result);

    // Only an accepted call changes anything, and then only the named matrix. Each colour field
    // must follow its matrix field.
    const std::int32_t wantSd = c.result == 0 && c.index == 0 ? c.matrix : sd;
    const std::int32_t wantHd = c.result == 0 && c.index == 1 ? c.matrix : hd;
    EXPECT_EQ(RecordInt(output, kSdMatrixAt), wantSd);
    EXPECT_EQ(RecordInt(output, kHdMatrixAt), wantHd);
    EXPECT_EQ(RecordInt(output, kSdColourAt), wantSd);
    EXPECT_EQ(RecordInt(output, kHdColourAt), wantHd);
    std::int32_t shown = -1;
    ASSERT_EQ(output.GetCurrentItem(CardControl::SdMatrix, &shown), kCardOutputOk);
    EXPECT_EQ(shown, wantSd);
    ASSERT_EQ(output.GetCurrentItem(CardControl::HdMatrix, &shown), kCardOutputOk);
    EXPECT_EQ(shown, wantHd);
  }
}

TEST_F(OutputControlsTest, TestPatternChoiceStaysWithinTheCatalogue) {
  CardOutput& output = Open();
  std::int32_t count = 0;
  ASSERT_EQ(output.GetCount(CardControl::TestPattern, &count), kCardOutputOk);
  ASSERT_GT(count, 1);

  // count - 1 is the last valid index. count and -1 are refused and leave it stored.
  EXPECT_EQ(output.SetTestPattern(count - 1), kCardOutputOk);
  EXPECT_EQ(RecordInt(output, kTestPatternAt), count - 1);
  EXPECT_EQ(output.SetTestPattern(count), kCardOutputFailed);
  EXPECT_EQ(output.SetTestPattern(-1), kCardOutputFailed);
  EXPECT_EQ(RecordInt(output, kTestPatternAt), count - 1);
  std::int32_t current = -1;
  ASSERT_EQ(output.GetCurrentItem(CardControl::TestPattern, &current), kCardOutputOk);
  EXPECT_EQ(current, count - 1);
}

TEST_F(OutputControlsTest, AutoResizeIsKeptInTheRecord) {
  CardOutput& output = Open();
  // Switching back to false after true checks that the flag is cleared as well as set.
  for (const bool enable : {false, true, false}) {
    EXPECT_EQ(output.SetAutoResize(enable), kCardOutputOk);
    EXPECT_EQ(RecordByte(output, kAutoResizeAt), enable ? 1 : 0);
    EXPECT_EQ(output.GetAutoResize(), enable);
  }
}

}  // namespace
