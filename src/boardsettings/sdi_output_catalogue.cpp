/*
 * Builds the lists of choices offered on a board's first connector (SDI1) and second connector
 * (SDI2 or HDMI), and answers the CVexoCard2 catalogue queries from them. Each query copies the
 * card's identity and settings into an SDIOutputState through StateOf, then picks a list by the
 * board's output group. On keyer boards the second list follows whatever SDI1 value is stored in
 * settings at the time of the call. Counts, descriptions and defaults are rebuilt on every call.
 * Reading a choice back from its stored value alone works only for groups whose entries have
 * distinct values.
 */
#include "boardsettings/sdi_output_catalogue.h"

#include <iterator>
#include <span>

#include "boardsettings/settings_messages.h"
#include "boardsettings/vexo_card2.h"
#include "cardmodel/capabilities.h"
#include "cardmodel/video_codes.h"

namespace {

using Entries = std::span<const TextValueEntry>;

// Fallback list for the kOther group and for any group value not handled by a switch.
constexpr TextValueEntry kSingleLink[] = {{"Single Link SDI", kSDISingleLink}};
// The SD-only board names its single output with a trailing blank.
constexpr TextValueEntry kSingleLinkSDOnlyBoard[] = {{"Single Link SDI ", kSDISingleLink}};
constexpr TextValueEntry kDualLinkOnly[] = {{"Dual Link SDI", kSDIDualLink}};
// The two values differ, which is what lets ReadBackSDIOutput find an entry on these boards by
// value alone.
constexpr TextValueEntry kDualLinkBoard[] = {{"Single Link SDI", kSDISingleLink},
                                             {"Dual Link SDI", kSDIDualLink}};
// Both entries carry kSDISingleLink and differ only in text, so a stored value cannot tell them
// apart.
constexpr TextValueEntry kPrimaryOrSecondary[] = {{"Single Link SDI - Primary", kSDISingleLink},
                                                  {"Single Link SDI - Secondary", kSDISingleLink}};
constexpr TextValueEntry kHDMIPrimaryOrSecondary[] = {{"HDMI - Primary", kSDIHDMI},
                                                      {"HDMI - Secondary", kSDIHDMI}};
constexpr TextValueEntry kHDMI[] = {{"HDMI", kSDIHDMI}};

constexpr TextValueEntry kKeyerSDI1[] = {{"Single Link SDI", kSDISingleLink},
                                         {"Dual Link SDI", kSDIDualLink},
                                         {"Video + Key (V)", kSDIVideoKeyVideoFirst},
                                         {"Video + Key (K)", kSDIVideoKeyKeyFirst}};
// Used only for board_model::kTarsaB1 when a second picture is on; it offers dual link for both
// pictures.
constexpr TextValueEntry kSDI1Of10196500WithSecondPicture[] = {
    {"Single Link SDI - Primary", kSDISingleLink},   {"Dual Link SDI - Primary", kSDIDualLink},
    {"Single Link SDI - Secondary", kSDISingleLink}, {"Dual Link SDI - Secondary", kSDIDualLink},
    {"Video + Key (V)", kSDIVideoKeyVideoFirst},     {"Video + Key (K)", kSDIVideoKeyKeyFirst}};
// Used only for board_model::kSelkaX1 with a second picture; unlike the list above, it has no
// secondary dual-link entry.
constexpr TextValueEntry kSDI1Of10174700WithSecondPicture[] = {
    {"Single Link SDI - Primary", kSDISingleLink},
    {"Dual Link SDI - Primary", kSDIDualLink},
    {"Single Link SDI - Secondary", kSDISingleLink},
    {"Video + Key (V)", kSDIVideoKeyVideoFirst},
    {"Video + Key (K)", kSDIVideoKeyKeyFirst}};

// The other half of a video + key pair.
constexpr TextValueEntry kKeyHalf{"Video + Key (K)", kSDIVideoKeyVideoFirst};
// Each half keeps the value of the SDI1 choice it pairs with, while its text names the half this
// connector carries: SDI1 at kSDIVideoKeyVideoFirst gives SDI2 the text (K) with that same value.
constexpr TextValueEntry kVideoHalf{"Video + Key (V)", kSDIVideoKeyKeyFirst};

// SDIOutputNotOffered chooses between these two as the description given for an index outside the
// list.
constexpr TextValueEntry kSDIOutputNotOffered{"Not a Valid SDI Output.", kSDISingleLink};
constexpr TextValueEntry kHDMIOutputNotOffered{"Not a Valid HDMI Output.", kSDIHDMI};
constexpr TextValueEntry kNoBoardOutput{kNotAValidBoardID, 0};

// Copies a fixed table into a vector, so fixed tables and the lists built per state in KeyerSDI2
// share one return type.
std::vector<TextValueEntry> ListOf(Entries entries) { return {entries.begin(), entries.end()}; }

// The second connector of a keyer board mirrors the first: it completes a dual-link or video + key
// pair, otherwise it carries its own picture.
std::vector<TextValueEntry> KeyerSDI2(const SDIOutputState& state) {
  // The HDMI test reads the board's own ID, while the group switch in the callers uses the
  // catalogue ID.
  const bool hdmi = BoardSecondOutputIsHDMI(state.boardID);
  switch (state.sdi1Value) {
    case kSDIDualLink:
      // With a second picture, SDI2 repeats SDI1's exact text, such as "Dual Link SDI - Primary";
      // otherwise it gets a fixed name, which is "3G HDMI" on HDMI boards.
      if (state.secondPicture) return {{state.sdi1Text, kSDIDualLink}};
      return {{hdmi ? "3G HDMI" : "Dual Link SDI", kSDIDualLink}};
    case kSDIVideoKeyVideoFirst:
      return {kKeyHalf};
    case kSDIVideoKeyKeyFirst:
      return {kVideoHalf};
    default:
      // Any other SDI1 value, single link included, leaves this connector with its own picture.
      if (state.secondPicture) return ListOf(hdmi ? kHDMIPrimaryOrSecondary : kPrimaryOrSecondary);
      return ListOf(hdmi ? kHDMI : kSingleLink);
  }
}

}  // namespace

std::vector<TextValueEntry> SDI1OutputList(const SDIOutputState& state) {
  const bool dual = state.secondPicture;
  switch (OutputBoardGroupOf(state.catalogueBoardID)) {
    case OutputBoardGroup::kKeyer:
      // A primary format for which Is1080pHighRateFormat holds overrides every keyer board's own
      // list, so SDI1 offers dual link alone.
      if (Is1080pHighRateFormat(state.primaryCode)) return ListOf(kDualLinkOnly);
      if (state.catalogueBoardID == board_model::kTarsaB1) {
        return ListOf(dual ? Entries{kSDI1Of10196500WithSecondPicture} : Entries{kKeyerSDI1});
      }
      if (state.catalogueBoardID == board_model::kSelkaX1) {
        return ListOf(dual ? Entries{kSDI1Of10174700WithSecondPicture} : Entries{kKeyerSDI1});
      }
      return ListOf(dual ? Entries{kPrimaryOrSecondary} : Entries{kSingleLink});
    case OutputBoardGroup::kConverter:
    // This group shares the converters' SDI1 list; the two groups differ only on the second
    // connector, where this one lists HDMI.
    case OutputBoardGroup::kBoard10280300:
      return ListOf(dual ? Entries{kPrimaryOrSecondary} : Entries{kSingleLink});
    case OutputBoardGroup::kDualLink:
      return ListOf(kDualLinkBoard);
    case OutputBoardGroup::kBoard10183400:
      return ListOf(kSingleLinkSDOnlyBoard);
    case OutputBoardGroup::kOther:
      break;
  }
  // Reached from kOther, and also from an out-of-range group value, since the switch has no
  // default.
  return ListOf(kSingleLink);
}

std::vector<TextValueEntry> SDI2OutputList(const SDIOutputState& state) {
  const bool dual = state.secondPicture;
  switch (OutputBoardGroupOf(state.catalogueBoardID)) {
    case OutputBoardGroup::kKeyer:
      return KeyerSDI2(state);
    case OutputBoardGroup::kConverter:
      return ListOf(dual ? Entries{kPrimaryOrSecondary} : Entries{kSingleLink});
    case OutputBoardGroup::kBoard10280300:
      return ListOf(dual ? Entries{kHDMIPrimaryOrSecondary} : Entries{kHDMI});
    case OutputBoardGroup::kDualLink:
      return ListOf(kDualLinkBoard);
    case OutputBoardGroup::kBoard10183400:
      return ListOf(kSingleLinkSDOnlyBoard);
    case OutputBoardGroup::kOther:
      break;
  }
  return ListOf(kSingleLink);
}

TextValueEntry DefaultSDI2Output(const SDIOutputState& state) {
  // The SD-only board's default has no trailing blank, unlike its catalogue entry.
  switch (OutputBoardGroupOf(state.catalogueBoardID)) {
    case OutputBoardGroup::kBoard10183400:
      // This returns the single-link entry without the blank, not the first catalogue entry.
      return kSingleLink[0];
    case OutputBoardGroup::kKeyer:
      // A dual-link pair takes SDI1's own text, also where the list says "3G HDMI".
      if (state.sdi1Value == kSDIDualLink) return {state.sdi1Text, kSDIDualLink};
      break;
    default:
      break;
  }
  // Otherwise the list's first entry; on a keyer video + key pair that is the one partner half.
  return SDI2OutputList(state).front();
}

TextValueEntry SDIOutputNotOffered(std::uint32_t catalogueBoardID, bool secondConnector) {
  // The HDMI wording applies only to the second connector of kBoard10280300 boards, whose second
  // list holds HDMI entries.
  const bool hdmiBoard = OutputBoardGroupOf(catalogueBoardID) == OutputBoardGroup::kBoard10280300;
  return secondConnector && hdmiBoard ? kHDMIOutputNotOffered : kSDIOutputNotOffered;
}

// ---- CVexoCard2: SDI1 and SDI2/HDMI catalogues ----

namespace {

SDIOutputState StateOf(const BoardIdentity& identity, const BoardSettings& settings,
                       std::uint32_t catalogueBoardID, bool secondPicture) {
  SDIOutputState state;
  state.boardID = identity.boardID;
  state.catalogueBoardID = catalogueBoardID;
  state.primaryCode = settings.videoFormat.formatCode;
  state.secondPicture = secondPicture;
  state.sdi1Value = settings.sdi1Output.value;
  state.sdi1Text = TextOf(settings.sdi1Output.text);
  return state;
}

// Reading a stored SDI choice back from its value alone.
enum class SDIReadBack { kFound, kUnknownValue, kNotReadable };

SDIReadBack ReadBackSDIOutput(std::uint32_t catalogueBoardID, std::uint32_t storedValue,
                              std::uint32_t& index, TextValueEntry& entry) {
  // Index is set to 0 on every path, so the only index reported for an unknown value or a
  // single-link board is 0.
  index = 0;
  switch (OutputBoardGroupOf(catalogueBoardID)) {
    case OutputBoardGroup::kDualLink:
      for (std::uint32_t i = 0; i < std::size(kDualLinkBoard); ++i) {
        if (kDualLinkBoard[i].value == storedValue) {
          index = i;
          entry = kDualLinkBoard[i];
          return SDIReadBack::kFound;
        }
      }
      // With no match, the caller gets index 0 and the not-a-valid-board entry, and reports
      // kUnknownBoardType.
      entry = kNoBoardOutput;
      return SDIReadBack::kUnknownValue;
    case OutputBoardGroup::kKeyer:
    case OutputBoardGroup::kConverter:
    case OutputBoardGroup::kBoard10280300:
      // Several of these boards' choices share a value: the caller keeps its stored record.
      return SDIReadBack::kNotReadable;
    default:
      // These boards offer single link only, so any stored value, even kSDIDualLink, reads back as
      // Single Link SDI at index 0.
      entry = kSingleLink[0];
      return SDIReadBack::kFound;
  }
}

}  // namespace

bool CVexoCard2::HasHDMIOutput() const noexcept {
  return BoardSecondOutputIsHDMI(identity.boardID);
}

std::uint32_t CVexoCard2::GetNumSDI1Outputs() {
  if (!RequireOpen()) return 0;
  // Counts and descriptions use CatalogueBoardID() without a purpose, while the defaults below
  // pass the connector's purpose.
  const SDIOutputState state = StateOf(identity, settings, CatalogueBoardID(), HasSecondPicture());
  return static_cast<std::uint32_t>(SDI1OutputList(state).size());
}

bool CVexoCard2::DescribeSDIOutput(bool second, std::uint32_t index, TextValueRecord* record) {
  if (!CatalogueAnswerReady(record, kNoBoardOutput)) return false;
  const SDIOutputState state = StateOf(identity, settings, CatalogueBoardID(), HasSecondPicture());
  const std::vector<TextValueEntry> list = second ? SDI2OutputList(state) : SDI1OutputList(state);
  // The not-offered entry is DescribeEntry's fallback for this connector; when DescribeEntry
  // reports failure, the result comes from Fail with kSDIFormatNotFound.
  if (!DescribeEntry<TextValueRecord, TextValueEntry>(
          list, index, *record, SDIOutputNotOffered(state.catalogueBoardID, second))) {
    return Fail(kSDIFormatNotFound);
  }
  return true;
}

bool CVexoCard2::DescribeDefaultSDIOutput(bool second, std::uint32_t* index,
                                          TextValueRecord* record) {
  if (!CatalogueAnswerReady(index, record, kNoBoardOutput)) return false;
  const SDIOutputState state = StateOf(
      identity, settings, CatalogueBoardID(second ? kPurposeSDI2Output : kPurposeSDI1Output),
      HasSecondPicture());
  // For SDI1 the default is the list's first entry: on a keyer board with a 1080p high-rate
  // primary format, that is Dual Link SDI.
  FillRecord(*record, second ? DefaultSDI2Output(state) : SDI1OutputList(state).front());
  return true;
}

bool CVexoCard2::GetSDI1OutputInfo(std::uint32_t index, TextValueRecord* record) {
  return DescribeSDIOutput(false, index, record);
}

bool CVexoCard2::GetDefaultSDI1Output(std::uint32_t* index, TextValueRecord* record) {
  return DescribeDefaultSDIOutput(false, index, record);
}

std::uint32_t CVexoCard2::GetNumSDI2Outputs() {
  if (!RequireOpen()) return 0;
  const SDIOutputState state = StateOf(identity, settings, CatalogueBoardID(), HasSecondPicture());
  return static_cast<std::uint32_t>(SDI2OutputList(state).size());
}

bool CVexoCard2::GetSDI2OutputInfo(std::uint32_t index, TextValueRecord* record) {
  return DescribeSDIOutput(true, index, record);
}

bool CVexoCard2::GetDefaultSDI2Output(std::uint32_t* index, TextValueRecord* record) {
  return DescribeDefaultSDIOutput(true, index, record);
}

bool CVexoCard2::FindSDIOutputFromValue(std::uint32_t purpose, std::uint32_t value,
                                        std::uint32_t* index, TextValueRecord* record) {
  // Null outputs are reported before anything is written.
  if (index == nullptr || record == nullptr) return Fail(kBoardNotOpened);
  if (!RequireOpen()) {
    *index = 0;
    FillRecord(*record, kNoBoardOutput);
    return false;
  }
  std::uint32_t found = 0;
  TextValueEntry entry;
  const SDIReadBack result = ReadBackSDIOutput(CatalogueBoardID(purpose), value, found, entry);
  // When the value is not readable, both index and record are left exactly as the caller passed
  // them, so a stored record survives.
  if (result == SDIReadBack::kNotReadable) return false;
  *index = found;
  FillRecord(*record, entry);
  // A found entry returns true; an unknown value still writes index 0 and the not-a-valid-board
  // record before Fail(kUnknownBoardType) gives the result.
  return result == SDIReadBack::kFound || Fail(kUnknownBoardType);
}

bool CVexoCard2::FindSDI1OutputFromValue(std::uint32_t* index, TextValueRecord* record) {
  // Reads the value already stored in settings, not one supplied by the caller.
  return FindSDIOutputFromValue(kPurposeSDI1Output, settings.sdi1Output.value, index, record);
}

bool CVexoCard2::FindSDI2OutputFromValue(std::uint32_t* index, TextValueRecord* record) {
  return FindSDIOutputFromValue(kPurposeSDI2Output, settings.sdi2Output.value, index, record);
}
