#include "boards_not_driven.h"

#include <cstdio>
#include <ostream>
#include <vector>

#include "card/board_info.h"
#include "card/vexo_board_scanner.h"
#include "output_manager.h"

namespace orvik::host {

int SayWhichBoardsAreNotDriven(std::ostream& messages) {
  const CVexoBoardScanner scanner(true, kOutputBoardTypeMask);
  const std::vector<BoardInfo>& boards = scanner.GetBoardList();
  if (boards.size() <= static_cast<std::size_t>(kMaxCardOutputs)) return 0;
  messages << "orvik-host: the rig has " << boards.size()
           << " boards; the plug-in drives the first " << kMaxCardOutputs
           << " (scan positions 0 to " << kMaxCardOutputs - 1 << "); these are not driven:\n";
  for (std::size_t position = kMaxCardOutputs; position < boards.size(); ++position) {
    const BoardInfo& board = boards[position];
    char id[16];
    std::snprintf(id, sizeof id, "0x%08X", board.boardID);
    messages << "  scan position " << position << ": \"" << board.DescriptionText() << "\" (ID "
             << id << ", type " << board.boardType << ", number " << board.boardNumber << ")\n";
  }
  return static_cast<int>(boards.size()) - kMaxCardOutputs;
}

}  // namespace orvik::host
