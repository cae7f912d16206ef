// The board settings layer's stored records. The per-card output writes BoardIdentity and
// BoardSettings verbatim into its registry record, so every field sits at a fixed byte offset with
// no padding; multi-byte fields are therefore often unaligned and are read and written by value
// only (never through a pointer or reference to the field itself).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

inline constexpr std::uint32_t kSettingsRecordVersion = 137;
inline constexpr std::size_t kRecordTextSize = 32;

#pragma pack(push, 1)

// Text only: video sync output, key mode, key source.
struct TextRecord {
  char text[kRecordTextSize];
};

// Text + value: converter and secondary formats, SDI outputs, reference, video limit, RGB level,
// audio level.
struct TextValueRecord {
  char text[kRecordTextSize];
  std::uint32_t value;
};

// Text + value where the value is a sample rate in hertz: the audio input.
struct AudioInputRecord {
  char text[kRecordTextSize];
  float sampleRate;
};

// Text + two values: video input (input code, NTSC-J flag).
struct TextTwoValuesRecord {
  char text[kRecordTextSize];
  std::uint32_t value1;
  std::uint32_t value2;
};

// Text + three values: convert mode, analog output.
struct TextThreeValuesRecord {
  char text[kRecordTextSize];
  std::uint32_t value1;
  std::uint32_t value2;
  std::uint32_t value3;
};

// Value + text: the timecode input puts its value first.
struct ValueTextRecord {
  std::uint32_t value;
  char text[kRecordTextSize];
};

// Description of one video format: text, geometry and rate.
struct VideoFormatInfo {
  char text[kRecordTextSize];
  std::uint32_t formatCode;
  std::uint32_t scanKind;
  double rateNumerator;
  double rateDenominator;
  std::uint32_t activeWidth;
  std::uint32_t activeLines;
  std::uint32_t rasterWidth;
  std::uint32_t rasterLines;
  double outputRateNumerator;
  double outputRateDenominator;
  std::uint32_t pixelAspectNumerator;
  std::uint32_t pixelAspectDenominator;
  std::uint8_t outputRateDiffers;
  std::uint32_t cadenceKind;
};

inline constexpr std::size_t kBoardDescriptionSize = 128;

// Who the open board is.
struct BoardIdentity {
  std::uint32_t version;
  char description[kBoardDescriptionSize];
  char description2[kBoardDescriptionSize];
  std::uint32_t boardID;
  std::uint32_t boardType;
  std::uint32_t boardNumber;
  std::uint32_t outputChannel;
  std::uint32_t reserved1;
  std::uint32_t reserved2;
  std::uint32_t cardIndex;
};

inline constexpr std::size_t kLutImageSlotSize = 24576;
// The packed hardware LUT occupies the front of the slot; the rest is kept as given.
inline constexpr std::size_t kLutImageBytes = 6144;

// The whole user-visible configuration of one board: per setting the description of the current
// choice followed by its catalogue index, then the LUT and the keyer block.
struct BoardSettings {
  std::uint32_t version;
  std::uint32_t reserved;
  VideoFormatInfo videoFormat;
  std::uint32_t videoFormatIndex;
  TextValueRecord converterFormat;
  std::uint32_t converterFormatIndex;
  TextValueRecord secondaryFormat;
  std::uint32_t secondaryFormatIndex;
  TextThreeValuesRecord convertMode;
  std::uint32_t convertModeIndex;
  TextThreeValuesRecord analogOutput;
  std::uint32_t analogOutputIndex;
  TextValueRecord sdi1Output;
  std::uint32_t sdi1OutputIndex;
  TextValueRecord sdi2Output;
  std::uint32_t sdi2OutputIndex;
  TextRecord videoSyncOutput;
  std::uint32_t videoSyncOutputIndex;
  TextTwoValuesRecord videoInput;
  std::uint32_t videoInputIndex;
  ValueTextRecord timecodeInput;
  std::uint32_t timecodeInputIndex;
  AudioInputRecord audioInput;
  std::uint32_t audioInputIndex;
  TextValueRecord reference;
  std::uint32_t referenceIndex;
  std::int32_t timingUpper;
  std::int32_t timingLower;
  TextValueRecord videoLimit;
  std::uint32_t videoLimitIndex;
  TextValueRecord rgbLevel;
  std::uint32_t rgbLevelIndex;
  TextValueRecord audioLevel;
  std::uint32_t audioLevelIndex;
  std::uint8_t lutEnabled;
  std::uint8_t lutImage[kLutImageSlotSize];
  TextRecord keyMode;
  std::uint32_t keyModeIndex;
  TextRecord keySource;
  std::uint32_t keySourceIndex;
  std::uint8_t keyerEnabled;
  std::uint64_t keyImageAddress;
  std::uint32_t keyImageWidth;
  std::uint32_t keyImageHeight;
  float keyLevel;
  std::uint8_t keyOption;
  std::uint32_t keyImageFormat;
  std::uint32_t keyImageFlags;
  std::uint8_t outputFlag;
};

#pragma pack(pop)

static_assert(sizeof(TextRecord) == 32);
static_assert(sizeof(TextValueRecord) == 36 && offsetof(TextValueRecord, value) == 32);
static_assert(sizeof(AudioInputRecord) == 36 && offsetof(AudioInputRecord, sampleRate) == 32);
static_assert(sizeof(TextTwoValuesRecord) == 40 && offsetof(TextTwoValuesRecord, value1) == 32 &&
              offsetof(TextTwoValuesRecord, value2) == 36);
static_assert(sizeof(TextThreeValuesRecord) == 44 &&
              offsetof(TextThreeValuesRecord, value1) == 32 &&
              offsetof(TextThreeValuesRecord, value2) == 36 &&
              offsetof(TextThreeValuesRecord, value3) == 40);
static_assert(sizeof(ValueTextRecord) == 36 && offsetof(ValueTextRecord, value) == 0 &&
              offsetof(ValueTextRecord, text) == 4);

static_assert(sizeof(VideoFormatInfo) == 101);
static_assert(offsetof(VideoFormatInfo, text) == 0);
static_assert(offsetof(VideoFormatInfo, formatCode) == 32);
static_assert(offsetof(VideoFormatInfo, scanKind) == 36);
static_assert(offsetof(VideoFormatInfo, rateNumerator) == 40);
static_assert(offsetof(VideoFormatInfo, rateDenominator) == 48);
static_assert(offsetof(VideoFormatInfo, activeWidth) == 56);
static_assert(offsetof(VideoFormatInfo, activeLines) == 60);
static_assert(offsetof(VideoFormatInfo, rasterWidth) == 64);
static_assert(offsetof(VideoFormatInfo, rasterLines) == 68);
static_assert(offsetof(VideoFormatInfo, outputRateNumerator) == 72);
static_assert(offsetof(VideoFormatInfo, outputRateDenominator) == 80);
static_assert(offsetof(VideoFormatInfo, pixelAspectNumerator) == 88);
static_assert(offsetof(VideoFormatInfo, pixelAspectDenominator) == 92);
static_assert(offsetof(VideoFormatInfo, outputRateDiffers) == 96);
static_assert(offsetof(VideoFormatInfo, cadenceKind) == 97);

static_assert(sizeof(BoardIdentity) == 288);
static_assert(offsetof(BoardIdentity, version) == 0);
static_assert(offsetof(BoardIdentity, description) == 4);
static_assert(offsetof(BoardIdentity, description2) == 132);
static_assert(offsetof(BoardIdentity, boardID) == 260);
static_assert(offsetof(BoardIdentity, boardType) == 264);
static_assert(offsetof(BoardIdentity, boardNumber) == 268);
static_assert(offsetof(BoardIdentity, outputChannel) == 272);
static_assert(offsetof(BoardIdentity, reserved1) == 276);
static_assert(offsetof(BoardIdentity, reserved2) == 280);
static_assert(offsetof(BoardIdentity, cardIndex) == 284);

static_assert(sizeof(BoardSettings) == 25377);
static_assert(offsetof(BoardSettings, version) == 0);
static_assert(offsetof(BoardSettings, reserved) == 4);
static_assert(offsetof(BoardSettings, videoFormat) == 8);
static_assert(offsetof(BoardSettings, videoFormatIndex) == 109);
static_assert(offsetof(BoardSettings, converterFormat) == 113);
static_assert(offsetof(BoardSettings, converterFormatIndex) == 149);
static_assert(offsetof(BoardSettings, secondaryFormat) == 153);
static_assert(offsetof(BoardSettings, secondaryFormatIndex) == 189);
static_assert(offsetof(BoardSettings, convertMode) == 193);
static_assert(offsetof(BoardSettings, convertModeIndex) == 237);
static_assert(offsetof(BoardSettings, analogOutput) == 241);
static_assert(offsetof(BoardSettings, analogOutputIndex) == 285);
static_assert(offsetof(BoardSettings, sdi1Output) == 289);
static_assert(offsetof(BoardSettings, sdi1OutputIndex) == 325);
static_assert(offsetof(BoardSettings, sdi2Output) == 329);
static_assert(offsetof(BoardSettings, sdi2OutputIndex) == 365);
static_assert(offsetof(BoardSettings, videoSyncOutput) == 369);
static_assert(offsetof(BoardSettings, videoSyncOutputIndex) == 401);
static_assert(offsetof(BoardSettings, videoInput) == 405);
static_assert(offsetof(BoardSettings, videoInputIndex) == 445);
static_assert(offsetof(BoardSettings, timecodeInput) == 449);
static_assert(offsetof(BoardSettings, timecodeInputIndex) == 485);
static_assert(offsetof(BoardSettings, audioInput) == 489);
static_assert(offsetof(BoardSettings, audioInputIndex) == 525);
static_assert(offsetof(BoardSettings, reference) == 529);
static_assert(offsetof(BoardSettings, referenceIndex) == 565);
static_assert(offsetof(BoardSettings, timingUpper) == 569);
static_assert(offsetof(BoardSettings, timingLower) == 573);
static_assert(offsetof(BoardSettings, videoLimit) == 577);
static_assert(offsetof(BoardSettings, videoLimitIndex) == 613);
static_assert(offsetof(BoardSettings, rgbLevel) == 617);
static_assert(offsetof(BoardSettings, rgbLevelIndex) == 653);
static_assert(offsetof(BoardSettings, audioLevel) == 657);
static_assert(offsetof(BoardSettings, audioLevelIndex) == 693);
static_assert(offsetof(BoardSettings, lutEnabled) == 697);
static_assert(offsetof(BoardSettings, lutImage) == 698);
static_assert(offsetof(BoardSettings, keyMode) == 25274);
static_assert(offsetof(BoardSettings, keyModeIndex) == 25306);
static_assert(offsetof(BoardSettings, keySource) == 25310);
static_assert(offsetof(BoardSettings, keySourceIndex) == 25342);
static_assert(offsetof(BoardSettings, keyerEnabled) == 25346);
static_assert(offsetof(BoardSettings, keyImageAddress) == 25347);
static_assert(offsetof(BoardSettings, keyImageWidth) == 25355);
static_assert(offsetof(BoardSettings, keyImageHeight) == 25359);
static_assert(offsetof(BoardSettings, keyLevel) == 25363);
static_assert(offsetof(BoardSettings, keyOption) == 25367);
static_assert(offsetof(BoardSettings, keyImageFormat) == 25368);
static_assert(offsetof(BoardSettings, keyImageFlags) == 25372);
static_assert(offsetof(BoardSettings, outputFlag) == 25376);

// Copies `text` into a fixed text field: cut to fit, always NUL-terminated, the rest zeroed so
// that a stored record carries no stale bytes.
void CopyText(std::span<char> field, std::string_view text);
// The text of a fixed field up to its NUL (or the whole field when it has none).
std::string_view TextOf(std::span<const char> field);
