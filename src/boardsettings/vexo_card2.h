// CVexoCard2: the board settings layer for one open board. It knows, per board model, which
// formats, outputs, inputs and options the board offers, names them in words, keeps the current
// choice of each in one packed BoardSettings record, and applies choices through the register
// layer.
//
// Every operation answers bool (true = success). A failure leaves a fixed text in lastError
// (success never clears it) and stores fallbacks in the out-parameters. Out-parameters are pointers
// because a caller may pass none: a null out-parameter fails like a closed board.
//
// Catalogues follow one pattern: GetNumX() (0 when no board is open), GetXInfo(index, record) for
// each offered index, GetX(index) for the stored index, GetDefaultX(index, record) for the default
// fill and SetX(index) to store and apply a choice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "boardsettings/catalogue.h"
#include "boardsettings/settings_messages.h"
#include "boardsettings/settings_records.h"
#include "card/vexo_card.h"

struct BoardInfo;
struct TextValueEntry;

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

  // ---- test-pattern access ----
  // The layer draws no pattern itself: each call opens a pattern object of its own on this board (a
  // second driver connection), uses it and closes it before returning.
  std::uint32_t GetNumTestPatterns();
  // `text` receives the name, or "Test Pattern Not Found." / "Board Not Opened." on failure.
  bool GetTestPatternName(std::uint32_t index, std::span<char> text);
  // Draws pattern `index` in frame-buffer `format` and puts it on the output channel; true only
  // when the pattern reached the board.
  bool LoadTestPattern(std::uint32_t index, std::uint32_t format);

 protected:
  // Records `message` in lastError and answers false.
  bool Fail(std::string_view message);
  // True when the driver reports a board open; otherwise records "Board Not Opened".
  bool RequireOpen();
  // The opening every catalogue accessor shares: a null record or index fails as "Board Not
  // Opened"; a given index starts at 0; on a closed board the record gets `closedBoard` and the
  // call fails. True when the accessor goes on to answer.
  template <class Record, class Entry>
  bool CatalogueAnswerReady(Record* record, const Entry& closedBoard) {
    if (record == nullptr) return Fail(kBoardNotOpened);
    if (RequireOpen()) return true;
    FillRecord(*record, closedBoard);
    return false;
  }
  template <class Record, class Entry>
  bool CatalogueAnswerReady(std::uint32_t* index, Record* record, const Entry& closedBoard) {
    if (index == nullptr || record == nullptr) return Fail(kBoardNotOpened);
    *index = 0;
    return CatalogueAnswerReady(record, closedBoard);
  }
  // The board ID whose catalogues apply, for a purpose.
  std::uint32_t CatalogueBoardID(std::uint32_t purpose = kPurposeCatalogue) const noexcept {
    return ResolveBoardID(identity.boardID, purpose);
  }
  bool StoreIndex(std::uint32_t* index, std::uint32_t value);
  // The SDI output whose value the settings hold, for the purpose of SDI1 or SDI2.
  bool FindSDIOutputFromValue(std::uint32_t purpose, std::uint32_t value, std::uint32_t* index,
                              TextValueRecord* record);
  // The chosen converter entry turns the primary into an output (not an " (I)" entry), or an analog
  // input is chosen.
  bool ConverterFeedsOutput();
  // The converter and secondary-format catalogues share their describe and default steps; each
  // names its own list (by catalogue board and primary format code).
  using SecondFormatList = std::span<const TextValueEntry> (*)(std::uint32_t,
                                                               std::uint32_t) noexcept;
  using SecondFormatDefault = TextValueEntry (*)(std::uint32_t, std::uint32_t) noexcept;
  bool DescribeSecondFormat(SecondFormatList list, std::uint32_t index, TextValueRecord* record);
  bool DescribeDefaultSecondFormat(SecondFormatDefault choose, std::uint32_t* index,
                                   TextValueRecord* record);
  // SDI1 and SDI2 describe their entries and defaults alike; `second` picks the list.
  bool DescribeSDIOutput(bool second, std::uint32_t index, TextValueRecord* record);
  bool DescribeDefaultSDIOutput(bool second, std::uint32_t* index, TextValueRecord* record);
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

  // ---- applying settings: formats, outputs, reference ----
 private:
  // Rebuilds the crosspoint routing from the current settings; `always` also on boards without
  // mixer registers.
  void RebuildOutputRouting(bool always);
  // The second output re-derived from the stored choice (or its default) and applied.
  bool RevalidateSDI2Output();
  // After a primary or secondary format change: the dependent choices, current where still
  // offered, else default, applied in order; false when one has neither.
  bool ReapplyDependentChoices(bool withConverterAndSecondary);
  void StoreSDI1Output(std::uint32_t index, std::string_view text, std::uint32_t value);
  void StoreSDI2Output(std::uint32_t index, std::string_view text, std::uint32_t value);
  bool SetSDI1OutputOnKeyerBoard(std::uint32_t board, std::uint32_t index);
  bool SetSDI2OutputOnKeyerBoard(std::uint32_t index);
  bool SetSDIOutputOnConverterBoard(bool second, std::uint32_t index);

 public:
  // Brings a whole stored record onto the card in a fixed order; the first step that fails ends it
  // (what earlier steps wrote stays). Null fails like a closed board.
  bool ApplySettings(const BoardSettings* record);
  // With revalidate, the other choices are re-derived for the new primary format and re-applied.
  bool SelectVideoFormat(std::uint32_t index, bool revalidate);
  bool SetSecondaryFormat(std::uint32_t index, bool revalidate);
  bool SetConverterFormat(std::uint32_t index, bool revalidate);
  bool SetVideoInput(std::uint32_t index);
  bool SetSDI1Output(std::uint32_t index);
  bool SetSDI2Output(std::uint32_t index);
  bool SetAnalogOutput(std::uint32_t index);
  // Genlock reference (codes of SetReferenceSource), video limit and RGB level.
  std::uint32_t GetNumReferences();
  bool GetReferenceInfo(std::uint32_t index, TextValueRecord* record);
  bool SetReference(std::uint32_t index);
  bool SetVideoLimit(std::uint32_t index);
  bool SetRGBLevel(std::uint32_t index);

  // ---- routing, frame write, LUT and keyer ----
 private:
  // The routing writes of one configuration before they are cut into register write lists.
  struct OutputRoutingWrites;
  bool CollectOutputRouting(OutputRoutingWrites& routing, std::uint32_t format, bool lut);
  // "Rebuild the routing": on boards with mixer registers, outside an apply, for the output
  // channel's current frame-buffer format and the current LUT state.
  bool RefreshOutputRouting();
  // The LUT image goes into the mapped register space from register 512; false (nothing written)
  // when the space cannot be mapped or is too small for the whole image.
  bool LUTWindowAvailable();
  bool CopyLUTToCard(std::span<const std::uint8_t, kLutImageBytes> image);
  // A key-image address stored in settings is only trusted when this object stored it there;
  // a record from storage may carry any value.
  bool IsOwnKeyImageAddress(std::uint64_t address) const noexcept;
  std::uint64_t keyImageAddressStoredByKeyer = 0;

 public:
  // Appends the crosspoint routing for frame-buffer format `format` to `list` (the caller clears
  // it). When the routing needs more entries than the list has room for, nothing is appended and
  // the answer is false; ApplyOutputRouting has no such limit.
  bool BuildOutputRouting(RegisterWriteList& list, std::uint32_t format, bool lut);
  // Builds the routing and writes it in order, in as many register write lists as it takes.
  bool ApplyOutputRouting(std::uint32_t format, bool lut);
  // Puts a frame of `byteCount` bytes into the output channel's frame that is not on output, then
  // switches the output to it. Null pixels: nothing is done and the answer is true.
  bool WriteFrame(const std::uint32_t* pixels, std::uint32_t byteCount, std::uint32_t format,
                  std::uint32_t bit10);
  // An all-zero frame of the current raster; true even when the write itself failed.
  bool WriteBlackFrame();
  // Full-range (non-zero) or legal-range RGB, and the channel-2 bits that follow the keyer.
  bool ApplyRGBRange(std::uint32_t rgbValue);
  // `lutImage`: 6144 bytes of packed hardware LUT, or null for the identity table.
  bool SetLUT(bool enable, const std::uint8_t* lutImage);
  // `keyImage`: width x height 32-bit pixels in this process, or null for none.
  bool SetKeyer(bool enable, const std::uint32_t* keyImage, std::uint32_t width,
                std::uint32_t height, std::uint32_t keyImageFormat, std::uint32_t keyImageFlags);
  bool SetKeyOption(bool option);
};
