// Writing and showing the frame: which frame is written, which registers change, and what happens
// when the board cannot take the pattern. Read back through the board's own registers and memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pattern_rig.h"
#include "testpattern/pattern_catalogue.h"
#include "testpattern/pattern_messages.h"

namespace {

using orvik::test::k1080;
using orvik::test::kChannel1ControlRegister;
using orvik::test::kHostAccessFrameRegister;
using orvik::test::kOutputFrameRegister;
using orvik::test::PatternRig;

// The first word of a format-0 black frame (512, 64, 512 in 10-bit fields); finding it marks a
// frame as drawn black.
constexpr std::uint32_t kBlackWord0 = 0x20010200;

// SetUp fails the test when BoardView could not attach to the simulated board; every test gets its
// own rig.
class PatternDownload : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(rig.Ready()); }
  std::uint32_t Reg(std::uint32_t reg) { return rig.View().Register(reg); }
  std::uint32_t FirstWordOfFrame(std::uint32_t frame) { return rig.Word(rig.FrameOffset(frame)); }
  PatternRig rig;
};

// Opens in format 2. The download draws host frame 3 and then swaps the two frame registers, so
// frame 3 goes out and frame 5 becomes host-access, while frame 5's memory stays zero.
TEST_F(PatternDownload, WritesTheHostAccessFrameThenFlipsItOntoTheOutput) {
  auto& card = rig.Open(k1080, 2);
  // Bit 27 of register 0 and the bottom-up bit 10 of the channel are cleared by the download.
  rig.View().SetRegister(0, Reg(0) | 1u << 27);
  rig.View().SetRegister(kChannel1ControlRegister, 1u << 10);
  ASSERT_TRUE(card.DownloadTestPattern(kPattern100ColorBars));
  EXPECT_EQ(Reg(kOutputFrameRegister), PatternRig::kHostFrame);
  EXPECT_EQ(Reg(kHostAccessFrameRegister), PatternRig::kShownFrame);
  EXPECT_EQ(Reg(0) >> 27 & 1, 0u);
  EXPECT_EQ(Reg(kChannel1ControlRegister) >> 10 & 1, 0u);
  // Bits 1 to 4 of channel 1's control register hold the frame format.
  EXPECT_EQ(Reg(kChannel1ControlRegister) >> 1 & 0xF, 2u) << "channel 1 reads format 2";
  // Format 2, first pixel of the 100% bars: black, opaque.
  EXPECT_EQ(FirstWordOfFrame(PatternRig::kHostFrame), 0xFF000000u);
  EXPECT_EQ(FirstWordOfFrame(PatternRig::kShownFrame), 0u);
}

// With ShowFrame false the frame is still drawn into host frame 3, but neither frame register
// changes.
TEST_F(PatternDownload, WithoutShowFrameTheFramesStayWhereTheyWere) {
  auto& card = rig.Open(k1080, 0);
  card.ShowFrame = false;
  ASSERT_TRUE(card.DownloadTestPattern(kPatternBlack));
  EXPECT_EQ(Reg(kOutputFrameRegister), PatternRig::kShownFrame);
  EXPECT_EQ(Reg(kHostAccessFrameRegister), PatternRig::kHostFrame);
  EXPECT_EQ(FirstWordOfFrame(PatternRig::kHostFrame), kBlackWord0);
}

// Registers 6 and 7 are swapped the same way (output becomes 7, host-access becomes 9), and the
// drawing goes into frame 7.
TEST_F(PatternDownload, ChannelTwoUsesItsOwnFrameRegisters) {
  auto& card = rig.Open(k1080, 0);
  rig.View().SetRegister(6, 7);  // channel 2 host-access frame
  rig.View().SetRegister(7, 9);  // channel 2 output frame
  card.SetPatternChannel(2);
  ASSERT_TRUE(card.DownloadTestPattern(kPatternBlack));
  EXPECT_EQ(Reg(7), 7u);
  EXPECT_EQ(Reg(6), 9u);
  EXPECT_EQ(FirstWordOfFrame(7), kBlackWord0);
  EXPECT_EQ(Reg(kOutputFrameRegister), PatternRig::kShownFrame) << "channel 1 untouched";
}

// With host-access frame 32 set, the black words land at the start of frame 0.
TEST_F(PatternDownload, AHostAccessFramePastTheCardsFramesWritesFrameZero) {
  auto& card = rig.Open(k1080, 0);
  rig.View().SetRegister(kHostAccessFrameRegister, 32);  // the board has frames 0 to 31 here
  ASSERT_TRUE(card.DownloadTestPattern(kPatternBlack));
  EXPECT_EQ(FirstWordOfFrame(0), kBlackWord0);
}

// The last word of the frame, at byte 1080 × 1280 × 4 − 4, holds the second black word, so the
// whole frame was written.
TEST_F(PatternDownload, DrawingWithoutDmaWritesTheSameFrameThroughTheMapping) {
  auto& card = rig.Open(k1080, 0);
  card.UseDma = false;
  ASSERT_TRUE(card.DownloadTestPattern(kPatternBlack));
  EXPECT_EQ(FirstWordOfFrame(PatternRig::kHostFrame), kBlackWord0);
  EXPECT_EQ(rig.Word(rig.FrameOffset(PatternRig::kHostFrame) + 1080 * 1280 * 4 - 4), 0x04080040u);
  EXPECT_EQ(Reg(kOutputFrameRegister), PatternRig::kHostFrame);
}

// The download returns false and both frame registers keep their values.
TEST_F(PatternDownload, AFailedDmaShowsNothing) {
  auto& card = rig.Open(k1080, 0);
  rig.View().FailDma(true);
  EXPECT_FALSE(card.DownloadTestPattern(kPatternBlack));
  rig.View().FailDma(false);
  EXPECT_EQ(Reg(kOutputFrameRegister), PatternRig::kShownFrame);
  EXPECT_EQ(Reg(kHostAccessFrameRegister), PatternRig::kHostFrame);
}

// Formats 2 and 4 take 4 bytes per pixel: 1080 × 1920 × 4 bytes are zeroed, and the 0x5A fill
// shows that the first byte after the frame is untouched. Each format gets its own rig.
TEST_F(PatternDownload, BlackInTheRgbFormatsIsAllZeroBytes) {
  for (const std::uint32_t format : {2u, 4u}) {
    PatternRig own;
    auto& card = own.Open(k1080, format);
    const std::size_t start = own.FrameOffset(PatternRig::kHostFrame);
    own.Fill(start, own.SlotBytes(), std::byte{0x5A});
    ASSERT_TRUE(card.DownloadTestPattern(kPatternBlack)) << format;
    const std::size_t bytes = std::size_t{1080} * 1920 * 4;
    const auto memory = own.View().FrameMemory();
    for (std::size_t i = start; i < start + bytes; ++i)
      ASSERT_EQ(memory[i], std::byte{0}) << "format " << format << " byte " << i - start;
    EXPECT_EQ(memory[start + bytes], std::byte{0x5A}) << format;
  }
}

// registerZero replaces all of register 0 after Open, so the pattern object opens on 1080 and
// meets the other standard only at download.
struct RefusedCase {
  const char* name;
  std::uint32_t registerZero;  // standard << 7 | geometry << 3
  std::uint32_t format;
  std::uint32_t pattern;
  std::uint32_t channel2Control;
  const char* message;  // null: nothing shown
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedPattern : public ::testing::TestWithParam<RefusedCase> {};

// A pattern the board cannot take writes no byte and leaves the frames where they were.
TEST_P(RefusedPattern, LeavesTheBoardAsItWas) {
  const RefusedCase& c = GetParam();
  PatternRig rig;
  auto& card = rig.Open(k1080, c.format);
  rig.View().SetRegister(0, c.registerZero);
  rig.View().SetRegister(5, c.channel2Control);
  const std::size_t start = rig.FrameOffset(PatternRig::kHostFrame);
  // Only the first 4096 bytes are filled; the first word still reading 0x5A5A5A5A shows that
  // nothing was written there.
  rig.Fill(start, 4096, std::byte{0x5A});

  EXPECT_FALSE(card.DownloadTestPattern(c.pattern));
  // A null message means the card must record nothing at all.
  if (c.message == nullptr) {
    EXPECT_TRUE(card.messages.empty());
  } else {
    // On a standard the card does not know, the card layer's VANC query speaks first.
    ASSERT_FALSE(card.messages.empty());
    EXPECT_EQ(card.messages.back(), c.message);
  }
  EXPECT_EQ(rig.Word(start), 0x5A5A5A5Au);
  EXPECT_EQ(rig.View().Register(kOutputFrameRegister), PatternRig::kShownFrame);
  EXPECT_EQ(rig.View().Register(kHostAccessFrameRegister), PatternRig::kHostFrame);
}

// Kept as globals so the c_str pointers stored in the cases stay valid for the whole run.
const std::string kStandardText(kUnsupportedStandardOrFormatMessage);
const std::string kFormatText(kUnsupportedFrameBufferMessage);
const std::string kBorderText(kBorderUnsupportedStandardMessage);

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedPattern,
    ::testing::Values(
        RefusedCase{"PatternPastTheCatalogue", 0, 0, 13, 0, nullptr},
        RefusedCase{"StoredPatternOnNoStandard", 6u << 7, 0, 0, 0, kStandardText.c_str()},
        RefusedCase{"ComputedPatternOnNoStandard", 7u << 7, 0, 12, 0, kStandardText.c_str()},
        RefusedCase{"StoredPatternInFormat3", 0, 3, 0, 0, kFormatText.c_str()},
        RefusedCase{"BlackInFormat5", 0, 5, 8, 0, kFormatText.c_str()},
        RefusedCase{"ZonePlateInFormat9", 0, 9, 12, 0, kFormatText.c_str()},
        RefusedCase{"FormatWithoutGeometry", 0, 17, 10, 0, kStandardText.c_str()},
        RefusedCase{"HalfSizeBorderOnNoStandard", 6u << 7, 0, 9, 1u << 11, kBorderText.c_str()},
        RefusedCase{"FullSizeBorderOnNoStandard", 6u << 7, 0, 9, 0, kStandardText.c_str()}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Channels 1 to 10 are kept as given; 0, 3 and 11 become 1. Setting 2 first shows the fallback is
// 1, not the previous channel. The mask keeps only its low three bits, so 0xFA becomes 2.
TEST(PatternFields, SettersKeepWhatTheCardCanUse) {
  CVexoTestPattern pattern;
  EXPECT_EQ(pattern.PatternChannel, 1u);
  EXPECT_EQ(pattern.PatternMask, 7u);
  EXPECT_EQ(pattern.PatternFormat, 0u);
  EXPECT_TRUE(pattern.UseDma);
  EXPECT_TRUE(pattern.ShowFrame);
  struct ChannelCase {
    std::uint32_t given, kept;
  };
  for (const ChannelCase c : {ChannelCase{2, 2}, ChannelCase{9, 9}, ChannelCase{10, 10},
                              ChannelCase{0, 1}, ChannelCase{3, 1}, ChannelCase{11, 1}}) {
    pattern.SetPatternChannel(2);
    pattern.SetPatternChannel(c.given);
    EXPECT_EQ(pattern.PatternChannel, c.kept) << c.given;
  }
  pattern.SetPatternMask(0xFA);
  EXPECT_EQ(pattern.PatternMask, 2u);
  // 13 names, one for each pattern number 0 to 12; 13 is the number the refusal cases reject.
  ASSERT_EQ(pattern.PatternNames.size(), 13u);
  EXPECT_EQ(pattern.PatternNames[0], "100% ColorBars");
  EXPECT_EQ(pattern.PatternNames[12], "Zone Plate");
}

}  // namespace
