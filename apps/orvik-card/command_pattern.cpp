// `pattern`: the test patterns a board can draw, or draw one and put it on channel 1's output.
#include <array>
#include <cstddef>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "board_drivers.h"
#include "boardsettings/vexo_card2.h"
#include "card/vexo_board_scanner.h"
#include "cli.h"
#include "settings_board.h"
#include "testpattern/component_packing.h"
#include "testpattern/vexo_test_pattern.h"

namespace orvik::cli {
namespace {

// The board settings layer drives channel 1.
constexpr std::uint32_t kPatternCommandChannel = 1;
// A pattern name with its NUL, as the layer hands it out.
constexpr std::size_t kPatternNameBytes = 32;

// `--format F` (its number is the positional after INDEX) or `--format=F`.
struct PatternArguments {
  std::optional<std::uint32_t> index;
  std::uint32_t format = 0;
  bool json = false;
};

std::optional<PatternArguments> ParsePatternArguments(CommandLine& line) {
  PatternArguments parsed;
  parsed.json = line.TakeFlag("--json");
  std::optional<PositionalsAndOption> taken =
      TakePositionalsAndOption(line, "pattern", "--format", "INDEX");
  if (!taken) return std::nullopt;
  const std::optional<std::string_view> formatText = taken->value;
  const std::vector<std::string_view>& args = taken->positionals;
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

void PrintDrawn(std::uint32_t index, std::string_view name, std::uint32_t format,
                std::uint32_t shownFrame, bool json) {
  if (json) {
    const nlohmann::json answer = {{"pattern", index},
                                   {"name", name},
                                   {"format", format},
                                   {"channel", kPatternCommandChannel},
                                   {"frame", shownFrame}};
    std::cout << JsonDump(answer) << '\n';
    return;
  }
  std::cout << "pattern " << index << " \"" << name << "\" in format " << format << " on channel "
            << kPatternCommandChannel << ", frame " << shownFrame << '\n';
}

// A board of another computer: its nub draws the pattern with the settings the board settings
// layer would give the generator (channel 1, every component, by DMA). The nub sets the
// channel's frame-buffer format as it draws; the output routing stays as the board has it.
int DrawOnRemoteBoard(const CommandLine& line, std::uint32_t index, std::uint32_t format,
                      bool json) {
  const std::optional<BoardInfo> board = BoardAtPosition(line.BoardPosition(), line.Host());
  if (!board) return kExitFailure;
  CVexoTestPattern generator;
  if (index >= generator.PatternNames.size()) {
    PrintError("pattern: no pattern " + std::to_string(index) + " (0 to " +
               std::to_string(generator.PatternNames.size() - 1) + ")");
    return kExitUsage;
  }
  const BoardInfo& info = *board;
  if (!generator.Open(static_cast<std::uint16_t>(info.boardNumber), true,
                      static_cast<std::int32_t>(info.boardType), line.Host().c_str())) {
    PrintError("cannot open board " + std::to_string(info.boardNumber) + " of type " +
               std::to_string(info.boardType));
    return kExitFailure;
  }
  generator.SetPatternChannel(kPatternCommandChannel);
  generator.SetPatternFormat(format);
  generator.SetPatternMask(7);
  generator.UseDma = true;
  const std::string& name = generator.PatternNames[index];
  if (!generator.DownloadTestPattern(index)) {
    PrintError("pattern: cannot draw \"" + name + "\" on the remote board");
    return kExitFailure;
  }
  std::uint32_t shown = 0;
  generator.GetOutputFrame(kPatternCommandChannel, shown);
  PrintDrawn(index, name, format, shown, json);
  return kExitOk;
}

}  // namespace

int RunPatternCommand(CommandLine& line) {
  const std::optional<PatternArguments> args = ParsePatternArguments(line);
  if (!args) return kExitUsage;

  if (!args->index) {
    const CVexoTestPattern catalogue;
    if (args->json) {
      nlohmann::json patterns = nlohmann::json::array();
      for (std::size_t i = 0; i < catalogue.PatternNames.size(); ++i)
        patterns.push_back({{"pattern", i}, {"name", catalogue.PatternNames[i]}});
      std::cout << JsonDump(patterns) << '\n';
      return kExitOk;
    }
    for (std::size_t i = 0; i < catalogue.PatternNames.size(); ++i)
      std::cout << i << ": " << catalogue.PatternNames[i] << '\n';
    return kExitOk;
  }

  if (!line.Host().empty()) return DrawOnRemoteBoard(line, *args->index, args->format, args->json);
  if (!MayChangeBoard(line.BoardPosition(), "pattern")) return kExitFailure;

  // The board is opened as the output engine opens it, and the pattern goes up the way the
  // preferences page's "Upload" sends it: through the board settings layer.
  const std::unique_ptr<CVexoCard2> card =
      OpenSettingsBoard(line.BoardPosition(), "pattern", BoardDefaults::Keep);
  if (!card) return kExitFailure;
  const std::uint32_t count = card->GetNumTestPatterns();
  if (*args->index >= count) {
    PrintError("pattern: no pattern " + std::to_string(*args->index) + " (0 to " +
               std::to_string(count - 1) + ")");
    return kExitUsage;
  }
  std::array<char, kPatternNameBytes> name{};
  card->GetTestPatternName(*args->index, name);
  if (!card->LoadTestPattern(*args->index, args->format)) {
    PrintError("pattern: cannot draw \"" + std::string(TextOf(name)) +
               "\": " + std::string(card->GetLastError()));
    return kExitFailure;
  }
  std::uint32_t shown = 0;
  card->GetOutputFrame(kPatternCommandChannel, shown);
  PrintDrawn(*args->index, TextOf(name), args->format, shown, args->json);
  return kExitOk;
}

}  // namespace orvik::cli
