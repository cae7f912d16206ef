/*
 * Builds, for one board and its current settings, the ordered list of video inputs the user may
 * pick, each a text with an input code and a second value. VideoInputList dispatches on the
 * catalogue board ID: five boards have builders of their own, the rest fall into output-board
 * groups. The primary format code decides whether analog SD blocks appear, and ConverterOnInput
 * decides whether digital inputs split into Primary and Secondary variants. The CVexoCard2 methods
 * rebuild the list from identity and settings on every call, so an index holds only while the
 * format and converter index stay unchanged.
 */
#include "boardsettings/video_input_catalogue.h"

#include <span>

#include "boardsettings/settings_messages.h"
#include "boardsettings/vexo_card2.h"
#include "cardmodel/capabilities.h"
#include "cardmodel/video_codes.h"

namespace {

using Entries = std::span<const TextTwoValuesEntry>;

// The first SDI input's name, alone and in its Primary/Secondary variants.
struct FirstInputNames {
  std::string_view plain;
  std::string_view primary;
  std::string_view secondary;
};
constexpr FirstInputNames kNumberedFirstInput{"Single Link SDI 1", "Single Link SDI 1 - Primary",
                                              "Single Link SDI 1 - Secondary"};
constexpr FirstInputNames kFirstInput{"Single Link SDI", "Single Link SDI - Primary",
                                      "Single Link SDI - Secondary"};

// Chosen by the board's own ID, which StateOf carries apart from the catalogue ID that shapes the
// list.
const FirstInputNames& FirstInputNamesOf(std::uint32_t boardID) {
  return BoardNumbersFirstInput(boardID) ? kNumberedFirstInput : kFirstInput;
}

constexpr TextTwoValuesEntry kSingleLink{"Single Link SDI", kInputSDI1, 0};
constexpr TextTwoValuesEntry kSingleLinkPrimary{"Single Link SDI - Primary", kInputSDI1, 0};
constexpr TextTwoValuesEntry kSingleLinkSecondary{"Single Link SDI - Secondary", kInputSDI1, 0};
constexpr TextTwoValuesEntry kDualLink{"Dual Link SDI", kInputDualLinkSDI, 0};
constexpr TextTwoValuesEntry kHDMI{"HDMI", kInputHDMI, 0};
constexpr TextTwoValuesEntry kHDMIPrimary{"HDMI - Primary", kInputHDMI, 0};
constexpr TextTwoValuesEntry kHDMISecondary{"HDMI - Secondary", kInputHDMI, 0};
constexpr TextTwoValuesEntry kComponentSMPTEHD{"Component SMPTE HD", kInputComponentSMPTE, 0};

// Analog inputs of the SD standards.
constexpr TextTwoValuesEntry k625Inputs[] = {{"Composite", kInputComposite, 0},
                                             {"S-Video", kInputSVideo, 0},
                                             {"Component Betacam", kInputComponentBetacam, 0},
                                             {"Component SMPTE", kInputComponentSMPTE, 0}};
// The same where the 625 block stands beside the HD component input.
constexpr TextTwoValuesEntry k625InputsBesideHD[] = {
    {"Composite", kInputComposite, 0},
    {"S-Video", kInputSVideo, 0},
    {"Component Betacam", kInputComponentBetacam, 0},
    {"Component SMPTE PAL", kInputComponentSMPTE, 0}};
// The NTSC-J half repeats the four inputs with 1 as the second value; every other entry built here
// carries 0.
constexpr TextTwoValuesEntry k525Inputs[] = {
    {"Composite NTSC", kInputComposite, 0},
    {"S-Video NTSC", kInputSVideo, 0},
    {"Component Betacam NTSC", kInputComponentBetacam, 0},
    {"Component SMPTE NTSC", kInputComponentSMPTE, 0},
    {"Composite NTSC-J", kInputComposite, 1},
    {"S-Video NTSC-J", kInputSVideo, 1},
    {"Component Betacam NTSC-J", kInputComponentBetacam, 1},
    {"Component SMPTE NTSC-J", kInputComponentSMPTE, 1}};

// 1080-line interlaced/segmented at 25 to 30 and 720-line: the HD formats with an analog input.
bool HasHDAnalogInput(std::uint32_t code) { return (code >= 1 && code <= 5) || code == 17; }

void Append(std::vector<TextTwoValuesEntry>& list, Entries entries) {
  list.insert(list.end(), entries.begin(), entries.end());
}

// A 1080-line high-rate primary allows Dual Link SDI alone, with no converter variants. Otherwise
// the plain list has three entries, or with the converter on the input five Primary/Secondary
// ones, plus Dual Link SDI - Secondary when asked (kTarsaB1 asks, kSelkaX1 does not).
std::vector<TextTwoValuesEntry> InputsOfTwoSDIInputBoard(const VideoInputState& state,
                                                         bool withDualLinkSecondary) {
  if (Is1080pHighRateFormat(state.primaryCode)) return {kDualLink};
  const FirstInputNames& first = FirstInputNamesOf(state.boardID);
  if (!ConverterOnInput(state)) {
    return {{first.plain, kInputSDI1, 0}, {"Single Link SDI 2", kInputSDI2, 0}, kDualLink};
  }
  std::vector<TextTwoValuesEntry> list{{first.primary, kInputSDI1, 0},
                                       {"Single Link SDI 2 - Primary", kInputSDI2, 0},
                                       {"Dual Link SDI - Primary", kInputDualLinkSDI, 0},
                                       {first.secondary, kInputSDI1, 0},
                                       {"Single Link SDI 2 - Secondary", kInputSDI2, 0}};
  if (withDualLinkSecondary) list.push_back({"Dual Link SDI - Secondary", kInputDualLinkSDI, 0});
  return list;
}

// Formats with neither an HD analog input nor an SD code get plain SDI and HDMI only. Otherwise
// the digital inputs come first, then the 625 or 525 analog block, with Component SMPTE HD always
// last: a 525 primary without the converter gives 2 + 8 + 1 = 11 entries.
std::vector<TextTwoValuesEntry> InputsOf10266400(const VideoInputState& state) {
  const std::uint32_t code = state.primaryCode;
  if (!HasHDAnalogInput(code) && !IsSDFormat(code)) return {kSingleLink, kHDMI};
  std::vector<TextTwoValuesEntry> list;
  if (ConverterOnInput(state)) {
    list = {kSingleLinkPrimary, kHDMIPrimary, kSingleLinkSecondary, kHDMISecondary};
  } else {
    list = {kSingleLink, kHDMI};
  }
  if (code == kFormat625) Append(list, k625InputsBesideHD);
  if (code == kFormat525) Append(list, k525Inputs);
  list.push_back(kComponentSMPTEHD);
  return list;
}

// HD analog formats get SDI plus one Component input and other non-SD formats SDI alone. For SD,
// any code but 625 takes the 525 block; only with the converter on does Component SMPTE HD join
// and the 625 block use its PAL naming.
std::vector<TextTwoValuesEntry> InputsOf10184500(const VideoInputState& state) {
  const std::uint32_t code = state.primaryCode;
  if (HasHDAnalogInput(code)) return {kSingleLink, {"Component", kInputComponentSMPTE, 0}};
  if (!IsSDFormat(code)) return {kSingleLink};
  std::vector<TextTwoValuesEntry> list;
  if (ConverterOnInput(state)) {
    list = {kSingleLinkPrimary, kSingleLinkSecondary};
    Append(list, code == kFormat625 ? Entries{k625InputsBesideHD} : Entries{k525Inputs});
    list.push_back(kComponentSMPTEHD);
  } else {
    list = {kSingleLink};
    Append(list, code == kFormat625 ? Entries{k625Inputs} : Entries{k525Inputs});
  }
  return list;
}

}  // namespace

std::string_view FirstSDIInputName(std::uint32_t boardID) noexcept {
  return FirstInputNamesOf(boardID).plain;
}

bool ConverterOnInput(const VideoInputState& state) noexcept {
  const std::uint32_t index = state.converterFormatIndex;
  const std::uint32_t code = state.primaryCode;
  switch (state.catalogueBoardID) {
    case board_model::kSelkaX1:
    case board_model::kTarsaB1:
    case board_model::kTarsaD2: {
      // The input-side entries come first in the keyer boards' converter lists.
      std::uint32_t inputEntries = 0;
      // Input-side entries per primary code: 525 has four, 625 three, codes 1, 2, 4 and 17 two
      // (one on kSelkaX1), codes 3 and 5 one, and any other code none.
      if (code == kFormat525) {
        inputEntries = 4;
      } else if (code == kFormat625) {
        inputEntries = 3;
      } else if (code == 1 || code == 2 || code == 4 || code == 17) {
        inputEntries = state.catalogueBoardID == board_model::kSelkaX1 ? 1 : 2;
      } else if (code == 3 || code == 5) {
        inputEntries = 1;
      }
      // Index 0 never counts, so with code 2 an index of 2 is on the input for kTarsaB1 but not
      // for kSelkaX1.
      return index >= 1 && index <= inputEntries;
    }
    // kTarsaA3 accepts only indices 1 and 2 under an SD primary; kTarsaD3 treats any non-zero
    // index as input-side.
    case board_model::kTarsaA3:
      return (index == 1 || index == 2) && IsSDFormat(code);
    case board_model::kTarsaD3:
      return index != 0;
    default:
      return false;
  }
}

// The five boards with their own builders are matched first; only other IDs reach the output-board
// groups, whose lists never carry converter variants.
std::vector<TextTwoValuesEntry> VideoInputList(const VideoInputState& state) {
  switch (state.catalogueBoardID) {
    case board_model::kTarsaB1:
      return InputsOfTwoSDIInputBoard(state, true);
    case board_model::kSelkaX1:
      return InputsOfTwoSDIInputBoard(state, false);
    case board_model::kTarsaD2:
      return InputsOf10266400(state);
    case board_model::kTarsaA3:
      return InputsOf10184500(state);
    case board_model::kTarsaD3:
      if (ConverterOnInput(state)) {
        return {kSingleLinkPrimary, kHDMIPrimary, kSingleLinkSecondary, kHDMISecondary};
      }
      return {kSingleLink, kHDMI};
    default:
      break;
  }
  switch (OutputBoardGroupOf(state.catalogueBoardID)) {
    case OutputBoardGroup::kDualLink:
      return {kSingleLink, kDualLink};
    case OutputBoardGroup::kBoard10183400: {
      std::vector<TextTwoValuesEntry> list{kSingleLink};
      // Adds the plain 625 block or the 525 block only when the primary is exactly that SD code.
      if (state.primaryCode == kFormat625) Append(list, k625Inputs);
      if (state.primaryCode == kFormat525) Append(list, k525Inputs);
      return list;
    }
    default:
      return {kSingleLink};
  }
}

// ---- CVexoCard2: video input catalogue ----

namespace {

// Pairs the board's own ID, used for the first input's name, with the catalogue ID that shapes the
// list, and takes the current format code and converter index.
VideoInputState StateOf(const BoardIdentity& identity, const BoardSettings& settings,
                        std::uint32_t catalogueBoardID) {
  return VideoInputState{identity.boardID, catalogueBoardID, settings.videoFormat.formatCode,
                         settings.converterFormatIndex};
}

}  // namespace

std::uint32_t CVexoCard2::GetNumVideoInputs() {
  if (!RequireOpen()) return 0;
  // Builds the full list just to count it, so the count matches what GetVideoInputInfo indexes
  // under the same settings.
  return static_cast<std::uint32_t>(
      VideoInputList(StateOf(identity, settings, CatalogueBoardID())).size());
}

bool CVexoCard2::GetVideoInputInfo(std::uint32_t index, TextTwoValuesRecord* record) {
  // When CatalogueAnswerReady declines, it is handed a not-valid-board entry and the method
  // returns false before any list is built.
  if (!CatalogueAnswerReady(record, TextTwoValuesEntry{kNotAValidBoardID, 0, 0})) return false;
  const std::vector<TextTwoValuesEntry> list =
      VideoInputList(StateOf(identity, settings, CatalogueBoardID()));
  // DescribeEntry gets the not-offered text along with the index; when it returns false the call
  // fails with kVideoInputFormatNotFound.
  if (!DescribeEntry<TextTwoValuesRecord, TextTwoValuesEntry>(list, index, *record,
                                                              kVideoInputNotOffered)) {
    return Fail(kVideoInputFormatNotFound);
  }
  return true;
}

std::string_view CVexoCard2::GetFirstSDIInputName() const noexcept {
  return FirstSDIInputName(identity.boardID);
}

bool CVexoCard2::IsHDConverterInput() {
  if (!RequireOpen()) return false;
  // The input-side HD entries lead the SD primaries' converter lists.
  const std::uint32_t code = settings.videoFormat.formatCode;
  const std::uint32_t converter = settings.converterFormatIndex;
  // These ranges are narrower than ConverterOnInput's input-side counts for the keyer boards:
  // under 525 index 4 is input-side there but not HD here, and under 625 index 3.
  if (code == kFormat525) return converter >= 1 && converter <= 3;
  if (code == kFormat625) return converter >= 1 && converter <= 2;
  return false;
}
