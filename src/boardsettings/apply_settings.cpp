// Turning stored choices into card state: the whole record at once (ApplySettings), the primary
// video format with the choices that depend on it, and the converter and secondary formats.
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "boardsettings/catalogue.h"
#include "boardsettings/settings_messages.h"
#include "boardsettings/vexo_card2.h"
#include "cardmodel/capabilities.h"

namespace {

constexpr std::string_view kFailedToGetVideoFormatDescription =
    "Failed to Get Video Format Description";
constexpr std::string_view kSetVideoFormatFailed = "Set Video Format Failed";
// The card's own wording, misspelling included.
constexpr std::string_view kSetVideoInputConvertModeFailed = "Set Video Input Covert Mode Failed";
constexpr TextValueEntry kNoSecondaryFormat{"Not Available", 2};

// Register 0 bits 20-21: 0 for a progressive picture, 1 for an interlaced one.
constexpr std::uint32_t kProgressiveScan = 0;
constexpr std::uint32_t kInterlacedScan = 1;

// The converter mode that makes a secondary format, by primary format code and secondary index
// (indices 1 to 3; index 0 writes no mode). Primary codes not listed, and zeros, give mode 0.
struct SecondaryConverterModes {
  std::uint32_t primaryCode;
  std::array<std::uint32_t, 3> modeOfIndex;
};
constexpr std::array<SecondaryConverterModes, 9> kSecondaryConverterModes{{
    {1, {1, 17, 0}},
    {2, {0, 18, 0}},
    {3, {19, 0, 0}},
    {4, {2, 9, 0}},
    {5, {10, 0, 0}},
    {6, {12, 0, 0}},
    {17, {3, 8, 0}},
    {32, {4, 5, 23}},
    {33, {6, 7, 24}},
}};

std::uint32_t ConverterModeForSecondary(std::uint32_t primaryCode, std::uint32_t index) {
  if (index == 0 || index > 3) return 0;
  for (const SecondaryConverterModes& row : kSecondaryConverterModes) {
    if (row.primaryCode == primaryCode) return row.modeOfIndex[index - 1];
  }
  return 0;
}

}  // namespace

void CVexoCard2::RebuildOutputRouting(bool always) {
  if ((!always && !hasMixerRegisters) || applyFlag) return;
  std::uint32_t frameBufferFormat = 0;
  GetFrameBufferFormat(identity.outputChannel, frameBufferFormat);
  ApplyOutputRouting(frameBufferFormat, settings.lutEnabled != 0);
}

bool CVexoCard2::ApplySettings(const BoardSettings* record) {
  applyFlag = false;
  if (record == nullptr || !RequireOpen()) return Fail(kBoardNotOpened);
  // The steps store into `settings`; a caller may hand in that very record, so read from a copy.
  const auto wanted = std::make_unique<BoardSettings>(*record);
  const BoardSettings& r = *wanted;

  const bool applied = SelectVideoFormat(r.videoFormatIndex, false) &&
                       SetConverterFormat(r.converterFormatIndex, false) &&
                       SetSecondaryFormat(r.secondaryFormatIndex, false) &&
                       SetConvertMode(r.convertModeIndex) && SetVideoInput(r.videoInputIndex) &&
                       SetSDI1Output(r.sdi1OutputIndex) && SetSDI2Output(r.sdi2OutputIndex) &&
                       SetAnalogOutput(r.analogOutputIndex) &&
                       SetVideoSyncOutput(r.videoSyncOutputIndex) &&
                       SetTimecodeInput(r.timecodeInputIndex) && SetReference(r.referenceIndex) &&
                       SetVideoLimit(r.videoLimitIndex) && SetRGBLevel(r.rgbLevelIndex) &&
                       SetTimingUpper(r.timingUpper) && SetTimingLower(r.timingLower);
  if (!applied) return false;

  // The LUT and the keyer follow whatever they answer.
  SetLUT(r.lutEnabled != 0, r.lutImage);
  SetKeyMode(r.keyModeIndex);
  SetKeySource(r.keySourceIndex);
  SetKeyOption(r.keyOption != 0);
  SetKeyLevel(r.keyLevel);
  // A stored address becomes a pointer again only when this object put it there; a record from
  // storage may carry anything, and the keyer would read width x height pixels from it.
  const std::uint64_t keyAddress = r.keyImageAddress;
  const std::uint32_t* keyImage = nullptr;
  if (keyAddress != 0 && IsOwnKeyImageAddress(keyAddress)) {
    keyImage = reinterpret_cast<const std::uint32_t*>(static_cast<std::uintptr_t>(keyAddress));
  }
  SetKeyer(r.keyerEnabled != 0, keyImage, r.keyImageWidth, r.keyImageHeight, r.keyImageFormat,
           r.keyImageFlags);
  return true;
}

bool CVexoCard2::SelectVideoFormat(std::uint32_t index, bool revalidate) {
  if (!RequireOpen()) return false;
  if (index >= GetNumVideoFormats()) return Fail(kVideoFormatNotFound);
  VideoFormatInfo format{};
  if (!GetVideoFormatInfo(index, &format)) return Fail(kFailedToGetVideoFormatDescription);

  const auto scanBits = [this] {
    bool progressive = false;
    IsProgressivePicture(progressive);
    SetGlobalBits20to21(progressive ? kProgressiveScan : kInterlacedScan);
  };

  // The card already runs this format and the record already describes it: only the scan bits.
  std::uint32_t cardFormat = 0;
  if (GetVideoFormat(cardFormat) && cardFormat == settings.videoFormat.formatCode &&
      std::memcmp(&settings.videoFormat, &format, sizeof format) == 0) {
    scanBits();
    return true;
  }

  if (!SetVideoFormat(format.formatCode, settings.outputFlag != 0)) {
    return Fail(kSetVideoFormatFailed);
  }
  settings.videoFormatIndex = index;
  settings.videoFormat = format;
  // A new raster starts from the default timing.
  settings.timingUpper = 0;
  settings.timingLower = 0;
  SetTimingUpper(0);
  SetTimingLower(0);
  ApplyRGBRange(settings.rgbLevel.value);
  scanBits();

  if (revalidate && !ReapplyDependentChoices(true)) return false;
  settings.videoFormat = format;
  return true;
}

bool CVexoCard2::ReapplyDependentChoices(bool withConverterAndSecondary) {
  // Converter and secondary formats cannot be read back from the card: their defaults apply.
  std::uint32_t converterIndex = 0;
  std::uint32_t secondaryIndex = 0;
  if (withConverterAndSecondary) {
    TextValueRecord converter{};
    if (!GetDefaultConverterFormat(&converterIndex, &converter)) return false;
    TextValueRecord secondary{};
    if (!ReadSecondaryFormat(&secondaryIndex, &secondary) &&
        !GetDefaultSecondaryFormat(&secondaryIndex, &secondary)) {
      return false;
    }
  }
  std::uint32_t convertModeIndex = 0;
  TextThreeValuesRecord convertMode{};
  if (!ReadConvertMode(&convertModeIndex, &convertMode) &&
      !GetDefaultConvertMode(&convertModeIndex, &convertMode)) {
    return false;
  }
  std::uint32_t videoInputIndex = 0;
  TextTwoValuesRecord videoInput{};
  if (!GetCurrentVideoInput(&videoInputIndex, &videoInput) &&
      !GetDefaultVideoInput(&videoInputIndex, &videoInput)) {
    return false;
  }
  std::uint32_t sdi1Index = 0;
  TextValueRecord sdi1{};
  if (!FindSDI1OutputFromValue(&sdi1Index, &sdi1) && !GetDefaultSDI1Output(&sdi1Index, &sdi1)) {
    return false;
  }
  std::uint32_t sdi2Index = 0;
  TextValueRecord sdi2{};
  if (!FindSDI2OutputFromValue(&sdi2Index, &sdi2) && !GetDefaultSDI2Output(&sdi2Index, &sdi2)) {
    return false;
  }
  std::uint32_t analogIndex = 0;
  TextThreeValuesRecord analog{};
  if (!FindAnalogOutputFromValue(&analogIndex, &analog) &&
      !GetDefaultAnalogOutput(&analogIndex, &analog)) {
    return false;
  }
  std::uint32_t syncIndex = 0;
  TextRecord sync{};
  GetDefaultVideoSyncOutput(&syncIndex, &sync);

  // Applied in the board's order; one refusal does not stop the others.
  if (withConverterAndSecondary) {
    SetConverterFormat(converterIndex, true);
    SetSecondaryFormat(secondaryIndex, true);
  }
  SetConvertMode(convertModeIndex);
  SetVideoInput(videoInputIndex);
  SetSDI1Output(sdi1Index);
  SetSDI2Output(sdi2Index);
  SetAnalogOutput(analogIndex);
  SetVideoSyncOutput(syncIndex);
  SetReference(settings.referenceIndex);
  return true;
}

bool CVexoCard2::SetConverterFormat(std::uint32_t /*index*/, bool /*revalidate*/) {
  // The converter's input side is chosen by the card's own input detection in this system.
  return true;
}

bool CVexoCard2::SetVideoInput(std::uint32_t /*index*/) {
  // Inputs are not put into effect by this system; the stored choice only feeds the routing.
  return true;
}

bool CVexoCard2::SetSecondaryFormat(std::uint32_t index, bool revalidate) {
  if (!RequireOpen()) return false;
  if (!hasConverter1 && !hasConverter2) return true;

  if (index < GetNumSecondaryFormats() &&
      BoardHasSecondaryFormat(CatalogueBoardID(kPurposeCatalogue))) {
    TextValueRecord secondary{};
    if (!GetSecondaryFormatInfo(index, &secondary)) return Fail(kSetVideoInputConvertModeFailed);
    settings.secondaryFormatIndex = index;
    settings.secondaryFormat = secondary;
    if (index != 0) {
      SetConverterMode(ConverterModeForSecondary(settings.videoFormat.formatCode, index));
    }
    if (!revalidate) return true;
    if (!ReapplyDependentChoices(false)) return false;
    RebuildOutputRouting(false);
    return true;
  }

  if (index != 0) return Fail(kSecondVideoFormatNotFound);
  TextValueRecord none{};
  FillRecord(none, kNoSecondaryFormat);
  settings.secondaryFormatIndex = 0;
  settings.secondaryFormat = none;
  return true;
}
