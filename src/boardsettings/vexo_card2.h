// CVexoCard2: the board settings layer for one open board. It knows, per board model, which
// formats, outputs, inputs and options the board offers, names them in words, keeps the current
// choice of each in one packed BoardSettings record, and applies choices through the register layer.
//
// Every operation answers bool (true = success). A failure leaves a fixed text in lastError (success
// never clears it) and stores fallbacks in the out-parameters. Out-parameters are pointers because a
// caller may pass none: a null out-parameter fails like a closed board.
//
// Catalogues follow one pattern: GetNumX() (0 when no board is open), GetXInfo(index, record) for
// each offered index, GetX(index) for the stored index, GetDefaultX(index, record) for the default
// fill and SetX(index) to store and apply a choice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "boardsettings/settings_records.h"
#include "card/vexo_card.h"

struct BoardInfo;

// Purpose codes of ResolveBoardID: whose catalogue a multi-personality board uses for what.
enum BoardIDPurpose : std::uint32_t {
  kPurposeCatalogue = 0,
  kPurposeDefaultFormatAndInputs = 1,
  kPurposeSecondFormatDefaults = 2,
  kPurposeSDI1Output = 3,
  kPurposeSDI2Output = 4,
  kPurposeRouting = 5,
  kPurposeRoutingSecond = 6,
  kPurposeAudio = 7,
  kPurposeOwnID = 8,
};

class CVexoCard2 : public CVexoCard {
 public:
  CVexoCard2();
  ~CVexoCard2() override;
  CVexoCard2(const CVexoCard2&) = delete;
  CVexoCard2& operator=(const CVexoCard2&) = delete;

  // ---- the object, its records and identity ----
  bool CloseBoard();
  bool GetBoardDescription(std::span<char> buffer);
  bool GetBoardIdentity(BoardIdentity* out);
  bool GetSettings(BoardSettings* out);
  bool SetSettings(const BoardSettings* in);
  bool HasLUT() const noexcept { return hasLUT; }
  bool HasTimecodeInputs() const noexcept { return hasTimecodeInputs; }
  static std::uint32_t ResolveBoardID(std::uint32_t boardID, std::uint32_t purpose) noexcept;
  // The text of the last failure; nothing in the product reads it, tools and tests do.
  std::string_view GetLastError() const noexcept;

  // ---- index getters (stored index; 0 and false when no board is open) ----
  bool GetVideoFormatIndex(std::uint32_t* index);
  bool GetConverterFormatIndex(std::uint32_t* index);
  bool GetSecondaryFormatIndex(std::uint32_t* index);
  bool GetConvertModeIndex(std::uint32_t* index);
  bool GetAnalogOutputIndex(std::uint32_t* index);
  bool GetSDI1OutputIndex(std::uint32_t* index);
  bool GetSDI2OutputIndex(std::uint32_t* index);
  bool GetVideoInputIndex(std::uint32_t* index);
  bool GetReferenceIndex(std::uint32_t* index);
  bool GetRGBLevelIndex(std::uint32_t* index);

  // ---- opening a board and the default settings ----
  bool OpenBoard(std::uint32_t appMode, const BoardInfo& board, std::uint32_t cardIndex);
  bool FillDefaultSettings(BoardSettings* record);

  // ---- video formats ----
  std::uint32_t GetNumVideoFormats();
  bool GetVideoFormatInfo(std::uint32_t index, VideoFormatInfo* info);
  bool FindVideoFormatIndex(VideoFormatInfo* info, std::uint32_t* index);
  bool GetDefaultVideoFormat(std::uint32_t* index, VideoFormatInfo* info);
  bool SupportsVerticalFlip(std::uint32_t frameBufferFormat);
  // A 480-line image inside the 486-line raster: where it starts and which lines stay blank.
  bool GetImageLineOffset(std::uint32_t topLines, std::uint32_t frameBufferFormat,
                          std::uint32_t* byteOffset);
  bool BlankRasterLines(std::uint32_t topLines, std::uint32_t frameBufferFormat,
                        std::span<std::uint8_t> frame);
  // Whether the board puts out a second picture now (the "dual" state of the SDI catalogues).
  bool HasSecondPicture();
  bool IsSecondOutputActive(std::uint32_t* converterIndex, std::uint32_t* secondaryIndex,
                            bool* converterFeedsOutput);

  // ---- keyer, video limit, RGB level, timing and other small settings ----
  std::uint32_t GetNumKeyModes();
  bool GetDefaultKeyMode(std::uint32_t* index, TextRecord* record);
  bool SetKeyMode(std::uint32_t index);
  bool GetDefaultKeySource(std::uint32_t* index, TextRecord* record);
  bool SetKeySource(std::uint32_t index);
  bool SetKeyLevel(float level);
  std::uint32_t GetNumVideoLimits();
  bool GetVideoLimitInfo(std::uint32_t index, TextValueRecord* record);
  bool GetDefaultVideoLimit(std::uint32_t* index, TextValueRecord* record);
  std::uint32_t GetNumRGBLevels();
  bool GetRGBLevelInfo(std::uint32_t index, TextValueRecord* record);
  bool GetDefaultRGBLevel(std::uint32_t* index, TextValueRecord* record);
  bool GetDefaultReference(std::uint32_t* index, TextValueRecord* record);
  bool GetDefaultAudioLevel(std::uint32_t* index, TextValueRecord* record);
  bool SetTimingUpper(std::int32_t offset);
  bool SetTimingLower(std::int32_t offset);
  bool SupportsRGBFrameBuffers() const noexcept;

  // ---- inputs: video input default, timecode and audio ----
  bool GetDefaultVideoInput(std::uint32_t* index, TextTwoValuesRecord* record);
  bool GetCurrentVideoInput(std::uint32_t* index, TextTwoValuesRecord* record);
  std::uint32_t GetNumTimecodeInputs();
  bool GetDefaultTimecodeInput(std::uint32_t* index, ValueTextRecord* record);
  bool SetTimecodeInput(std::uint32_t index);
  bool GetDefaultAudioInput(std::uint32_t* index, AudioInputRecord* record);

 protected:
  // Records `message` in lastError and answers false.
  bool Fail(std::string_view message);
  // True when the driver reports a board open; otherwise records "Board Not Opened".
  bool RequireOpen();
  // The board ID whose catalogues apply, for a purpose.
  std::uint32_t CatalogueBoardID(std::uint32_t purpose = kPurposeCatalogue) const noexcept {
    return ResolveBoardID(identity.boardID, purpose);
  }
  bool StoreIndex(std::uint32_t* index, std::uint32_t value);
  // The chosen converter entry turns the primary into an output (not an " (I)" entry), or an analog
  // input is chosen.
  bool ConverterFeedsOutput();
  // The current format is the 480-line variant of 525 inside the 486-line raster.
  bool IsImageOf480Lines() const noexcept;

  BoardIdentity identity;
  BoardSettings settings;
  bool hasAnalogOutput = false;
  bool hasLUT = false;
  bool hasKeyer = false;
  bool hasConverter1 = false;
  bool hasConverter2 = false;
  bool hasTimecodeInputs = false;
  bool hasRS422 = false;
  bool hasMixerRegisters = false;
  bool applyFlag = false;
  char boardTypeText[32];
  char lastError[256];
  std::uint32_t appMode = 0;

 public:
  // ---- output catalogues: SDI, analog, sync, converter, inputs ----
  // SDI1 and SDI2/HDMI outputs: single or dual link, a video + key half, or with a second
  // picture the primary or the secondary one. The SDI2 choices follow the stored SDI1 choice.
  std::uint32_t GetNumSDI1Outputs();
  bool GetSDI1OutputInfo(std::uint32_t index, TextValueRecord* record);
  bool GetDefaultSDI1Output(std::uint32_t* index, TextValueRecord* record);
  bool FindSDI1OutputFromValue(std::uint32_t* index, TextValueRecord* record);
  std::uint32_t GetNumSDI2Outputs();
  bool GetSDI2OutputInfo(std::uint32_t index, TextValueRecord* record);
  bool GetDefaultSDI2Output(std::uint32_t* index, TextValueRecord* record);
  bool FindSDI2OutputFromValue(std::uint32_t* index, TextValueRecord* record);
  bool HasHDMIOutput() const noexcept;
  // Analog output (code, signal kind, NTSC-J) and the video sync outputs.
  std::uint32_t GetNumAnalogOutputs();
  bool GetAnalogOutputInfo(std::uint32_t index, TextThreeValuesRecord* record);
  bool GetDefaultAnalogOutput(std::uint32_t* index, TextThreeValuesRecord* record);
  bool FindAnalogOutputFromValue(std::uint32_t* index, TextThreeValuesRecord* record);
  bool WriteAnalogOutputCode(std::uint32_t code);
  std::uint32_t GetNumVideoSyncOutputs();
  bool GetVideoSyncOutputInfo(std::uint32_t index, TextRecord* record);
  bool GetDefaultVideoSyncOutput(std::uint32_t* index, TextRecord* record);
  bool SetVideoSyncOutput(std::uint32_t index);
  // Converter format, secondary format and convert mode.
  std::uint32_t GetNumConverterFormats();
  bool GetConverterFormatInfo(std::uint32_t index, TextValueRecord* record);
  bool GetDefaultConverterFormat(std::uint32_t* index, TextValueRecord* record);
  std::uint32_t GetNumSecondaryFormats();
  bool GetSecondaryFormatInfo(std::uint32_t index, TextValueRecord* record);
  bool GetDefaultSecondaryFormat(std::uint32_t* index, TextValueRecord* record);
  std::uint32_t GetNumConvertModes();
  bool GetConvertModeInfo(std::uint32_t index, TextThreeValuesRecord* record);
  bool GetDefaultConvertMode(std::uint32_t* index, TextThreeValuesRecord* record);
  bool SetConvertMode(std::uint32_t index);
  bool ReadSecondaryFormat(std::uint32_t* index, TextValueRecord* record);
  bool ReadConvertMode(std::uint32_t* index, TextThreeValuesRecord* record);
  // Video inputs (input code, NTSC-J flag).
  std::uint32_t GetNumVideoInputs();
  bool GetVideoInputInfo(std::uint32_t index, TextTwoValuesRecord* record);
  std::string_view GetFirstSDIInputName() const noexcept;
  bool IsHDConverterInput();
};
