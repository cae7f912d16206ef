// Turning an output choice into card state: the first SDI output, the second (SDI or HDMI) output
// and the analog output. The dual-link boards switch dual link in a register; the keyer boards only
// record the choice and let the crosspoint routing carry it out; the converter board selects the
// picture per connector in registers 129 and 130.
#include <array>
#include <span>
#include <string_view>

#include "boardsettings/catalogue.h"
#include "boardsettings/settings_messages.h"
#include "boardsettings/vexo_card2.h"
#include "cardmodel/capabilities.h"
#include "cardmodel/video_codes.h"

namespace {

// Texts handed to Fail when a register write or a lookup does not succeed; the converter path also
// uses the dual-link-on text when its connector count is neither 1 nor 2.
constexpr std::string_view kFailedToTurnDualLinkOn = "Failed to Turn DualLink On";
constexpr std::string_view kFailedToTurnDualLinkOff = "Failed to Turn DualLink Off";
constexpr std::string_view kAnalogFormatNotFound = "Analog Format Not Found";
constexpr std::string_view kSetAnalogOutputFailed = "Set Analog Output Failed";

// Texts stored into the output records; the keyer second-output path copies the first output's
// text when the first carries dual link, so an HSDL choice keeps its wording.
constexpr std::string_view kSingleLink = "Single Link SDI";
constexpr std::string_view kSingleLinkPrimary = "Single Link SDI - Primary";
constexpr std::string_view kSingleLinkSecondary = "Single Link SDI - Secondary";
constexpr std::string_view kDualLink = "Dual Link SDI";
constexpr std::string_view kHSDL = "HSDL";
constexpr std::string_view kVideoKeyV = "Video + Key (V)";
constexpr std::string_view kVideoKeyK = "Video + Key (K)";
constexpr std::string_view kHDMI = "HDMI";
constexpr std::string_view kHDMIPrimary = "HDMI - Primary";
constexpr std::string_view kHDMISecondary = "HDMI - Secondary";

// Values of the SDI output records.
constexpr std::uint32_t kSingleLinkValue = 0;
// Stored in the record's value field; the keyer second output and the dual-link follow-up compare
// the first and second outputs' values against these.
constexpr std::uint32_t kDualLinkValue = 2;
constexpr std::uint32_t kVideoKeyVValue = 3;
constexpr std::uint32_t kVideoKeyKValue = 4;
constexpr std::uint32_t kHDMIValue = 5;

// Short aliases that fill the board columns of the keyer table below.
constexpr std::uint32_t kBoard174700 = board_model::kSelkaX1;
constexpr std::uint32_t kBoard196500 = board_model::kTarsaB1;
constexpr std::uint32_t kBoard266400 = board_model::kTarsaD2;

// What follows storing an SDI1 choice on a keyer board.
enum class FollowUp {
  kNothing,           // the row changes nothing at all (not even the store)
  kRevalidateSecond,  // the second output is re-derived from the new first one
  kRebuildRouting,    // the routing is rebuilt unconditionally
  kRevalidateIfDual,  // re-derive the second output when it carries dual link, else rebuild
};

// A default-constructed store, written `{}` in the table, has followUp kNothing; that is how a row
// marks an index with no choice when there is no second picture.
struct SDI1Store {
  std::string_view text;
  std::uint32_t value = 0;
  FollowUp followUp = FollowUp::kNothing;
};

// One row of the keyer boards' first-output choices at a format with a single-link choice: for
// which boards and index, what is stored with a second picture present and without.
struct KeyerSDI1Row {
  // Position in the first output's choice list, matched against the requested index.
  std::uint32_t index;
  std::array<std::uint32_t, 3> boards;  // 0 fills unused places
  SDI1Store withSecondPicture;
  SDI1Store withoutSecondPicture;
};

constexpr std::array<std::uint32_t, 3> kAllKeyerBoards{kBoard174700, kBoard196500, kBoard266400};

// Every row has a different (index, board) pair, so the first match found is the only one. Board
// kBoard174700 has rows for indices 0 to 4; the other two boards have rows for 0 to 5.
constexpr std::array<KeyerSDI1Row, 9> kKeyerSDI1Rows{{
    {0,
     kAllKeyerBoards,
     {kSingleLinkPrimary, kSingleLinkValue, FollowUp::kRevalidateIfDual},
     {kSingleLink, kSingleLinkValue, FollowUp::kRevalidateIfDual}},
    {1,
     {kBoard174700, kBoard196500, 0},
     {"Dual Link SDI - Primary", kDualLinkValue, FollowUp::kRevalidateSecond},
     {kDualLink, kDualLinkValue, FollowUp::kRevalidateSecond}},
    {1,
     {kBoard266400, 0, 0},
     {kSingleLinkSecondary, kSingleLinkValue, FollowUp::kRebuildRouting},
     {kDualLink, kDualLinkValue, FollowUp::kRevalidateSecond}},
    {2,
     kAllKeyerBoards,
     {kSingleLinkSecondary, kSingleLinkValue, FollowUp::kRevalidateIfDual},
     {kVideoKeyV, kVideoKeyVValue, FollowUp::kRevalidateSecond}},
    {3,
     {kBoard174700, 0, 0},
     {kVideoKeyV, kVideoKeyVValue, FollowUp::kRevalidateSecond},
     {kVideoKeyK, kVideoKeyKValue, FollowUp::kRevalidateSecond}},
    {3,
     {kBoard196500, kBoard266400, 0},
     {"Dual Link SDI - Secondary", kDualLinkValue, FollowUp::kRevalidateSecond},
     {kVideoKeyK, kVideoKeyKValue, FollowUp::kRevalidateSecond}},
    {4, {kBoard174700, 0, 0}, {kVideoKeyK, kVideoKeyKValue, FollowUp::kRevalidateSecond}, {}},
    {4,
     {kBoard196500, kBoard266400, 0},
     {kVideoKeyV, kVideoKeyVValue, FollowUp::kRevalidateSecond},
     {}},
    {5,
     {kBoard196500, kBoard266400, 0},
     {kVideoKeyK, kVideoKeyKValue, FollowUp::kRevalidateSecond},
     {}},
}};

// Returns null when the board has no row at that index. Example: kBoard174700 with index 5 matches
// no row, because index 5 lists only the other two boards.
const KeyerSDI1Row* FindKeyerSDI1Row(std::uint32_t board, std::uint32_t index) {
  for (const KeyerSDI1Row& row : kKeyerSDI1Rows) {
    if (row.index != index) continue;
    for (std::uint32_t b : row.boards) {
      // The nonzero test keeps a board ID of 0 from matching the empty places in a row.
      if (b != 0 && b == board) return &row;
    }
  }
  return nullptr;
}

bool IsDualLinkBoard(std::uint32_t board) {
  return OutputBoardGroupOf(board) == OutputBoardGroup::kDualLink;
}

}  // namespace

// The record is zeroed before the text is copied in. Then the whole record and its index are
// replaced together, so they never describe different choices.
void CVexoCard2::StoreSDI1Output(std::uint32_t index, std::string_view text, std::uint32_t value) {
  TextValueRecord record{};
  CopyText(record.text, text);
  record.value = value;
  settings.sdi1Output = record;
  settings.sdi1OutputIndex = index;
}

void CVexoCard2::StoreSDI2Output(std::uint32_t index, std::string_view text, std::uint32_t value) {
  TextValueRecord record{};
  CopyText(record.text, text);
  record.value = value;
  settings.sdi2Output = record;
  settings.sdi2OutputIndex = index;
}

// Looks up the second-output entry whose value matches the stored one and falls back to the
// default. It returns false only when both lookups fail; otherwise it reapplies that entry through
// SetSDI2Output.
bool CVexoCard2::RevalidateSDI2Output() {
  std::uint32_t index = 0;
  TextValueRecord record{};
  if (!FindSDI2OutputFromValue(&index, &record) && !GetDefaultSDI2Output(&index, &record)) {
    return false;
  }
  SetSDI2Output(index);
  return true;
}

// The board groups are checked in a fixed order: dual-link, keyer, the two converter-style boards,
// then all others. On a dual-link board, an index other than 0 or 1 changes nothing and returns
// true.
bool CVexoCard2::SetSDI1Output(std::uint32_t index) {
  if (!RequireOpen()) return false;
  const std::uint32_t board = CatalogueBoardID(kPurposeSDI1Output);
  const std::uint32_t formatCode = settings.videoFormat.formatCode;

  if (IsDualLinkBoard(board)) {
    if (index == 0) {
      if (!SetGlobalBit27(0)) return Fail(kFailedToTurnDualLinkOff);
      StoreSDI1Output(0, kSingleLink, kSingleLinkValue);
    } else if (index == 1) {
      if (!SetGlobalBit27(1)) return Fail(kFailedToTurnDualLinkOn);
      StoreSDI1Output(1, kDualLink, kDualLinkValue);
    }
    return true;
  }
  if (BoardInKeyerGroup(board)) {
    // 1080-line progressive at 50 Hz and above, and HSDL, only go out over both links.
    if (Is1080pHighRateFormat(formatCode) || IsHSDLFormat(formatCode)) {
      // The requested index is ignored here: index 0 is stored with the dual-link value. The
      // second output is then re-derived to follow it, and the routing is rebuilt unconditionally.
      StoreSDI1Output(0, IsHSDLFormat(formatCode) ? kHSDL : kDualLink, kDualLinkValue);
      const bool revalidated = RevalidateSDI2Output();
      RebuildOutputRouting(true);
      // The result reports only whether the second output could be re-derived; the routing rebuild
      // does not affect it.
      return revalidated;
    }
    return SetSDI1OutputOnKeyerBoard(board, index);
  }
  if (board == board_model::kTarsaA3) return SetSDIOutputOnConverterBoard(false, index);
  // Index 1 is a real choice only while a second picture exists.
  if (board == board_model::kTarsaD3) {
    const bool secondPicture = HasSecondPicture();
    if (index == 0) {
      StoreSDI1Output(0, secondPicture ? kSingleLinkPrimary : kSingleLink, kSingleLinkValue);
    } else if (index == 1 && secondPicture) {
      StoreSDI1Output(1, kSingleLinkSecondary, kSingleLinkValue);
    } else {
      // Not a choice now: back to the first connector's own picture, text as it was.
      settings.sdi1OutputIndex = 0;
      settings.sdi1Output.value = kSingleLinkValue;
    }
    RebuildOutputRouting(true);
    return true;
  }
  // Boards in no other group offer only single link, whatever index is asked for.
  StoreSDI1Output(0, kSingleLink, kSingleLinkValue);
  return true;
}

// Example: with a second picture on kBoard266400, index 1 stores "Single Link SDI - Secondary" and
// only rebuilds the routing. Without a second picture, the same index stores dual link and
// re-derives the second output.
bool CVexoCard2::SetSDI1OutputOnKeyerBoard(std::uint32_t board, std::uint32_t index) {
  const KeyerSDI1Row* row = FindKeyerSDI1Row(board, index);
  if (row == nullptr) return true;
  const SDI1Store& store = HasSecondPicture() ? row->withSecondPicture : row->withoutSecondPicture;
  // An empty store means the index is not a choice in this state, so nothing is stored and the
  // call still returns true.
  if (store.followUp == FollowUp::kNothing) return true;
  StoreSDI1Output(index, store.text, store.value);
  FollowUp followUp = store.followUp;
  if (followUp == FollowUp::kRevalidateIfDual) {
    // Example: if the second output's value is 2, dual link, the second output is re-derived. Any
    // other value leads to a routing rebuild only.
    const std::uint32_t secondValue = settings.sdi2Output.value;
    followUp =
        secondValue == kDualLinkValue ? FollowUp::kRevalidateSecond : FollowUp::kRebuildRouting;
  }
  if (followUp == FollowUp::kRebuildRouting) {
    // Passing false means the rebuild is skipped on cards without mixer registers, or while the
    // apply flag is set.
    RebuildOutputRouting(false);
    return true;
  }
  return RevalidateSDI2Output();
}

bool CVexoCard2::SetSDIOutputOnConverterBoard(bool second, std::uint32_t index) {
  // The count from the relevant list decides the layout: one connector means a single link, and
  // two means a primary and secondary choice.
  const std::uint32_t count = second ? GetNumSDI2Outputs() : GetNumSDI1Outputs();
  const auto selectPicture = [this, second](std::uint32_t value) {
    return second ? SetReg130Bits4to5(value) : SetReg129Bits4to5(value);
  };
  const auto store = [this, second](std::uint32_t i, std::string_view text) {
    if (second) {
      StoreSDI2Output(i, text, kSingleLinkValue);
    } else {
      StoreSDI1Output(i, text, kSingleLinkValue);
    }
  };
  if (count == 1) {
    selectPicture(0);
    store(0, kSingleLink);
    return true;
  }
  // A count of 0, or of more than 2, fails here with nothing written.
  if (count != 2) return Fail(kFailedToTurnDualLinkOn);
  if (index == 0) {
    selectPicture(0);
    store(0, kSingleLinkPrimary);
    return true;
  }
  // Example: converterFormatIndex 0 with secondaryFormatIndex 2 selects picture 1. With both at 0,
  // index 1 is still stored but shows picture 0.
  const bool secondFormatChosen =
      settings.converterFormatIndex != 0 || settings.secondaryFormatIndex != 0;
  selectPicture(secondFormatChosen ? 1 : 0);
  store(1, kSingleLinkSecondary);
  return true;
}

bool CVexoCard2::SetSDI2Output(std::uint32_t index) {
  if (!RequireOpen()) return false;
  const std::uint32_t board = CatalogueBoardID(kPurposeSDI2Output);
  // Read before the board dispatch, but used only by the fallback at the end.
  const bool hdmi = HasHDMIOutput();

  if (IsDualLinkBoard(board)) {
    if (index == 0) {
      if (!SetGlobalBit27(0)) return Fail(kFailedToTurnDualLinkOff);
      StoreSDI2Output(0, kSingleLink, kSingleLinkValue);
    } else if (index == 1) {
      if (!SetGlobalBit27(1)) return Fail(kFailedToTurnDualLinkOn);
      StoreSDI2Output(1, IsHSDLFormat(settings.videoFormat.formatCode) ? kHSDL : kDualLink,
                      kDualLinkValue);
    }
    return true;
  }
  // On this board the second connector is fixed to single link; the index is ignored.
  if (board == board_model::kTarsaA2) {
    StoreSDI2Output(0, kSingleLink, kSingleLinkValue);
    return true;
  }
  if (BoardInKeyerGroup(board)) return SetSDI2OutputOnKeyerBoard(index);
  if (board == board_model::kTarsaA3) return SetSDIOutputOnConverterBoard(true, index);
  if (board == board_model::kTarsaD3) {
    const bool secondPicture = HasSecondPicture();
    if (index == 0) {
      StoreSDI2Output(0, secondPicture ? kHDMIPrimary : kHDMI, kHDMIValue);
    } else if (index == 1 && secondPicture) {
      StoreSDI2Output(1, kHDMISecondary, kHDMIValue);
    } else {
      settings.sdi2OutputIndex = 0;
      settings.sdi2Output.value = kHDMIValue;
    }
    RebuildOutputRouting(true);
    return true;
  }
  if (hdmi) {
    StoreSDI2Output(0, kHDMI, kHDMIValue);
  } else {
    StoreSDI2Output(0, kSingleLink, kSingleLinkValue);
  }
  return true;
}

// The index matters only with a second picture and a first output that is neither dual link nor
// part of a key pair. Example: HDMI present, first value 0, index 1 stores "HDMI - Secondary" with
// value 5.
bool CVexoCard2::SetSDI2OutputOnKeyerBoard(std::uint32_t index) {
  // The second connector follows the first: only the connector-free choices remain.
  const std::uint32_t first = settings.sdi1Output.value;
  const bool hdmi = HasHDMIOutput();
  if (HasSecondPicture()) {
    if (first == kDualLinkValue) {
      StoreSDI2Output(0, TextOf(settings.sdi1Output.text), kDualLinkValue);
    } else if (first == kVideoKeyVValue) {
      // A key pair splits across the two connectors, so the second connector gets the partner text
      // of the first.
      StoreSDI2Output(0, kVideoKeyK, kVideoKeyVValue);
    } else if (first == kVideoKeyKValue) {
      StoreSDI2Output(0, kVideoKeyV, kVideoKeyKValue);
    } else if (index == 1) {
      StoreSDI2Output(1, hdmi ? kHDMISecondary : kSingleLinkSecondary,
                      hdmi ? kHDMIValue : kSingleLinkValue);
    } else {
      StoreSDI2Output(0, hdmi ? kHDMIPrimary : kSingleLinkPrimary,
                      hdmi ? kHDMIValue : kSingleLinkValue);
    }
  } else if (first == kDualLinkValue) {
    // Without a second picture the text is the fixed "Dual Link", not the first output's own text.
    StoreSDI2Output(0, "Dual Link", kDualLinkValue);
  } else if (first == kVideoKeyVValue) {
    StoreSDI2Output(0, kVideoKeyK, kVideoKeyVValue);
  } else if (first == kVideoKeyKValue) {
    StoreSDI2Output(0, kVideoKeyV, kVideoKeyKValue);
  } else {
    StoreSDI2Output(0, hdmi ? kHDMI : kSingleLink, hdmi ? kHDMIValue : kSingleLinkValue);
  }
  RebuildOutputRouting(true);
  return true;
}

// Order: count check, entry lookup, clock bits on converter-pair boards, writing the code,
// storing, then routing. A failed write leaves the stored index and record unchanged.
bool CVexoCard2::SetAnalogOutput(std::uint32_t index) {
  if (!RequireOpen()) return false;
  const std::uint32_t count = GetNumAnalogOutputs();
  // With no analog connector, or an empty list, the call does nothing and reports success.
  if (!hasAnalogOutput || count == 0) return true;
  if (index >= count) return Fail(kAnalogFormatNotFound);
  TextThreeValuesRecord analog{};
  if (!GetAnalogOutputInfo(index, &analog)) return Fail(kFailedToGetAnalogOutputDescription);

  const std::uint32_t board = CatalogueBoardID();
  if (AnalogSecondPictureOf(board) == AnalogSecondPicture::kConverterPairs) {
    // An SD picture of the other standard on the analog connector needs its own clock.
    std::uint32_t second = 0;
    bool hasSecond = false;
    // A chosen converter format takes precedence over a chosen secondary format.
    if (settings.converterFormatIndex != 0) {
      second = settings.converterFormat.value;
      hasSecond = true;
    } else if (settings.secondaryFormatIndex != 0) {
      second = settings.secondaryFormat.value;
      hasSecond = true;
    }
    const std::uint32_t c = settings.videoFormat.formatCode;
    // Example: second value 32, primary code 4, index 5 sets the bits to 1. Index 9, or primary
    // code 1, sets them to 0.
    const bool secondClock =
        hasSecond && ((second == 32 && (c == 2 || c == 4) && index >= 3 && index <= 8) ||
                      (second == 33 && (c == 1 || c == 17) && index >= 3 && index <= 5));
    // Written on every call for these boards, so a choice outside the ranges clears a clock
    // selected earlier.
    SetReg128Bits8to9(secondClock ? 1 : 0);
  }
  if (!WriteAnalogOutputCode(analog.value1)) return Fail(kSetAnalogOutputFailed);
  settings.analogOutputIndex = index;
  settings.analogOutput = analog;
  // Passing false limits the rebuild to cards with mixer registers.
  RebuildOutputRouting(false);
  return true;
}
