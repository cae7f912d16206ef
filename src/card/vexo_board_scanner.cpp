#include "card/vexo_board_scanner.h"

#include <limits>
#include <string>

#include "cardmodel/capabilities.h"

namespace {

// Only these bits name board types a scan can reach; 1, 16 and 32 have no driver of their own.
constexpr std::uint32_t kScannableTypes = 0xCE;
constexpr std::uint32_t kTypeBitsInScanOrder[] = {1, 2, 4, 8, 16, 32, 64, 128};

// A board in another computer is reached through its nub one at a time: board 0 only.
bool IsRemoteType(std::uint32_t boardType) {
  return boardType == static_cast<std::uint32_t>(BOARDTYPE_REMOTE_A) ||
         boardType == static_cast<std::uint32_t>(BOARDTYPE_REMOTE_B);
}

}  // namespace

CVexoBoardScanner::CVexoBoardScanner(bool scanNow, std::uint32_t boardTypeMask) {
  if (scanNow) Scan(boardTypeMask);
}

void CVexoBoardScanner::Scan(std::uint32_t boardTypeMask) {
  boardList.clear();
  numBoards = 0;
  for (std::uint32_t type : kTypeBitsInScanOrder) {
    if ((type & boardTypeMask & kScannableTypes) == 0) continue;
    const auto typeValue = static_cast<std::int32_t>(type);
    // Numbers are probed upward until one fails to open: a missing board ends its type.
    std::uint32_t number = 0;
    bool open = status.Open(0, false, typeValue, nullptr);
    while (open) {
      ++numBoards;
      boardList.push_back(DescribeOpenBoard(type, number));
      status.Close();
      if (IsRemoteType(type) || number == std::numeric_limits<std::uint16_t>::max()) break;
      ++number;
      open = status.Open(static_cast<std::uint16_t>(number), false, typeValue, nullptr);
    }
  }
}

BoardInfo CVexoBoardScanner::DescribeOpenBoard(std::uint32_t boardType, std::uint32_t number) {
  BoardInfo info;
  info.boardType = boardType;
  info.boardNumber = number;
  std::string name;
  status.GetBoardName(name);
  ComposeBoardDescription(info.description, name, number);
  info.boardID = status.GetBoardID();
  info.slotNumber = status.GetSlotNumber();
  info.hasAnalogOutput = BoardHasAnalogOutput(info.boardID) ? 1 : 0;
  info.hasConverter2 = BoardHasConverter2(info.boardID) ? 1 : 0;
  info.hasConverter1 = BoardHasConverter1(info.boardID) ? 1 : 0;
  info.hasLUT = BoardHasLUT(info.boardID) ? 1 : 0;
  return info;
}
