// The input settings: this system does not switch inputs, but the default video input takes part
// in the output routing, and the stored timecode and audio choices are kept in the record.
#include <string>

#include "boardsettings/catalogue.h"
#include "boardsettings/settings_messages.h"
#include "boardsettings/vexo_card2.h"
#include "cardmodel/capabilities.h"
#include "cardmodel/video_codes.h"

namespace {

constexpr float kDefaultSampleRate = 48000.0f;

constexpr TextTwoValuesEntry kDualLinkSDI{"Dual Link SDI", 2, 0};
constexpr TextTwoValuesEntry kHSDL{"HSDL", 2, 0};
constexpr std::string_view kSingleLinkSDI = "Single Link SDI";
constexpr std::string_view kSingleLinkSDIPrimary = "Single Link SDI - Primary";
constexpr std::string_view kPrimarySuffix = " - Primary";

constexpr TextValueEntry kNoTimecodeInputs{"No TimeCode Inputs.", 0};
constexpr TextValueEntry kRS422Timecode{"RS422", 0};
constexpr TextValueEntry kEmbeddedTimecode{"Embedded  LTC (RP188)", 1};

constexpr std::string_view kNoAudioInputs = "No Audio Inputs.";
constexpr std::string_view kEmbeddedSDIAudio = "Embedded SDI";
constexpr std::string_view kDigitalAudio = "Digital AES/EBU";
constexpr std::string_view kAnalogAudio = "Analog";

// Register 24 reports which audio inputs the board carries.
constexpr std::uint32_t kAudioInputRegister = 24;
constexpr std::uint32_t kEmbeddedAudioBit = 0x400000;
constexpr std::uint32_t kDigitalAudioBit = 0x200000;

// The first SDI input carries the primary picture while the converter serves the other side: the
// converter entries that put the primary out (or bring an SD input up) for this primary and rate.
bool FirstInputCarriesPrimary(std::uint32_t board, std::uint32_t code, double rate,
                              std::uint32_t converter) {
  const bool rate50 = rate == 50000.0;
  const bool rate60 = rate == 60000.0;
  if (converter >= 1 && converter <= 4 && code == kFormat525) return true;
  if (converter >= 1 && converter <= 3 && code == kFormat625) return true;
  if (converter == 1 && ((code >= 1 && code <= 3) || (code == 17 && rate50) ||
                         ((code == 4 || code == 5) && rate60))) {
    return true;
  }
  return board != board_model::kSelkaX1 && converter == 2 &&
         (code == 1 || code == 2 || (code == 17 && rate50) || (code == 4 && rate60));
}

}  // namespace

bool CVexoCard2::GetDefaultVideoInput(std::uint32_t* index, TextTwoValuesRecord* record) {
  if (!CatalogueAnswerReady(index, record, TextTwoValuesEntry{kNotAValidBoardID, 0, 0}))
    return false;
  const std::uint32_t board = CatalogueBoardID(kPurposeDefaultFormatAndInputs);
  const std::uint32_t code = settings.videoFormat.formatCode;
  const double rate = settings.videoFormat.rateNumerator;
  const std::uint32_t converter = settings.converterFormatIndex;
  if (BoardInKeyerGroup(board)) {
    if (Is1080pHighRateFormat(code)) {
      FillRecord(*record, kDualLinkSDI);
    } else if (IsHSDLFormat(code)) {
      FillRecord(*record, kHSDL);
    } else {
      std::string text{GetFirstSDIInputName()};
      if (FirstInputCarriesPrimary(board, code, rate, converter)) text += kPrimarySuffix;
      FillRecord(*record, TextTwoValuesEntry{text, 0, 0});
    }
    return true;
  }
  if (board == board_model::kTarsaA3) {
    const bool primary = (converter == 1 || converter == 2) && IsSDFormat(code);
    FillRecord(*record, TextTwoValuesEntry{primary ? kSingleLinkSDIPrimary : kSingleLinkSDI, 0, 0});
    return true;
  }
  FillRecord(*record, TextTwoValuesEntry{kSingleLinkSDI, 0, 0});
  return true;
}

bool CVexoCard2::GetCurrentVideoInput(std::uint32_t* index, TextTwoValuesRecord* record) {
  if (!CatalogueAnswerReady(index, record, TextTwoValuesEntry{kNotAValidBoardID, 0, 0}))
    return false;
  // The stored choice still stands when the current list has an entry with the same text and
  // values; its position may have moved with the primary format.
  const TextTwoValuesRecord stored = settings.videoInput;
  const std::uint32_t count = GetNumVideoInputs();
  for (std::uint32_t i = 0; i < count; ++i) {
    TextTwoValuesRecord entry{};
    if (!GetVideoInputInfo(i, &entry)) continue;
    if (TextOf(entry.text) == TextOf(stored.text) && entry.value1 == stored.value1 &&
        entry.value2 == stored.value2) {
      *index = i;
      *record = entry;
      return true;
    }
  }
  FillRecord(*record, TextTwoValuesEntry{kNotAValidInput, 0, 0});
  return Fail(kCouldNotFillVideoInputDefault);
}

std::uint32_t CVexoCard2::GetNumTimecodeInputs() {
  if (!RequireOpen()) return 0;
  std::uint32_t count = 4;
  if (!hasRS422) count -= 1;
  if (!hasTimecodeInputs) count -= 3;
  const std::uint32_t board = CatalogueBoardID();
  if (BoardSecondOutputIsHDMI(board)) count += 1;
  return count;
}

bool CVexoCard2::GetDefaultTimecodeInput(std::uint32_t* index, ValueTextRecord* record) {
  if (index == nullptr || record == nullptr) return Fail(kBoardNotOpened);
  if (!RequireOpen()) {
    *index = 0;
    FillRecord(*record, TextValueEntry{kNotAValidBoardID, 0});
    return false;
  }
  if (GetNumTimecodeInputs() == 0) {
    // Nothing to choose: the index is left as the caller had it.
    FillRecord(*record, kNoTimecodeInputs);
    return true;
  }
  *index = 0;
  FillRecord(*record, hasRS422 ? kRS422Timecode : kEmbeddedTimecode);
  return true;
}

bool CVexoCard2::SetTimecodeInput(std::uint32_t /*index*/) {
  if (!RequireOpen()) return false;
  return true;
}

bool CVexoCard2::GetDefaultAudioInput(std::uint32_t* index, AudioInputRecord* record) {
  if (index == nullptr || record == nullptr) return Fail(kBoardNotOpened);
  *index = 0;
  if (!RequireOpen()) {
    FillRecord(*record, kNotAValidBoardID, kDefaultSampleRate);
    return false;
  }
  const std::uint32_t board = CatalogueBoardID(kPurposeAudio);
  std::string_view text = kNoAudioInputs;
  if (BoardHasAudio(board)) {
    std::uint32_t inputs = 0;
    if (!ReadRegister(kAudioInputRegister, inputs)) inputs = 0;
    const bool embedded = (inputs & kEmbeddedAudioBit) != 0;
    const bool digital = (inputs & kDigitalAudioBit) != 0;
    const bool analog = BoardHasAnalogAudioInput(board);
    if (embedded || digital || analog) {
      if (BoardTakesEmbeddedAudio(board) || embedded) {
        text = kEmbeddedSDIAudio;
      } else if (digital) {
        text = kDigitalAudio;
      } else {
        text = kAnalogAudio;
      }
    }
  }
  FillRecord(*record, text, kDefaultSampleRate);
  return true;
}
