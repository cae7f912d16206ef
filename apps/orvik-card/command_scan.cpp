// `scan`: every board the card stack can see, in the order the output engine numbers them.
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "card/vexo_board_scanner.h"
#include "cli.h"

namespace orvik::cli {
namespace {

// The name BoardNameForID gives may end in spaces; they are trimmed so they show up neither in the
// table column nor in the JSON.
std::string_view ModelName(const BoardInfo& info) {
  std::string_view name = BoardNameForID(info.boardID);
  while (name.ends_with(' ')) name.remove_suffix(1);
  return name;
}

// The board flags are unsigned, and any nonzero value counts as yes.
const char* YesNo(unsigned value) { return value != 0 ? "yes" : "no"; }

void PrintJson(const std::vector<BoardInfo>& boards) {
  nlohmann::json list = nlohmann::json::array();
  for (const BoardInfo& b : boards) {
    list.push_back({{"type", b.boardType},
                    {"number", b.boardNumber},
                    {"id", HexWord(b.boardID)},
                    {"name", ModelName(b)},
                    {"slot", b.slotNumber},
                    {"analog", b.hasAnalogOutput != 0},
                    {"converter1", b.hasConverter1 != 0},
                    {"converter2", b.hasConverter2 != 0},
                    {"lut", b.hasLUT != 0}});
  }
  std::cout << JsonDump(list) << '\n';
}

// setw pads each column but never cuts it, so a name of 17 or more characters runs into the SLOT
// column.
void PrintTable(const std::vector<BoardInfo>& boards) {
  std::ostringstream out;
  out << std::left << std::setw(5) << "POS" << std::setw(6) << "TYPE" << std::setw(8) << "NUMBER"
      << std::setw(12) << "ID" << std::setw(17) << "NAME" << std::setw(6) << "SLOT" << std::setw(8)
      << "ANALOG" << std::setw(12) << "CONVERTER1" << std::setw(12) << "CONVERTER2"
      << "LUT\n";
  // POS is the index in ScanBoards' list, the scan order.
  for (std::size_t i = 0; i < boards.size(); ++i) {
    const BoardInfo& b = boards[i];
    out << std::setw(5) << i << std::setw(6) << b.boardType << std::setw(8) << b.boardNumber
        << std::setw(12) << HexWord(b.boardID) << std::setw(17) << ModelName(b) << std::setw(6)
        << b.slotNumber << std::setw(8) << YesNo(b.hasAnalogOutput) << std::setw(12)
        << YesNo(b.hasConverter1) << std::setw(12) << YesNo(b.hasConverter2) << YesNo(b.hasLUT)
        << '\n';
  }
  // With no boards, the header is still printed, followed by this line.
  if (boards.empty()) out << "(no boards found)\n";
  // The table is built in its own stream, so the left alignment and widths never stay set on
  // std::cout.
  std::cout << out.str();
}

}  // namespace

int RunScanCommand(CommandLine& line) {
  const bool json = line.TakeFlag("--json");
  if (const auto flag = line.UnknownFlag()) {
    PrintError("scan: unknown option " + std::string(*flag));
    return kExitUsage;
  }
  if (!line.Positional().empty()) {
    PrintError("scan takes no arguments");
    return kExitUsage;
  }
  const std::vector<BoardInfo> boards = ScanBoards(line.Host());
  // ScanProblem is asked after the scan. A problem fails the whole command even when some boards
  // were found, and it reports how many.
  if (const std::optional<std::string> problem = ScanProblem()) {
    PrintError(*problem + " (" + std::to_string(boards.size()) + " boards found before it)");
    return kExitFailure;
  }
  if (json) {
    PrintJson(boards);
  } else {
    PrintTable(boards);
  }
  return kExitOk;
}

}  // namespace orvik::cli
