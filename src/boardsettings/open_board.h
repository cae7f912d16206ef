// The text rules of opening a board, usable without a board.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The scan description without its " - n" board-number tail; empty for a text shorter than that.
std::string ShortenedBoardTypeText(std::string_view scanDescription);
// "Board: N Type: " and the board's display name, with the family word in mixed case.
std::string ComposeBoardDescriptionText(std::uint32_t cardIndex, std::string_view boardTypeText);
