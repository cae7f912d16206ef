#include "cli.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <iostream>

#include "card/vexo_board_scanner.h"

namespace orvik::cli {

std::optional<CommandLine> CommandLine::Parse(std::span<const std::string_view> args,
                                              std::string& error) {
  CommandLine line;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--board" || arg.starts_with("--board=")) {
      std::string_view value;
      if (arg == "--board") {
        if (i + 1 == args.size()) {
          error = "--board needs a board position";
          return std::nullopt;
        }
        value = args[++i];
      } else {
        value = arg.substr(std::string_view("--board=").size());
      }
      const std::optional<std::uint32_t> position = ParseNumber(value);
      if (!position) {
        error = "bad board position '" + std::string(value) + "'";
        return std::nullopt;
      }
      line.boardPosition_ = *position;
    } else if (arg.starts_with("--")) {
      line.flags_.push_back(arg);
    } else {
      line.positional_.push_back(arg);
    }
  }
  return line;
}

bool CommandLine::TakeFlag(std::string_view flag) {
  const auto it = std::find(flags_.begin(), flags_.end(), flag);
  if (it == flags_.end()) return false;
  flags_.erase(it);
  return true;
}

std::optional<std::string_view> CommandLine::UnknownFlag() const {
  if (flags_.empty()) return std::nullopt;
  return flags_.front();
}

std::optional<std::uint32_t> ParseNumber(std::string_view text) {
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

void PrintError(std::string_view message) { std::cerr << "orvik-card: " << message << '\n'; }

std::optional<OpenedBoard> OpenBoardAtPosition(std::uint32_t position) {
  const CVexoBoardScanner scanner(true, kAllBoardTypesMask);
  const std::vector<BoardInfo>& boards = scanner.GetBoardList();
  if (position >= boards.size()) {
    PrintError("no board at position " + std::to_string(position) + " (" +
               std::to_string(boards.size()) + " found; see 'orvik-card scan')");
    return std::nullopt;
  }
  OpenedBoard opened{boards[position], std::make_unique<CVexoCard>()};
  const BoardInfo& info = opened.info;
  if (!opened.card->Open(static_cast<std::uint16_t>(info.boardNumber), true,
                         static_cast<std::int32_t>(info.boardType), nullptr)) {
    PrintError("cannot open board " + std::to_string(info.boardNumber) + " of type " +
               std::to_string(info.boardType));
    return std::nullopt;
  }
  return opened;
}

std::string HexWord(std::uint32_t value) {
  char text[11];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

}  // namespace orvik::cli
