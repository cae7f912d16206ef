// `converter`: the converter mode in register 131 and the bit-file the board has loaded, or set
// a mode (which may load another bit-file).
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "board_drivers.h"
#include "card/converter_modes.h"
#include "cli.h"

namespace orvik::cli {
namespace {

int PrintConverter(CVexoCard& card, bool json) {
  std::uint32_t mode = 0;
  // Failing to read the mode is an error. A bit-file that cannot be described is only shown as
  // unknown or null.
  if (!card.GetConverterMode(mode)) {
    PrintError("converter: cannot read the converter mode");
    return kExitFailure;
  }
  if (json) {
    BitFileInfo info;
    const bool known = card.DriverGetBitFileInformation(info, 0);
    // kNoConverterMode becomes JSON null under "mode", while "modeRegister" keeps the raw register
    // value.
    const nlohmann::json answer = {
        {"mode", mode == kNoConverterMode ? nlohmann::json() : nlohmann::json(mode)},
        {"modeRegister", mode},
        {"bitFile", known ? nlohmann::json(info.loadedBitfile) : nlohmann::json()}};
    std::cout << JsonDump(answer) << '\n';
    return kExitOk;
  }
  if (mode == kNoConverterMode)
    std::cout << "converter mode: none (" << mode << ")\n";
  else
    std::cout << "converter mode: " << mode << '\n';
  BitFileInfo info;
  if (card.DriverGetBitFileInformation(info, 0))
    std::cout << "loaded bit-file: " << info.loadedBitfile << '\n';
  else
    std::cout << "loaded bit-file: unknown\n";
  return kExitOk;
}

}  // namespace

int RunConverterCommand(CommandLine& line) {
  const bool json = line.TakeFlag("--json");
  if (const auto flag = line.UnknownFlag()) {
    PrintError("converter: unknown option " + std::string(*flag));
    return kExitUsage;
  }
  const std::vector<std::string_view>& args = line.Positional();
  if (args.size() > 1) {
    PrintError("converter: takes one mode number at most");
    return kExitUsage;
  }
  // With no positional the command only reports. A given mode is checked against
  // kConverterModeCount before the board is opened, so a bad number never reaches it.
  std::optional<std::uint32_t> mode;
  if (!args.empty()) {
    mode = ParseNumber(args[0]);
    if (!mode || *mode >= kConverterModeCount) {
      PrintError("converter: modes are 0 to " + std::to_string(kConverterModeCount - 1));
      return kExitUsage;
    }
  }
  // MayChangeBoard is asked only when a mode is to be set, and before the board is opened.
  if (mode && !MayChangeBoard(line.BoardPosition(), "converter")) return kExitFailure;
  std::optional<OpenedBoard> board = OpenBoardAtPosition(line.BoardPosition());
  if (!board) return kExitFailure;
  if (mode && !board->card->SetConverterMode(*mode)) {
    PrintError("converter: the board cannot run mode " + std::to_string(*mode));
    return kExitFailure;
  }
  // After a set, the report reads the mode back from the board rather than echoing the request.
  return PrintConverter(*board->card, json);
}

}  // namespace orvik::cli
