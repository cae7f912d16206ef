#include "settings_board.h"

#include <cstring>
#include <string>
#include <vector>

#include "boardsettings/settings_records.h"
#include "card/vexo_board_scanner.h"
#include "card_output.h"
#include "cardmodel/capabilities.h"
#include "cli.h"

namespace orvik::cli {
namespace {

// The board settings layer runs the board for an application, as the output engine does.
constexpr std::uint32_t kOpenedAsOutputEngine = 2;

// Register 0 bit 27: both SDI connectors carry one picture over two links (dual-link boards).
constexpr std::uint32_t kDualLinkRegister = 0;
constexpr std::uint32_t kDualLinkMask = 0x8000000;
constexpr std::uint32_t kDualLinkShift = 27;
// Registers 68 (channel 1) and 69, bits 17-18: the LUT is in the output path.
constexpr std::uint32_t kLutMask = 0x60000;
constexpr std::uint32_t kLutShift = 17;
constexpr std::uint32_t kDualLinkChoice = 1;

// The catalogue entry of the format the card runs, put into `s` when it differs from the one `s`
// records; false when the card runs none of its catalogue's formats (a fresh board).
bool TakeRunningFormat(CVexoCard2& card, BoardSettings& s) {
  std::uint32_t running = 0;
  if (!card.GetVideoFormat(running)) return false;
  const std::uint32_t count = card.GetNumVideoFormats();
  for (std::uint32_t i = 0; i < count; ++i) {
    VideoFormatInfo info{};
    if (card.GetVideoFormatInfo(i, &info) && info.formatCode == running) {
      if (running != s.videoFormat.formatCode) {
        s.videoFormatIndex = i;
        s.videoFormat = info;
      }
      return true;
    }
  }
  return false;
}

// The dual-link switch as the card has it, on the boards that switch dual link in a register.
void TakeDualLink(CVexoCard2& card, const BoardIdentity& identity, BoardSettings& s) {
  const std::uint32_t board = CVexoCard2::ResolveBoardID(identity.boardID, kPurposeSDI1Output);
  if (OutputBoardGroupOf(board) != OutputBoardGroup::kDualLink) return;
  std::uint32_t dual = 0;
  if (!card.ReadRegister(kDualLinkRegister, dual, kDualLinkMask, kDualLinkShift)) return;
  const std::uint32_t choice = dual != 0 ? kDualLinkChoice : 0;
  TextValueRecord first{};
  TextValueRecord second{};
  if (choice < card.GetNumSDI1Outputs() && card.GetSDI1OutputInfo(choice, &first)) {
    s.sdi1OutputIndex = choice;
    s.sdi1Output = first;
  }
  if (choice < card.GetNumSDI2Outputs() && card.GetSDI2OutputInfo(choice, &second)) {
    s.sdi2OutputIndex = choice;
    s.sdi2Output = second;
  }
}

// One choice's description as the board's catalogue gives it at the choice's index now. The
// index comes by value: the settings record is packed, and a member pointer to one of its words
// would read it unaligned.
template <class Record>
void TakeCatalogueText(CVexoCard2& card, bool (CVexoCard2::*info)(std::uint32_t, Record*),
                       BoardSettings& s, Record BoardSettings::*slot, std::uint32_t index) {
  Record described{};
  if ((card.*info)(index, &described)) s.*slot = described;
}

void TakeLutSwitch(CVexoCard2& card, const BoardIdentity& identity, BoardSettings& s) {
  if (!card.HasLUT()) return;
  std::uint32_t on = 0;
  const std::uint32_t reg = identity.outputChannel == 1 ? 68 : 69;
  if (card.ReadRegister(reg, on, kLutMask, kLutShift)) s.lutEnabled = on != 0 ? 1 : 0;
}

// The record's descriptions as the catalogues name its choices under the format it now holds. A
// record filled for another format, or a change that stores a description of its own where the
// catalogue names the choice otherwise ("Not Available" for the convert mode the catalogue calls
// "None"), would otherwise show a text that depends on what ran before.
void TakeCatalogueTexts(CVexoCard2& card) {
  auto settings = std::make_unique<BoardSettings>();
  if (!card.GetSettings(settings.get())) return;
  BoardSettings& s = *settings;
  using C = CVexoCard2;
  using S = BoardSettings;
  TakeCatalogueText(card, &C::GetConverterFormatInfo, s, &S::converterFormat,
                    s.converterFormatIndex);
  TakeCatalogueText(card, &C::GetSecondaryFormatInfo, s, &S::secondaryFormat,
                    s.secondaryFormatIndex);
  TakeCatalogueText(card, &C::GetConvertModeInfo, s, &S::convertMode, s.convertModeIndex);
  TakeCatalogueText(card, &C::GetSDI1OutputInfo, s, &S::sdi1Output, s.sdi1OutputIndex);
  TakeCatalogueText(card, &C::GetSDI2OutputInfo, s, &S::sdi2Output, s.sdi2OutputIndex);
  TakeCatalogueText(card, &C::GetAnalogOutputInfo, s, &S::analogOutput, s.analogOutputIndex);
  TakeCatalogueText(card, &C::GetVideoSyncOutputInfo, s, &S::videoSyncOutput,
                    s.videoSyncOutputIndex);
  TakeCatalogueText(card, &C::GetVideoInputInfo, s, &S::videoInput, s.videoInputIndex);
  TakeCatalogueText(card, &C::GetReferenceInfo, s, &S::reference, s.referenceIndex);
  TakeCatalogueText(card, &C::GetVideoLimitInfo, s, &S::videoLimit, s.videoLimitIndex);
  TakeCatalogueText(card, &C::GetRGBLevelInfo, s, &S::rgbLevel, s.rgbLevelIndex);
  card.SetSettings(settings.get());
}

// The settings the board runs with now: what the plug-in keeps for it (its stored record, else the
// defaults it would start from), with what the card itself reports put over it (the format it
// runs, dual link, the LUT switch), since a direct change of this tool is in no record. Nothing is
// written to the board.
SettingsOrigin TakeCurrentSettings(CVexoCard2& card) {
  auto record = std::make_unique<TarsaPreviewSettings>();
  auto settings = std::make_unique<BoardSettings>();
  SettingsOrigin origin = SettingsOrigin::Defaults;
  if (ReadStoredRecordOf(card, *record)) {
    std::memcpy(settings.get(), &record->board, sizeof *settings);
    origin = SettingsOrigin::StoredRecord;
  } else {
    card.FillDefaultSettings(settings.get());
  }
  BoardIdentity identity{};
  card.GetBoardIdentity(&identity);
  if (TakeRunningFormat(card, *settings)) origin = SettingsOrigin::Board;
  TakeDualLink(card, identity, *settings);
  TakeLutSwitch(card, identity, *settings);
  card.SetSettings(settings.get());
  TakeCatalogueTexts(card);
  return origin;
}

}  // namespace

void DescribeChoicesByCatalogue(CVexoCard2& card) { TakeCatalogueTexts(card); }

std::string_view FormatOriginText(SettingsOrigin origin) {
  switch (origin) {
    case SettingsOrigin::Board:
      return "the board's video format";
    case SettingsOrigin::StoredRecord:
      return "the video format of the plug-in's stored settings: the board runs none of its "
             "formats";
    case SettingsOrigin::Defaults:
      break;
  }
  return "the video format of the default settings: the board runs none of its formats and the "
         "plug-in keeps no settings for it";
}

std::unique_ptr<CVexoCard2> OpenSettingsBoard(std::uint32_t position, std::string_view command,
                                              BoardDefaults defaults, SettingsOrigin* origin) {
  const std::optional<BoardInfo> board = BoardAtPosition(position);
  if (!board) return nullptr;
  auto card = std::make_unique<CVexoCard2>();
  if (!card->OpenBoard(kOpenedAsOutputEngine, *board, position)) {
    PrintError(std::string(command) + ": " + std::string(card->GetLastError()));
    return nullptr;
  }
  const SettingsOrigin taken =
      defaults == BoardDefaults::Current ? TakeCurrentSettings(*card) : SettingsOrigin::Defaults;
  if (origin != nullptr) *origin = taken;
  return card;
}

}  // namespace orvik::cli
