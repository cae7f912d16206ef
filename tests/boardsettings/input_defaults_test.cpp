// Input defaults: the video input that the routing reads, the timecode input count and default,
// and the audio input by board and by the inputs register 24 reports.
#include <gtest/gtest.h>

#include "settings_test_board.h"

namespace {

// Holds the rig, the primary format to set, the converter index stored through SetSettings, and
// the expected input name and code.
struct VideoInputCase {
  const char* rig;
  const char* primary;
  std::uint32_t converterIndex;
  const char* text;
  std::uint32_t inputCode;
};

class DefaultVideoInput : public ::testing::TestWithParam<VideoInputCase> {};

// The primary format is set first, then the converter index goes in through a full settings
// record. The returned index is expected to be 0 and value2 0 in every case; only the text and
// value1 vary.
TEST_P(DefaultVideoInput, FollowsBoardPrimaryAndConverter) {
  const VideoInputCase& c = GetParam();
  SettingsTestBoard board(c.rig);
  ASSERT_TRUE(board.opened);
  board.SetPrimaryFormat(c.primary);
  auto record = board.Settings();
  record->converterFormatIndex = c.converterIndex;
  ASSERT_TRUE(board.card.SetSettings(record.get()));
  // The index is preset to 9 so that its reset to 0 is visible.
  std::uint32_t index = 9;
  TextTwoValuesRecord input{};
  ASSERT_TRUE(board.card.GetDefaultVideoInput(&index, &input));
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(TextOf(input.text), c.text);
  EXPECT_EQ(Copy(input.value1), c.inputCode);
  EXPECT_EQ(Copy(input.value2), 0u);
}

// Only the 50.00p and 59.94p 1080 cases give "Dual Link SDI" with code 2. On the first rig at 1080
// 29.97i, converter indices 1 and 2 add " - Primary" while 0 and 3 do not. The same index can give
// a different text on another rig.
INSTANTIATE_TEST_SUITE_P(
    Boards, DefaultVideoInput,
    ::testing::Values(
        VideoInputCase{"4:0x10196500", "1920x1080 @ 50.00p", 0, "Dual Link SDI", 2},
        VideoInputCase{"4:0x10266400", "1920x1080 @ 59.94p", 1, "Dual Link SDI", 2},
        VideoInputCase{"4:0x10196500", "1920x1080 @ 29.97i", 0, "Single Link SDI 1", 0},
        VideoInputCase{"4:0x10196500", "1920x1080 @ 29.97i", 1, "Single Link SDI 1 - Primary", 0},
        VideoInputCase{"4:0x10196500", "1920x1080 @ 29.97i", 2, "Single Link SDI 1 - Primary", 0},
        VideoInputCase{"4:0x10196500", "1920x1080 @ 29.97i", 3, "Single Link SDI 1", 0},
        VideoInputCase{"4:0x10174700", "1920x1080 @ 29.97i", 2, "Single Link SDI 1", 0},
        VideoInputCase{"4:0x10266400", "720x486 @ 29.97i", 4, "Single Link SDI - Primary", 0},
        VideoInputCase{"4:0x10266400", "720x486 @ 29.97i", 5, "Single Link SDI", 0},
        VideoInputCase{"4:0x10266400", "720x576 @ 25.00i", 3, "Single Link SDI - Primary", 0},
        VideoInputCase{"4:0x10266400", "1280x720 @ 59.94p", 1, "Single Link SDI - Primary", 0},
        VideoInputCase{"4:0x10266400", "1280x720 @ 60.00p", 1, "Single Link SDI - Primary", 0},
        VideoInputCase{"4:0x10266400", "1280x720 @ 60.00p", 2, "Single Link SDI", 0},
        VideoInputCase{"4:0x10266400", "1280x720 @ 50.00p", 2, "Single Link SDI - Primary", 0},
        VideoInputCase{"4:0x10184500", "720x486 @ 29.97i", 2, "Single Link SDI - Primary", 0},
        VideoInputCase{"4:0x10184500", "720x486 @ 29.97i", 3, "Single Link SDI", 0},
        VideoInputCase{"4:0x10184500", "1920x1080 @ 29.97i", 1, "Single Link SDI", 0},
        VideoInputCase{"4:0x10148300", "1920x1080 @ 29.97i", 1, "Single Link SDI", 0}));

// rs422 chooses the value register 72 has when the board opens: 0x100 when set, 0x0FF otherwise.
struct TimecodeCase {
  const char* rig;
  bool rs422;
  std::uint32_t count;
  const char* text;
  std::uint32_t value;
};

class TimecodeInputs : public ::testing::TestWithParam<TimecodeCase> {};

TEST_P(TimecodeInputs, CountAndDefault) {
  const TimecodeCase& c = GetParam();
  SettingsTestBoard board(c.rig, 0, {{72, c.rs422 ? 0x100u : 0x0FFu}});
  ASSERT_TRUE(board.opened);
  // On each rig listed, the RS422 value adds one input: 5 instead of 4, 4 instead of 3, 1 instead
  // of 0.
  EXPECT_EQ(board.card.GetNumTimecodeInputs(), c.count);
  std::uint32_t index = 42;
  ValueTextRecord record{};
  ASSERT_TRUE(board.card.GetDefaultTimecodeInput(&index, &record));
  EXPECT_EQ(TextOf(record.text), c.text);
  EXPECT_EQ(Copy(record.value), c.value);
  EXPECT_EQ(index, c.count == 0 ? 42u : 0u);  // nothing to choose: the index is left alone
  // This returns true in every case, even where fewer than four timecode inputs exist.
  EXPECT_TRUE(board.card.SetTimecodeInput(3));
}

// When RS422 is present it is the default, with value 0. Otherwise the embedded input is the
// default, with value 1. The two spaces in "Embedded  LTC" must match exactly.
INSTANTIATE_TEST_SUITE_P(
    Boards, TimecodeInputs,
    ::testing::Values(TimecodeCase{"4:0x10266400", true, 5, "RS422", 0},
                      TimecodeCase{"4:0x10266400", false, 4, "Embedded  LTC (RP188)", 1},
                      TimecodeCase{"4:0x10196500", true, 4, "RS422", 0},
                      TimecodeCase{"4:0x10196500", false, 3, "Embedded  LTC (RP188)", 1},
                      TimecodeCase{"2:0x10183400", false, 0, "No TimeCode Inputs.", 0},
                      TimecodeCase{"2:0x10183400", true, 1, "RS422", 0}));

struct AudioCase {
  const char* rig;
  std::uint32_t register24;
  const char* text;
};

class AudioInput : public ::testing::TestWithParam<AudioCase> {};

// The index always comes back 0 and the sample rate 48000, whatever the text says.
TEST_P(AudioInput, DefaultByBoardAndReportedInputs) {
  const AudioCase& c = GetParam();
  SettingsTestBoard board(c.rig);
  ASSERT_TRUE(board.opened);
  auto view = board.View();
  ASSERT_TRUE(view);
  // Register 24 is written after the board opens, so GetDefaultAudioInput must read it at query
  // time.
  view->SetRegister(24, c.register24);
  std::uint32_t index = 3;
  AudioInputRecord record{};
  ASSERT_TRUE(board.card.GetDefaultAudioInput(&index, &record));
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(TextOf(record.text), c.text);
  EXPECT_EQ(Copy(record.sampleRate), 48000.0f);
}

// Register 24 decides the answer only on some rigs. 0x200000 turns 0x10196500 from no input to
// Embedded SDI, and turns 0x10113800 and 0x10224000 to AES/EBU. 0x10128600 reports no audio even
// with 0x600000.
INSTANTIATE_TEST_SUITE_P(
    Boards, AudioInput,
    ::testing::Values(AudioCase{"4:0x10128600", 0x600000, "No Audio Inputs."},  // no audio at all
                      AudioCase{"4:0x10196500", 0, "No Audio Inputs."},         // nothing reported
                      AudioCase{"4:0x10196500", 0x200000, "Embedded SDI"},
                      AudioCase{"4:0x10184500", 0, "Embedded SDI"},  // analog audio input board
                      AudioCase{"4:0x10378800", 0, "Embedded SDI"},  // audio as 0x10266400
                      AudioCase{"4:0x10113800", 0x600000, "Embedded SDI"},
                      AudioCase{"4:0x10113800", 0x200000, "Digital AES/EBU"},
                      AudioCase{"4:0x10224000", 0, "Analog"},
                      AudioCase{"4:0x10224000", 0x200000, "Digital AES/EBU"}));

// On a card that was never opened, each getter returns false and still writes "Not a Valid Board
// ID." into its record. The audio record still gets 48000 as its sample rate.
TEST(InputDefaults, WithoutABoard) {
  orvik::sim::ScopedTestRig rig("4:0x10196500");
  CVexoCard2 card;
  std::uint32_t index = 5;
  AudioInputRecord audio{};
  EXPECT_FALSE(card.GetDefaultAudioInput(&index, &audio));
  EXPECT_EQ(TextOf(audio.text), "Not a Valid Board ID.");
  EXPECT_EQ(Copy(audio.sampleRate), 48000.0f);
  TextTwoValuesRecord video{};
  EXPECT_FALSE(card.GetDefaultVideoInput(&index, &video));
  EXPECT_EQ(TextOf(video.text), "Not a Valid Board ID.");
  ValueTextRecord timecode{};
  EXPECT_FALSE(card.GetDefaultTimecodeInput(&index, &timecode));
  EXPECT_EQ(TextOf(timecode.text), "Not a Valid Board ID.");
  EXPECT_EQ(card.GetLastError(), "Board Not Opened");
}

}  // namespace
