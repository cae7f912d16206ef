// Opening a board: identity, capability flags, the description text the preferences page shows,
// and the default choice of every catalogue.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <string>

#include "boardsettings/lut_file.h"
#include "boardsettings/open_board.h"
#include "boardsettings/settings_messages.h"
#include "boardsettings/vexo_card2.h"
#include "card/board_info.h"
#include "cardmodel/capabilities.h"

namespace {

// This board reports its own ID but behaves in every way as the keyer board TARSA B1.
constexpr std::uint32_t kBoardOpenedAsKeyer = board_model::kVexoE2;
constexpr std::uint32_t kKeyerBoardID = board_model::kTarsaB1;
constexpr std::uint32_t kOutputChannel = 1;
constexpr std::uint32_t kIdentityReserved1 = 2;
constexpr std::uint32_t kIdentityReserved2 = 0;

// The scan's description ends in " - " and a one-digit board number; the type text is the rest.
constexpr std::size_t kBoardNumberSuffixLength = 3;

// Model texts (as the shortened scan description reads) shown under another name.
struct DisplayNameRow {
  std::string_view modelText;
  std::string_view displayName;
};
constexpr std::array<DisplayNameRow, 2> kDisplayNames{{
    {"TARSA X1 PRO 2  ", "TARSA X1P  "},
    {"VEXO E2  ", "VEXO-2  "},
}};
static_assert(kDisplayNames[0].modelText.size() == 16 && kDisplayNames[0].displayName.size() == 11);
static_assert(kDisplayNames[1].modelText.size() == 9 && kDisplayNames[1].displayName.size() == 8);

// The family word is shown in mixed case; each replacement keeps the text's length.
void ReplaceFirst(std::string& text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
}

constexpr std::uint32_t kBoardFeatureRegister = 72;
constexpr std::uint32_t kRS422Bit = 0x100;

// The image is kept byte for byte as the packer lays it out for the card's LUT window.
void StoreIdentityLut(BoardSettings& record) {
  LutImage image{};
  PackLUT(nullptr, nullptr, nullptr, image);
  std::memcpy(record.lutImage, image.data(), kLutImageBytes);
}
static_assert(sizeof(LutImage) == kLutImageBytes);

void ResetKeyerBlock(BoardSettings& record) {
  record.keyerEnabled = 0;
  record.keyImageAddress = 0;
  record.keyImageWidth = 0;
  record.keyImageHeight = 0;
  record.keyLevel = 100.0f;
  record.keyOption = 0;
  record.keyImageFormat = 2;  // 8-bit RGBA
  record.keyImageFlags = 0;
}

bool ResetTimingOffsets(BoardSettings& record) {
  record.timingUpper = 0;
  record.timingLower = 0;
  return true;
}

// Fills one slot of a record with a catalogue's default. In every slot the u32 index follows the
// description record directly; it is unaligned, so it is copied bytewise. The index starts as the
// slot had it: a default with nothing to choose leaves it.
template <class Record>
bool FillDefaultSlot(CVexoCard2& card, bool (CVexoCard2::*defaultOf)(std::uint32_t*, Record*),
                     BoardSettings& record, Record BoardSettings::*slot) {
  static_assert(alignof(Record) == 1, "description records are packed");
  Record& description = record.*slot;
  auto* indexBytes = reinterpret_cast<std::uint8_t*>(&description) + sizeof(Record);
  std::uint32_t index = 0;
  std::memcpy(&index, indexBytes, sizeof index);
  const bool filled = (card.*defaultOf)(&index, &description);
  std::memcpy(indexBytes, &index, sizeof index);
  return filled;
}

}  // namespace

std::string ShortenedBoardTypeText(std::string_view scanDescription) {
  if (scanDescription.size() < kBoardNumberSuffixLength) return {};
  return std::string{scanDescription.substr(0, scanDescription.size() - kBoardNumberSuffixLength)};
}

std::string ComposeBoardDescriptionText(std::uint32_t cardIndex, std::string_view boardTypeText) {
  std::string text = "Board: " + std::to_string(std::uint64_t{cardIndex} + 1) + " Type: ";
  const auto row =
      std::find_if(kDisplayNames.begin(), kDisplayNames.end(),
                   [&](const DisplayNameRow& r) { return r.modelText == boardTypeText; });
  text += row != kDisplayNames.end() ? row->displayName : boardTypeText;
  ReplaceFirst(text, "SELKA", "Selka");
  ReplaceFirst(text, "TARSA", "Selka");
  return text;
}

bool CVexoCard2::OpenBoard(std::uint32_t mode, const BoardInfo& board, std::uint32_t cardIndex) {
  if (!Open(static_cast<std::uint16_t>(board.boardNumber & 0xFFFF), false,
            static_cast<std::int32_t>(board.boardType), nullptr)) {
    return Fail(kCouldNotOpenBoard);
  }

  identity.version = kSettingsRecordVersion;
  identity.boardID = board.boardID == kBoardOpenedAsKeyer ? kKeyerBoardID : board.boardID;
  identity.boardType = board.boardType;
  identity.boardNumber = board.boardNumber;
  identity.outputChannel = kOutputChannel;
  identity.reserved1 = kIdentityReserved1;
  identity.reserved2 = kIdentityReserved2;
  identity.cardIndex = cardIndex;

  CopyText(boardTypeText, ShortenedBoardTypeText(board.DescriptionText()));
  const std::string description = ComposeBoardDescriptionText(cardIndex, TextOf(boardTypeText));
  CopyText(identity.description, description);
  CopyText(identity.description2, description);

  hasAnalogOutput = board.hasAnalogOutput != 0;
  hasConverter1 = board.hasConverter1 != 0;
  hasConverter2 = board.hasConverter2 != 0;
  hasLUT = board.hasLUT != 0;
  hasKeyer = BoardHasKeyer(identity.boardID);
  applyFlag = false;
  appMode = mode;

  std::uint32_t features = 0;
  if (ReadRegister(kBoardFeatureRegister, features) && (features & kRS422Bit) != 0) hasRS422 = true;
  if (BoardHasMixerRegisters(identity.boardID)) hasMixerRegisters = true;
  // The scanned ID, not the recorded one: the board's own inputs decide.
  hasTimecodeInputs = BoardHasTimecodeInputs(board.boardID);

  // A partly filled default record still leaves the board open and usable.
  FillDefaultSettings(&settings);
  return true;
}

bool CVexoCard2::FillDefaultSettings(BoardSettings* record) {
  if (record == nullptr || !RequireOpen()) return Fail(kBoardNotOpened);
  settings.version = kSettingsRecordVersion;
  record->version = kSettingsRecordVersion;
  record->reserved = 0;
  record->outputFlag = 0;

  // Each default reads the choices filled before it (the SDI2 default follows SDI1, the converter
  // defaults follow the primary format), so the order is fixed.
  BoardSettings& r = *record;
  using C = CVexoCard2;
  using S = BoardSettings;
  const bool filled =
      FillDefaultSlot(*this, &C::GetDefaultVideoFormat, r, &S::videoFormat) &&
      FillDefaultSlot(*this, &C::GetDefaultConverterFormat, r, &S::converterFormat) &&
      FillDefaultSlot(*this, &C::GetDefaultSecondaryFormat, r, &S::secondaryFormat) &&
      FillDefaultSlot(*this, &C::GetDefaultConvertMode, r, &S::convertMode) &&
      FillDefaultSlot(*this, &C::GetDefaultVideoInput, r, &S::videoInput) &&
      FillDefaultSlot(*this, &C::GetDefaultTimecodeInput, r, &S::timecodeInput) &&
      FillDefaultSlot(*this, &C::GetDefaultSDI1Output, r, &S::sdi1Output) &&
      FillDefaultSlot(*this, &C::GetDefaultSDI2Output, r, &S::sdi2Output) &&
      FillDefaultSlot(*this, &C::GetDefaultAnalogOutput, r, &S::analogOutput) &&
      FillDefaultSlot(*this, &C::GetDefaultVideoSyncOutput, r, &S::videoSyncOutput) &&
      FillDefaultSlot(*this, &C::GetDefaultReference, r, &S::reference) && ResetTimingOffsets(r) &&
      FillDefaultSlot(*this, &C::GetDefaultVideoLimit, r, &S::videoLimit) &&
      FillDefaultSlot(*this, &C::GetDefaultRGBLevel, r, &S::rgbLevel) &&
      FillDefaultSlot(*this, &C::GetDefaultAudioLevel, r, &S::audioLevel) &&
      FillDefaultSlot(*this, &C::GetDefaultAudioInput, r, &S::audioInput);
  if (!filled) return false;

  ResetKeyerBlock(settings);
  ResetKeyerBlock(r);
  if (!FillDefaultSlot(*this, &C::GetDefaultKeyMode, r, &S::keyMode) ||
      !FillDefaultSlot(*this, &C::GetDefaultKeySource, r, &S::keySource)) {
    return false;
  }

  settings.lutEnabled = 0;
  record->lutEnabled = 0;
  StoreIdentityLut(settings);
  StoreIdentityLut(*record);
  return true;
}
