// `scan`: every board the card stack can see, in the order the output engine numbers them.
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>

#include "card/vexo_board_scanner.h"
#include "cli.h"

namespace orvik::cli {
namespace {

std::string_view ModelName(const BoardInfo& info) {
  std::string_view name = BoardNameForID(info.boardID);
  while (name.ends_with(' ')) name.remove_suffix(1);
  return name;
}

std::string JsonString(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[7];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      quoted += escaped;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

const char* JsonBool(unsigned value) { return value != 0 ? "true" : "false"; }
const char* YesNo(unsigned value) { return value != 0 ? "yes" : "no"; }

void PrintJson(const std::vector<BoardInfo>& boards) {
  std::cout << "[";
  for (std::size_t i = 0; i < boards.size(); ++i) {
    const BoardInfo& b = boards[i];
    std::cout << (i == 0 ? "\n" : ",\n") << "  {\"type\": " << b.boardType
              << ", \"number\": " << b.boardNumber << ", \"id\": " << JsonString(HexWord(b.boardID))
              << ", \"name\": " << JsonString(ModelName(b)) << ", \"slot\": " << b.slotNumber
              << ", \"analog\": " << JsonBool(b.hasAnalogOutput)
              << ", \"converter1\": " << JsonBool(b.hasConverter1)
              << ", \"converter2\": " << JsonBool(b.hasConverter2)
              << ", \"lut\": " << JsonBool(b.hasLUT) << "}";
  }
  std::cout << (boards.empty() ? "]\n" : "\n]\n");
}

void PrintTable(const std::vector<BoardInfo>& boards) {
  std::ostringstream out;
  out << std::left << std::setw(5) << "POS" << std::setw(6) << "TYPE" << std::setw(8) << "NUMBER"
      << std::setw(12) << "ID" << std::setw(17) << "NAME" << std::setw(6) << "SLOT" << std::setw(8)
      << "ANALOG" << std::setw(12) << "CONVERTER1" << std::setw(12) << "CONVERTER2"
      << "LUT\n";
  for (std::size_t i = 0; i < boards.size(); ++i) {
    const BoardInfo& b = boards[i];
    out << std::setw(5) << i << std::setw(6) << b.boardType << std::setw(8) << b.boardNumber
        << std::setw(12) << HexWord(b.boardID) << std::setw(17) << ModelName(b) << std::setw(6)
        << b.slotNumber << std::setw(8) << YesNo(b.hasAnalogOutput) << std::setw(12)
        << YesNo(b.hasConverter1) << std::setw(12) << YesNo(b.hasConverter2) << YesNo(b.hasLUT)
        << '\n';
  }
  if (boards.empty()) out << "(no boards found)\n";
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
  if (json) {
    PrintJson(boards);
  } else {
    PrintTable(boards);
  }
  return kExitOk;
}

}  // namespace orvik::cli
