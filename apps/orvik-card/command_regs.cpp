// `regs`: read, write and dump card registers (and the driver-held ones from 10000 up).
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "board_drivers.h"
#include "cardmodel/capabilities.h"
#include "cli.h"

namespace orvik::cli {
namespace {

// How many registers a dump shows when the board's ID does not say how many it has.
constexpr std::uint32_t kDefaultDumpCount = 64;

// Every positional argument as a number; empty (reason printed) at the first that is not one.
std::optional<std::vector<std::uint32_t>> Numbers(std::span<const std::string_view> texts) {
  std::vector<std::uint32_t> numbers;
  for (std::string_view text : texts) {
    const std::optional<std::uint32_t> number = ParseNumber(text);
    if (!number) {
      PrintError("regs: '" + std::string(text) + "' is not a number");
      return std::nullopt;
    }
    numbers.push_back(*number);
  }
  return numbers;
}

// Each entry gives the value twice, as a number and as HexWord text; read, write and dump all
// build their JSON from it.
nlohmann::json RegisterJson(std::uint32_t reg, std::uint32_t value) {
  return {{"register", reg}, {"value", value}, {"hex", HexWord(value)}};
}

std::string Describe(std::uint32_t reg, std::uint32_t value) {
  return "register " + std::to_string(reg) + ": " + HexWord(value) + " (" + std::to_string(value) +
         ")";
}

// n holds 1 or 3 numbers, as RunRegsCommand checks: the register, or the register, a mask and a
// shift. With only the register, mask 0xFFFFFFFF and shift 0 are passed, so ReadRegister is asked
// for the whole word.
int Read(CVexoCard& card, std::span<const std::uint32_t> n, bool json) {
  const std::uint32_t mask = n.size() == 3 ? n[1] : 0xFFFFFFFF;
  const std::uint32_t shift = n.size() == 3 ? n[2] : 0;
  std::uint32_t value = 0;
  if (!card.ReadRegister(n[0], value, mask, shift)) {
    PrintError("cannot read register " + std::to_string(n[0]));
    return kExitFailure;
  }
  if (json) {
    nlohmann::json answer = RegisterJson(n[0], value);
    answer["mask"] = mask;
    answer["shift"] = shift;
    std::cout << JsonDump(answer) << '\n';
  } else {
    std::cout << Describe(n[0], value) << '\n';
  }
  return kExitOk;
}

// n holds 2 or 4 numbers: the register and the value, then optionally a mask and a shift. With
// only two, the whole word is written with mask 0xFFFFFFFF and shift 0.
int Write(CVexoCard& card, std::span<const std::uint32_t> n, bool json) {
  const std::uint32_t mask = n.size() == 4 ? n[2] : 0xFFFFFFFF;
  const std::uint32_t shift = n.size() == 4 ? n[3] : 0;
  if (!card.WriteRegister(n[0], n[1], mask, shift)) {
    PrintError("cannot write register " + std::to_string(n[0]));
    return kExitFailure;
  }
  // What the masked bits read back as is what the board took: a read-only register, or one the
  // card or driver sets itself, keeps its own value whatever was written.
  const std::uint32_t asked =
      static_cast<std::uint32_t>(((std::uint64_t{n[1]} << shift) & mask) >> shift);
  // `asked` is the written value cut down by the same mask and shift used for the read back. For
  // example, value 0x1F with shift 4 and mask 0xF0 gives 0x1F0 & 0xF0 = 0xF0, then >> 4 = 0xF.
  // Bits that fall outside the mask therefore never count as a mismatch.
  std::uint32_t kept = 0;
  if (!card.ReadRegister(n[0], kept, mask, shift)) {
    PrintError("wrote register " + std::to_string(n[0]) + " but cannot read it back");
    return kExitFailure;
  }
  if (kept != asked) {
    PrintError("register " + std::to_string(n[0]) + " kept " + HexWord(kept) + " instead of " +
               HexWord(asked) + " (mask " + HexWord(mask) + ", shift " + std::to_string(shift) +
               "): the board does not take that value there (a read-only field?)");
    return kExitFailure;
  }
  if (json) {
    // The JSON reports `asked`, the value the board holds now, not the number as typed.
    nlohmann::json answer = RegisterJson(n[0], asked);
    answer["mask"] = mask;
    answer["shift"] = shift;
    answer["readBack"] = true;
    std::cout << JsonDump(answer) << '\n';
    return kExitOk;
  }
  std::cout << "register " << n[0] << " <- " << HexWord(asked) << " (mask " << HexWord(mask)
            << ", shift " << shift << "), read back\n";
  return kExitOk;
}

// n is empty or holds a first register and a count. An explicit count of 0 dumps nothing, because
// the 64 fallback applies only when no numbers were given.
int Dump(CVexoCard& card, std::uint32_t boardID, std::span<const std::uint32_t> n, bool json) {
  const std::uint32_t first = n.empty() ? 0 : n[0];
  std::uint32_t count = n.empty() ? BoardRegisterCount(boardID) : n[1];
  if (n.empty() && count == 0) count = kDefaultDumpCount;
  nlohmann::json registers = nlohmann::json::array();
  // The end of the loop is computed in 64 bits, so a first register near the top of the 32-bit
  // range does not make first + count wrap to a small number.
  for (std::uint64_t reg = first; reg < std::uint64_t{first} + count; ++reg) {
    const auto number = static_cast<std::uint32_t>(reg);
    std::uint32_t value = 0;
    // A register the board does not have ends the dump: the rest would fail the same way.
    if (!card.ReadRegister(number, value, 0xFFFFFFFF, 0)) {
      PrintError("cannot read register " + std::to_string(number));
      return kExitFailure;
    }
    if (json) {
      registers.push_back(RegisterJson(number, value));
    } else {
      std::cout << Describe(number, value) << '\n';
    }
  }
  // In JSON mode the array is printed only after every read has succeeded, so a failed read prints
  // nothing on stdout. Text mode has already printed the registers read before it.
  if (json) std::cout << JsonDump(registers) << '\n';
  return kExitOk;
}

}  // namespace

int RunRegsCommand(CommandLine& line) {
  const bool json = line.TakeFlag("--json");
  if (const auto flag = line.UnknownFlag()) {
    PrintError("regs: unknown option " + std::string(*flag));
    return kExitUsage;
  }
  const std::vector<std::string_view>& args = line.Positional();
  if (args.empty()) {
    PrintError("regs needs read, write or dump");
    return kExitUsage;
  }
  const std::string_view action = args[0];
  // subspan(1) skips the action word. The numbers are parsed before the action is checked, so a
  // non-number is reported even when the action is unknown.
  const std::optional<std::vector<std::uint32_t>> numbers = Numbers(std::span(args).subspan(1));
  if (!numbers) return kExitUsage;
  const std::size_t count = numbers->size();
  // read takes 1 or 3 numbers, write takes 2 or 4, and dump takes 0 or 2; any other count, or any
  // other action, is a usage error.
  const bool fits = (action == "read" && (count == 1 || count == 3)) ||
                    (action == "write" && (count == 2 || count == 4)) ||
                    (action == "dump" && (count == 0 || count == 2));
  if (!fits) {
    PrintError("regs: wrong arguments for '" + std::string(action) + "'");
    return kExitUsage;
  }
  // Only a write to a local board goes through MayChangeBoard. Reads, dumps and writes to a remote
  // host go straight to opening the board.
  const bool changes = action == "write" && line.Host().empty();
  if (changes && !MayChangeBoard(line.BoardPosition(), "regs write")) return kExitFailure;
  std::optional<OpenedBoard> board = OpenBoardAtPosition(line.BoardPosition(), line.Host());
  if (!board) return kExitFailure;
  if (action == "read") return Read(*board->card, *numbers, json);
  if (action == "write") return Write(*board->card, *numbers, json);
  return Dump(*board->card, board->info.boardID, *numbers, json);
}

}  // namespace orvik::cli
