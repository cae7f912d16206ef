// Lists every board of the computer, one BoardInfo per board, by opening and closing each in turn.
#pragma once

#include <cstdint>
#include <vector>

#include "card/board_info.h"
#include "card/vexo_status.h"

// Board types the output engine asks for: 2, 4, 8, 64 and 128.
inline constexpr std::uint32_t kAllBoardTypesMask = 0xCE;

class CVexoBoardScanner {
 public:
  explicit CVexoBoardScanner(bool scanNow = false,
                             std::uint32_t boardTypeMask = kAllBoardTypesMask);
  CVexoBoardScanner(const CVexoBoardScanner&) = delete;
  CVexoBoardScanner& operator=(const CVexoBoardScanner&) = delete;
  ~CVexoBoardScanner() = default;

  // Rebuilds the list: types in the order 2, 4, 8, 64, 128, boards of a type from 0 upward.
  void Scan(std::uint32_t boardTypeMask);

  const std::vector<BoardInfo>& GetBoardList() const noexcept { return boardList; }
  std::uint32_t GetNumBoards() const noexcept { return numBoards; }

 private:
  BoardInfo DescribeOpenBoard(std::uint32_t boardType, std::uint32_t number);

  std::vector<BoardInfo> boardList;
  std::uint32_t numBoards = 0;
  CVexoStatus status;
};
