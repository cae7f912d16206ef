/*
 * Tells on `messages` which boards of a fresh scan the output engine's rule leaves without frames.
 * It runs that rule with an open that only tries each board and closes it again, and remembers the
 * boards whose open failed. The listing can then tell a board that could not be opened from one
 * the rule never offered.
 */
#include "boards_not_driven.h"

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "board_ownership.h"
#include "card/board_info.h"
#include "card/vexo_board_scanner.h"
#include "card/vexo_card.h"
#include "output_manager.h"

namespace orvik::host {

int SayWhichBoardsAreNotDriven(std::ostream& messages) {
  const CVexoBoardScanner scanner(true, kOutputBoardTypeMask);
  const std::vector<BoardInfo>& boards = scanner.GetBoardList();
  // The boards the rule offered an open and that did not open.
  std::vector<std::uint32_t> failed;
  const std::vector<std::uint32_t> driven = output::OpenDrivenBoards(
      boards, [&failed](const BoardInfo& board, std::uint32_t boardNumber) {
        CVexoCard card;
        // Only the low 16 bits of the board number reach Open. The card is closed at once, so this
        // check holds no board the play will need.
        if (!card.Open(static_cast<std::uint16_t>(board.boardNumber & 0xFFFF), false,
                       static_cast<std::int32_t>(board.boardType), nullptr)) {
          // Recorded by the number the rule passes, which the listing below compares with scan
          // positions.
          failed.push_back(boardNumber);
          return output::OpenOutcome::NotOpened;
        }
        card.Close();
        return output::OpenOutcome::Opened;
      });
  // With every board driven nothing is written, and the answer is 0.
  if (driven.size() == boards.size()) return 0;

  std::string positions;
  for (const std::uint32_t number : driven) {
    positions += (positions.empty() ? "" : ", ") + std::to_string(number);
  }
  messages << "orvik-host: the rig has " << boards.size()
           << " boards; the plug-in drives the first " << output::kMaxDrivenBoards
           << " of the scan that open ("
           << (positions.empty() ? std::string("none opens") : "scan positions " + positions)
           << "); these are not driven:\n";
  int notDriven = 0;
  for (std::size_t position = 0; position < boards.size(); ++position) {
    const auto number = static_cast<std::uint32_t>(position);
    if (std::find(driven.begin(), driven.end(), number) != driven.end()) continue;
    const BoardInfo& board = boards[position];
    // A board neither driven nor in `failed` was never offered an open by the rule.
    const bool notOpened = std::find(failed.begin(), failed.end(), number) != failed.end();
    char id[16];
    std::snprintf(id, sizeof id, "0x%08X", board.boardID);
    messages << "  scan position " << position << ": \"" << board.DescriptionText() << "\" (ID "
             << id << ", type " << board.boardType << ", number " << board.boardNumber << ")"
             << (notOpened ? ": it could not be opened" : "") << '\n';
    ++notDriven;
  }
  return notDriven;
}

}  // namespace orvik::host
