// orvik-card: look at and poke the boards of this computer from the command line.
// One file per command; this table is the only place that lists them.
#include <algorithm>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "board_drivers.h"
#include "cli.h"
#include "win/devices.h"

namespace orvik::cli {

// Each command answers an exit code; kExitUsage makes main print the command's usage.
int RunScanCommand(CommandLine& line);
int RunRegsCommand(CommandLine& line);
int RunFormatCommand(CommandLine& line);
int RunTimingCommand(CommandLine& line);
int RunFbfCommand(CommandLine& line);
int RunConverterCommand(CommandLine& line);
int RunSettingsCommand(CommandLine& line);
int RunLutCommand(CommandLine& line);
int RunPatternCommand(CommandLine& line);
int RunSetCommand(CommandLine& line);
int RunWriteCommand(CommandLine& line);
int RunCaptureCommand(CommandLine& line);
int RunStatusCommand(CommandLine& line);
int RunMonitorCommand(CommandLine& line);

namespace {

struct Command {
  std::string_view name;
  std::string_view usage;  // one line per form, each behind "orvik-card "
  std::string_view summary;
  int (*run)(CommandLine&);
  // Changes a board: takes --force, and refuses a board that another process drives without it.
  bool changesBoard = false;
};

constexpr Command kCommands[] = {
    {"scan", "scan [--json]", "list the boards: position, type, number, ID, name, slot, options",
     RunScanCommand},
    {"regs",
     "regs read REG [MASK SHIFT] [--board N]\n"
     "regs write REG VALUE [MASK SHIFT] [--force] [--board N]\n"
     "regs dump [FIRST COUNT] [--board N]",
     "read, write or list registers (numbers in decimal or 0x-hex); a write is read back",
     RunRegsCommand, true},
    {"format", "format [NUMBER [--keep-timing] [--force]] [--json] [--board N]",
     "show the video format and the register fields that make it, or set a format",
     RunFormatCommand, true},
    {"timing", "timing [H V [--force]] [--board N]",
     "show the output timing limits and offsets, or set the offsets", RunTimingCommand, true},
    {"fbf", "fbf [CHANNEL [FORMAT [--force]]] [--board N]",
     "show or set a channel's frame-buffer format (channels 1, 2, 9, 10)", RunFbfCommand, true},
    {"converter", "converter [MODE [--force]] [--board N]",
     "show or set the converter mode, with the loaded bit-file", RunConverterCommand, true},
    {"settings", "settings [--json] [--board N]",
     "list the board's choices (formats, outputs, inputs, options) with their defaults",
     RunSettingsCommand},
    {"lut", "lut FILE [--approximate]",
     "read a LUT file (.lut, or any format OpenColorIO reads: .cube, .spi1d, .csp, ...) and show "
     "its format, size, domain and the packed hardware image; --approximate takes a 3D LUT or a "
     "transform that mixes channels along the grey axis",
     RunLutCommand},
    {"pattern", "pattern [INDEX [--format F] [--force]] [--board N]",
     "list the test patterns, or draw one on channel 1's output in frame-buffer format F "
     "(0, 1, 2 or 4; default 0)",
     RunPatternCommand, true},
    {"set",
     "set NAME INDEX [NAME INDEX...] [--json] [--force] [--board N]\n"
     "set lut on|off [--json] [--force] [--board N]",
     "apply the default settings, then the choices (format, secondary, convert, sdi1, sdi2, "
     "analog, reference, limit, rgb, lut) in the order the board takes them, and show the "
     "choices that result",
     RunSetCommand, true},
    {"write", "write FILE [--format F] [--force] [--board N]",
     "apply the default settings and send a raw frame file to the output in frame-buffer format F "
     "(0 to 23; default 0)",
     RunWriteCommand, true},
    {"capture", "capture OUT.png [--raw OUT.bin] [--board N]",
     "write what a monitor on channel 1's output shows (frame-buffer formats 0, 1, 2 and 4) as "
     "an 8-bit RGB PNG, and with --raw the frame as stored; reads only, so a board that another "
     "process drives goes on undisturbed",
     RunCaptureCommand},
    {"status", "status [--json] [--watch [SECONDS] [--count=N]]",
     "every board: who holds its card, control and audio locks, its format, frame-buffer format, "
     "output frame, LUT and routing, and the frame statistics of the plug-in that drives it; "
     "--watch redraws every SECONDS (default 1) with the rates since the last redraw, --count=N "
     "stops after N redraws; takes no lock and changes nothing",
     RunStatusCommand},
    {"monitor",
     "monitor [--board N|--all] [--scopes] [--safe-areas] [--screenshot FILE.png] [--after N]",
     "a live window of what channel 1 puts out (formats 0, 1, 2 and 4), refreshed at the board's "
     "frame rate, with an overlay (format, output frame, the plug-in's frame statistics) and on "
     "demand a luma waveform and Cb/Cr vectorscope (--scopes, key s) and safe areas "
     "(--safe-areas, key a); f freezes, q quits; --all shows every board; --after N closes after "
     "N refreshes of every board, --screenshot saves the 1280x720 window first (without a "
     "display it renders offscreen); reads only",
     RunMonitorCommand},
};

void PrintUsageLines(std::ostream& out, std::string_view usage) {
  std::size_t start = 0;
  while (start <= usage.size()) {
    const std::size_t end = std::min(usage.find('\n', start), usage.size());
    out << "  orvik-card " << usage.substr(start, end - start) << '\n';
    start = end + 1;
  }
}

void PrintHelp(std::ostream& out) {
  out << "orvik-card: the boards of this computer, from the command line.\n\nCommands:\n";
  for (const Command& command : kCommands) {
    out << "\n" << command.name << ": " << command.summary << '\n';
    PrintUsageLines(out, command.usage);
  }
  out << "\n--board N picks the board at position N of 'orvik-card scan' (default 0).\n"
         "A command that changes a board refuses, with exit 1, a board that another process\n"
         "drives (holds its card lock, or plays frames into it); --force changes it anyway.\n"
         "--host HOST[:PORT] works on the boards that the nub of another computer serves\n"
         "(scan, regs, format and pattern; port 7474 unless given).\n"
         "Exit codes: 0 done, 1 a board operation failed, 2 bad arguments.\n";
}

}  // namespace
}  // namespace orvik::cli

// The commands that reach a board of another computer through its nub (--host).
namespace {
bool ServesRemoteBoards(std::string_view name) {
  constexpr std::string_view kRemoteCommands[] = {"scan", "regs", "format", "pattern"};
  return std::find(std::begin(kRemoteCommands), std::end(kRemoteCommands), name) !=
         std::end(kRemoteCommands);
}

// `--host` is global: given before the command name it is moved behind it, where the command's
// own arguments are parsed.
void MoveLeadingHostBehindCommand(std::vector<std::string_view>& args) {
  std::size_t taken = 0;
  if (!args.empty() && args[0].starts_with("--host=")) {
    taken = 1;
  } else if (args.size() >= 2 && args[0] == "--host") {
    taken = 2;
  }
  if (taken == 0) return;
  std::rotate(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(taken),
              args.begin() + static_cast<std::ptrdiff_t>(taken) + (args.size() > taken ? 1 : 0));
}
}  // namespace

int main(int argc, char** argv) {
  using namespace orvik::cli;
  std::vector<std::string_view> args(argv + 1, argv + argc);
  MoveLeadingHostBehindCommand(args);
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h" || args[0] == "help")) {
    PrintHelp(std::cout);
    return kExitOk;
  }
  if (args.empty()) {
    PrintHelp(std::cerr);
    return kExitUsage;
  }
  for (const Command& command : kCommands) {
    if (command.name != args[0]) continue;
    std::string error;
    std::optional<CommandLine> line = CommandLine::Parse(std::span(args).subspan(1), error);
    int result = kExitUsage;
    if (!line) {
      PrintError(error);
    } else if (!line->Host().empty() && !ServesRemoteBoards(command.name)) {
      PrintError("'" + std::string(command.name) + "' works on this computer's boards only (no --host)");
    } else if (line->TakeFlag("--help")) {
      PrintUsageLines(std::cout, command.usage);
      return kExitOk;
    } else if (const auto problem = orvik::win::DeviceSetupProblem(); problem && line->Host().empty()) {
      PrintError(*problem);
      return kExitFailure;
    } else if (const std::optional<std::string> unreachable =
                   line->Host().empty() ? std::nullopt : NubServerUnreachable(line->Host())) {
      PrintError(*unreachable);
      return kExitFailure;
    } else {
      if (command.changesBoard) SetForcedChange(line->TakeFlag("--force"));
      result = command.run(*line);
    }
    if (result == kExitUsage) {
      std::cerr << "usage:\n";
      PrintUsageLines(std::cerr, command.usage);
    }
    return result;
  }
  PrintError("unknown command '" + std::string(args[0]) + "'");
  PrintHelp(std::cerr);
  return kExitUsage;
}
