#include "settings_board.h"

#include <string>
#include <vector>

#include "boardsettings/settings_records.h"
#include "card/vexo_board_scanner.h"
#include "cli.h"

namespace orvik::cli {
namespace {

// The board settings layer runs the board for an application, as the output engine does.
constexpr std::uint32_t kOpenedAsOutputEngine = 2;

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
  if (defaults == BoardDefaults::Apply && !ApplyDefaultSettings(*card, command)) return nullptr;
  return card;
}

bool ApplyDefaultSettings(CVexoCard2& card, std::string_view command) {
  const auto record = std::make_unique<BoardSettings>();
  card.FillDefaultSettings(record.get());
  if (!card.ApplySettings(record.get())) {
    PrintError(std::string(command) +
               ": applying the default settings: " + std::string(card.GetLastError()));
    return false;
  }
  return true;
}

}  // namespace orvik::cli
