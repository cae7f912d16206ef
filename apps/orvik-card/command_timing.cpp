// `timing`: the output timing limits of the current format and the offsets in use, or set them.
#include <charconv>
#include <iostream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "board_drivers.h"
#include "cardmodel/capabilities.h"
#include "cli.h"

namespace orvik::cli {
namespace {

// The whole text must be one base-10 int32. "-2" is accepted, while "+5", "5x", empty text and
// out-of-range numbers are refused.
std::optional<std::int32_t> ParseOffset(std::string_view text) {
  std::int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc{} || stop != end) return std::nullopt;
  return value;
}

// The offsets a board takes: the timing counter runs from its minimum to its maximum, and an
// offset counts from the default up (boards with mixer registers) or down (the others).
struct OffsetRange {
  std::int32_t lowest = 0;
  std::int32_t highest = 0;
  // Both ends are included.
  bool Holds(std::int32_t offset) const { return offset >= lowest && offset <= highest; }
};
OffsetRange OffsetRangeOf(std::int32_t counterDefault, std::int32_t counterMinimum,
                          std::int32_t counterMaximum, bool countsUp) {
  // Example: a counter default of 100, minimum 90 and maximum 130 gives offsets -10 to 30 when
  // counting up. Counting down, it gives 100−130 = -30 to 100−90 = 10.
  if (countsUp) return {counterMinimum - counterDefault, counterMaximum - counterDefault};
  return {counterDefault - counterMaximum, counterDefault - counterMinimum};
}

struct OffsetRanges {
  OffsetRange horizontal;
  OffsetRange vertical;
};
// GetTimingLimits fails when the board has no current video format. The direction of counting
// follows from whether the board has mixer registers.
std::optional<OffsetRanges> ReadOffsetRanges(CVexoCard& card) {
  TimingLimits limits;
  if (!card.GetTimingLimits(limits)) {
    PrintError(
        "timing: the board has no output timing for its current video format; set a "
        "format first: 'orvik-card set format 1080p25' (a format of 'orvik-card settings' by "
        "index, text or short form) or 'orvik-card format --code N'");
    return std::nullopt;
  }
  const bool countsUp = BoardHasMixerRegisters(card.GetBoardID());
  return OffsetRanges{OffsetRangeOf(limits.horizontalDefault, limits.horizontalMinimum,
                                    limits.horizontalMaximum, countsUp),
                      OffsetRangeOf(limits.verticalDefault, limits.verticalMinimum,
                                    limits.verticalMaximum, countsUp)};
}

std::string RangeText(const OffsetRange& range) {
  return std::to_string(range.lowest) + " to " + std::to_string(range.highest);
}

nlohmann::json AxisJson(std::int32_t offset, const OffsetRange& range) {
  // Offsets count from the counter default, so the default offset is always 0.
  return {{"offset", offset}, {"default", 0}, {"lowest", range.lowest}, {"highest", range.highest}};
}

int PrintTiming(CVexoCard& card, bool json) {
  const std::optional<OffsetRanges> ranges = ReadOffsetRanges(card);
  if (!ranges) return kExitFailure;
  std::int32_t horizontal = 0;
  std::int32_t vertical = 0;
  if (!card.GetHorizontalTiming(horizontal) || !card.GetVerticalTiming(vertical)) {
    PrintError("timing: cannot read the output timing register");
    return kExitFailure;
  }
  if (json) {
    const nlohmann::json answer = {{"horizontal", AxisJson(horizontal, ranges->horizontal)},
                                   {"vertical", AxisJson(vertical, ranges->vertical)}};
    std::cout << JsonDump(answer) << '\n';
    return kExitOk;
  }
  std::cout << "horizontal: offset " << horizontal << " (default 0, offsets "
            << RangeText(ranges->horizontal) << ")\nvertical: offset " << vertical
            << " (default 0, offsets " << RangeText(ranges->vertical) << ")\n";
  return kExitOk;
}

}  // namespace

int RunTimingCommand(CommandLine& line) {
  const bool json = line.TakeFlag("--json");
  if (const auto flag = line.UnknownFlag()) {
    PrintError("timing: unknown option " + std::string(*flag));
    return kExitUsage;
  }
  const std::vector<std::string_view>& args = line.Positional();
  // One offset alone is a usage error; the two are set together or not at all.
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
  // Permission is checked only when offsets are to be set; reading the timing needs none.
  if (horizontal && !MayChangeBoard(line.BoardPosition(), "timing")) return kExitFailure;
  // Every failure below is said in this command's words; the driver's own line for a board
  // without a format would only name its internal class.
  std::optional<OpenedBoard> board =
      OpenBoardAtPosition(line.BoardPosition(), {}, /*driverErrors=*/false);
  if (!board) return kExitFailure;
  CVexoCard& card = *board->card;
  if (horizontal) {
    // The board would clamp an offset past its range without a word: refuse it instead, before
    // anything is written.
    const std::optional<OffsetRanges> ranges = ReadOffsetRanges(card);
    if (!ranges) return kExitFailure;
    // Both offsets are checked before either is written, so a refusal leaves the board as it was.
    if (!ranges->horizontal.Holds(*horizontal) || !ranges->vertical.Holds(*vertical)) {
      PrintError("timing: offsets " + std::to_string(*horizontal) + " " +
                 std::to_string(*vertical) + " are outside what this format takes (horizontal " +
                 RangeText(ranges->horizontal) + ", vertical " + RangeText(ranges->vertical) +
                 "); nothing was changed");
      return kExitFailure;
    }
    if (!card.SetHorizontalTiming(*horizontal) || !card.SetVerticalTiming(*vertical)) {
      PrintError("timing: cannot set the output timing");
      return kExitFailure;
    }
  }
  // After setting, the values are read back from the board and printed with their ranges.
  return PrintTiming(card, json);
}

}  // namespace orvik::cli
