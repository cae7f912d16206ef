// `timing`: the output timing limits of the current format and the offsets in use, or set them.
#include <charconv>
#include <iostream>
#include <optional>
#include <string>

#include "board_drivers.h"
#include "cli.h"

namespace orvik::cli {
namespace {

std::optional<std::int32_t> ParseOffset(std::string_view text) {
  std::int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc{} || stop != end) return std::nullopt;
  return value;
}

int PrintTiming(CVexoCard& card) {
  TimingLimits limits;
  std::int32_t horizontal = 0;
  std::int32_t vertical = 0;
  if (!card.GetTimingLimits(limits) || !card.GetHorizontalTiming(horizontal) ||
      !card.GetVerticalTiming(vertical)) {
    PrintError("timing: the board has no output timing for its current format");
    return kExitFailure;
  }
  std::cout << "horizontal: offset " << horizontal << " (default " << limits.horizontalDefault
            << ", range " << limits.horizontalMinimum << " to " << limits.horizontalMaximum
            << ")\nvertical: offset " << vertical << " (default " << limits.verticalDefault
            << ", range " << limits.verticalMinimum << " to " << limits.verticalMaximum << ")\n";
  return kExitOk;
}

}  // namespace

int RunTimingCommand(CommandLine& line) {
  if (const auto flag = line.UnknownFlag()) {
    PrintError("timing: unknown option " + std::string(*flag));
    return kExitUsage;
  }
  const std::vector<std::string_view>& args = line.Positional();
  if (args.size() != 0 && args.size() != 2) {
    PrintError("timing: give both offsets, horizontal and vertical, or none");
    return kExitUsage;
  }
  std::optional<std::int32_t> horizontal;
  std::optional<std::int32_t> vertical;
  if (args.size() == 2) {
    horizontal = ParseOffset(args[0]);
    vertical = ParseOffset(args[1]);
    if (!horizontal || !vertical) {
      PrintError("timing: offsets are whole numbers, for example -2 or 5");
      return kExitUsage;
    }
  }
  if (horizontal && !MayChangeBoard(line.BoardPosition(), "timing")) return kExitFailure;
  std::optional<OpenedBoard> board = OpenBoardAtPosition(line.BoardPosition());
  if (!board) return kExitFailure;
  CVexoCard& card = *board->card;
  if (horizontal) {
    if (!card.SetHorizontalTiming(*horizontal) || !card.SetVerticalTiming(*vertical)) {
      PrintError("timing: cannot set the output timing");
      return kExitFailure;
    }
  }
  return PrintTiming(card);
}

}  // namespace orvik::cli
