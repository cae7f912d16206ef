// `pattern`: the test patterns a board can draw, or draw one and put it on channel 1's output.
#include <iostream>
#include <optional>
#include <string>

#include "cli.h"
#include "testpattern/component_packing.h"
#include "testpattern/vexo_test_pattern.h"

namespace orvik::cli {
namespace {

constexpr std::uint32_t kPatternCommandChannel = 1;

// `--format F` (its number is the positional after INDEX) or `--format=F`.
struct PatternArguments {
  std::optional<std::uint32_t> index;
  std::uint32_t format = 0;
};

std::optional<PatternArguments> ParsePatternArguments(CommandLine& line) {
  PatternArguments parsed;
  std::optional<std::string_view> formatText;
  const bool formatFlag = line.TakeFlag("--format");
  while (const auto flag = line.UnknownFlag()) {
    if (!flag->starts_with("--format=")) {
      PrintError("pattern: unknown option " + std::string(*flag));
      return std::nullopt;
    }
    formatText = flag->substr(std::string_view("--format=").size());
    line.TakeFlag(*flag);
  }
  std::vector<std::string_view> args = line.Positional();
  if (formatFlag) {
    if (args.size() != 2) {
      PrintError("pattern: --format takes a format number and follows INDEX");
      return std::nullopt;
    }
    formatText = args.back();
    args.pop_back();
  }
  if (args.size() > 1) {
    PrintError("pattern: takes one pattern index at most");
    return std::nullopt;
  }
  if (formatText && args.empty()) {
    PrintError("pattern: --format needs a pattern INDEX to draw");
    return std::nullopt;
  }
  if (!args.empty()) {
    parsed.index = ParseNumber(args[0]);
    if (!parsed.index) {
      PrintError("pattern: bad pattern index '" + std::string(args[0]) + "'");
      return std::nullopt;
    }
  }
  if (formatText) {
    const std::optional<std::uint32_t> format = ParseNumber(*formatText);
    if (!format || !IsPatternFrameBufferFormat(*format)) {
      PrintError("pattern: patterns are drawn in frame-buffer formats 0, 1, 2 and 4");
      return std::nullopt;
    }
    parsed.format = *format;
  }
  return parsed;
}

}  // namespace

int RunPatternCommand(CommandLine& line) {
  const std::optional<PatternArguments> args = ParsePatternArguments(line);
  if (!args) return kExitUsage;

  if (!args->index) {
    const CVexoTestPattern catalogue;
    for (std::size_t i = 0; i < catalogue.PatternNames.size(); ++i)
      std::cout << i << ": " << catalogue.PatternNames[i] << '\n';
    return kExitOk;
  }

  std::optional<OpenedBoard> board = OpenBoardAtPosition(line.BoardPosition());
  if (!board) return kExitFailure;
  const BoardInfo& info = board->info;
  board->card.reset();  // the pattern object opens its own connection to the same board

  CVexoTestPattern pattern;
  if (!pattern.Open(static_cast<std::uint16_t>(info.boardNumber), true,
                    static_cast<std::int32_t>(info.boardType), nullptr)) {
    PrintError("pattern: cannot open board " + std::to_string(info.boardNumber));
    return kExitFailure;
  }
  if (*args->index >= pattern.PatternNames.size()) {
    PrintError("pattern: no pattern " + std::to_string(*args->index) + " (0 to " +
               std::to_string(pattern.PatternNames.size() - 1) + ")");
    return kExitUsage;
  }
  pattern.SetPatternChannel(kPatternCommandChannel);
  pattern.SetPatternFormat(args->format);
  pattern.SetPatternMask(7);
  pattern.UseDma = true;
  if (!pattern.DownloadTestPattern(*args->index)) {
    PrintError("pattern: cannot draw \"" + pattern.PatternNames[*args->index] + "\"");
    return kExitFailure;
  }
  std::uint32_t shown = 0;
  pattern.GetOutputFrame(kPatternCommandChannel, shown);
  std::cout << "pattern " << *args->index << " \"" << pattern.PatternNames[*args->index]
            << "\" in format " << args->format << " on channel " << kPatternCommandChannel
            << ", frame " << shown << '\n';
  return kExitOk;
}

}  // namespace orvik::cli
