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

// The catalogue entry of the format the card runs, when it differs from the one `s` records.
void TakeRunningFormat(CVexoCard2& card, BoardSettings& s) {
  std::uint32_t running = 0;
  if (!card.GetVideoFormat(running) || running == s.videoFormat.formatCode) return;
  const std::uint32_t count = card.GetNumVideoFormats();
  for (std::uint32_t i = 0; i < count; ++i) {
    VideoFormatInfo info{};
    if (card.GetVideoFormatInfo(i, &info) && info.formatCode == running) {
      s.videoFormatIndex = i;
      s.videoFormat = info;
      return;
    }
  }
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

void TakeLutSwitch(CVexoCard2& card, const BoardIdentity& identity, BoardSettings& s) {
  if (!card.HasLUT()) return;
  std::uint32_t on = 0;
  const std::uint32_t reg = identity.outputChannel == 1 ? 68 : 69;
  if (card.ReadRegister(reg, on, kLutMask, kLutShift)) s.lutEnabled = on != 0 ? 1 : 0;
}

// The settings the board runs with now: what the plug-in keeps for it (its stored record, else the
// defaults it would start from), with what the card itself reports put over it (the format it
// runs, dual link, the LUT switch), since a direct change of this tool is in no record. Nothing is
// written to the board.
void TakeCurrentSettings(CVexoCard2& card) {
  auto record = std::make_unique<TarsaPreviewSettings>();
  auto settings = std::make_unique<BoardSettings>();
  if (ReadStoredRecordOf(card, *record)) {
    std::memcpy(settings.get(), &record->board, sizeof *settings);
  } else {
    card.FillDefaultSettings(settings.get());
  }
  BoardIdentity identity{};
  card.GetBoardIdentity(&identity);
  TakeRunningFormat(card, *settings);
  TakeDualLink(card, identity, *settings);
  TakeLutSwitch(card, identity, *settings);
  card.SetSettings(settings.get());
}

}  // namespace

std::unique_ptr<CVexoCard2> OpenSettingsBoard(std::uint32_t position, std::string_view command,
                                              BoardDefaults defaults) {
  const std::optional<BoardInfo> board = BoardAtPosition(position);
  if (!board) return nullptr;
  auto card = std::make_unique<CVexoCard2>();
  if (!card->OpenBoard(kOpenedAsOutputEngine, *board, position)) {
    PrintError(std::string(command) + ": " + std::string(card->GetLastError()));
    return nullptr;
  }
  if (defaults == BoardDefaults::Current) TakeCurrentSettings(*card);
  return card;
}

}  // namespace orvik::cli
