// orvik-card: look at and poke the boards of this computer from the command line.
// One file per command; this table is the only place that lists them.
#include <algorithm>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "board_drivers.h"
#include "cli.h"
#include "devices/devices.h"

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
int RunStreamCommand(CommandLine& line);

namespace {

// An option of one command besides the global ones. It reaches the command as "--name" or
// "--name=VALUE" among the command line's flags.
enum class OptionValue {
  None,      // a switch
  Required,  // --name VALUE or --name=VALUE
  Optional,  // --name, --name VALUE or --name=VALUE
};
// One option that a single command accepts. Its `value` kind decides how main registers it with
// CLI11: a bare flag, or an option that takes at most one value. Main forwards it to the command
// as "--name" or "--name=VALUE".
struct CommandOption {
  // Used verbatim both as the CLI11 option name and as the text of the flag that main forwards, so
  // it must keep its leading dashes.
  std::string_view name;  // with its dashes
  OptionValue value;
  // Shown after the name in help, bare for Required and in brackets for Optional; switches leave
  // it empty.
  std::string_view valueName;
  std::string_view help;
};

// Which of the global options mean something to a command; any other is refused.
enum GlobalOption : unsigned {
  kBoardOption = 1U << 0,  // --board N: works on one board
  kHostOption = 1U << 1,   // --host HOST[:PORT]: reaches the boards of another computer's nub
  kJsonOption = 1U << 2,   // --json: prints its result as JSON
  kForceOption = 1U << 3,  // --force: changes a board another process may drive
};

// One row of the command table. Main registers each row as a CLI11 subcommand, and the help text
// is built from its strings alone.
struct Command {
  std::string_view name;
  std::string_view usage;  // one line per form, each behind "orvik-card "
  std::string_view summary;
  // Returns the process exit code; when it returns kExitUsage, main prints this row's usage lines
  // to the error stream.
  int (*run)(CommandLine&);
  // Changes a board: takes --force, and refuses a board that another process drives without it.
  bool changesBoard = false;
  // Points into one of the static option arrays below. The position of an option in that array is
  // the index main uses for ParsedCommand::optionValues and ParsedCommand::options.
  std::span<const CommandOption> options = {};
  // Rows that pass their own mask replace this default entirely, so a mask without kBoardOption
  // makes --board a usage error for that command.
  unsigned globals = kBoardOption | kJsonOption;
  std::string_view examples = {};  // one per line, each behind "orvik-card "
};

// Arrays with static storage duration, so the spans stored in kCommands stay valid for the whole
// run.
constexpr CommandOption kFormatOptions[] = {
    {"--code", OptionValue::Required, "N",
     "set the register format code N (1 to 91; the bare N is the same); not the catalogue index "
     "of 'set format'"},
    {"--keep-timing", OptionValue::None, "", "keep the output timing offsets when setting"},
};
constexpr CommandOption kLutOptions[] = {
    {"--approximate", OptionValue::None, "",
     "take a 3D LUT or a transform that mixes channels along the grey axis"},
};
constexpr CommandOption kPatternOptions[] = {
    {"--format", OptionValue::Required, "F", "frame-buffer format 0, 1, 2 or 4 (default 0)"},
};
constexpr CommandOption kWriteOptions[] = {
    {"--format", OptionValue::Required, "F", "frame-buffer format 0 to 23 (default 0)"},
    {"--partial", OptionValue::None, "",
     "write a file shorter than a frame; the rest of the frame keeps its old content"},
};
constexpr CommandOption kCaptureOptions[] = {
    {"--output", OptionValue::Required, "CONNECTOR",
     "sdi1 (default), sdi2, hdmi, analog: what the connector carries; framestore: channel 1's "
     "frame as stored"},
    {"--raw", OptionValue::Required, "OUT.bin",
     "also write the connector's code values as 16-bit words, plane by plane (the frame as stored "
     "with --output framestore)"},
};
// --watch may come bare; main then forwards "--watch" without a value and the command applies its
// own default.
constexpr CommandOption kStatusOptions[] = {
    {"--watch", OptionValue::Optional, "SECONDS", "redraw every SECONDS (default 1)"},
    {"--count", OptionValue::Required, "N", "with --watch: stop after N redraws"},
};
constexpr CommandOption kMonitorOptions[] = {
    {"--output", OptionValue::Required, "CONNECTOR",
     "sdi1 (default), sdi2, hdmi, analog: the connector's code values, scopes included; "
     "framestore: channel 1's frame as stored"},
    {"--all", OptionValue::None, "", "every board of the rig in a grid"},
    {"--scopes", OptionValue::None, "", "luma waveform and Cb/Cr vectorscope (key s)"},
    {"--safe-areas", OptionValue::None, "", "action and title safe markers (key a)"},
    {"--screenshot", OptionValue::Required, "FILE.png", "save the window as PNG, then close"},
    {"--after", OptionValue::Required, "N", "close after N refreshes of every board"},
};
constexpr CommandOption kStreamOptions[] = {
    {"--to", OptionValue::Required, "ADDR[:PORT]",
     "where the packets go: an IPv4 address, unicast or multicast (port 5004 unless given; with "
     "--all board N goes to PORT + 2N)"},
    {"--output", OptionValue::Required, "CONNECTOR", "sdi1 (default), sdi2, hdmi or analog"},
    {"--all", OptionValue::None, "", "every board of the rig, each to its own port and SDP"},
    {"--sdp", OptionValue::Required, "FILE",
     "write the SDP there, anew when the format changes (with --all FILE-boardN); default: "
     "printed"},
    {"--frames", OptionValue::Required, "N", "stop after N frames a board (default: until Ctrl-C)"},
    {"--mtu", OptionValue::Required, "N",
     "largest packet, IP and UDP headers included (default "
     "1500)"},
    {"--payload-type", OptionValue::Required, "N", "RTP payload type, 96 to 127 (default 96)"},
    {"--ttl", OptionValue::Required, "N", "hops the packets may take (multicast default 1)"},
    {"--interface", OptionValue::Required, "IF", "send by this network interface"},
};

// For commands that change a board on this computer only, so --host is refused for them.
constexpr unsigned kLocalBoardChange = kBoardOption | kJsonOption | kForceOption;
// Adds --host for the commands that can also reach another computer's boards through its nub.
constexpr unsigned kRemoteBoardChange = kLocalBoardChange | kHostOption;

// Fields are positional: name, usage, summary, run, changesBoard, options, globals, examples. This
// order is both the order of the help listing and the index order of main's `parsed` vector.
constexpr Command kCommands[] = {
    {"scan",
     "scan",
     "list the boards: position, type, number, ID, name, slot, options",
     RunScanCommand,
     false,
     {},
     kJsonOption | kHostOption,
     "scan --json\n--host studio2 scan"},
    {"regs",
     "regs read REG [MASK SHIFT]\n"
     "regs write REG VALUE [MASK SHIFT]\n"
     "regs dump [FIRST COUNT]",
     "read, write or list registers (numbers in decimal or 0x-hex); a write is read back",
     RunRegsCommand,
     true,
     {},
     kRemoteBoardChange,
     "regs read 0x0E --board 1\nregs write 14 0x5A 0xFF00 8\nregs dump 0 16 --json"},
    {"format", "format [--code N [--keep-timing]]\nformat [N [--keep-timing]]",
     "show the output video format by register format code, catalogue text and the register "
     "fields that make it, or set a format by its register format code (N alone is the same "
     "code; 'set format' takes the catalogue's index, text or short form)",
     RunFormatCommand, true, kFormatOptions, kRemoteBoardChange,
     "format --json\nformat --code 10 --board 1"},
    {"timing",
     "timing [H V]",
     "show the output timing limits and offsets, or set the offsets",
     RunTimingCommand,
     true,
     {},
     kLocalBoardChange,
     "timing\ntiming 0 5 --json"},
    {"fbf",
     "fbf [CHANNEL [FORMAT]]",
     "show or set a channel's frame-buffer format (channels 1, 2, 9, 10)",
     RunFbfCommand,
     true,
     {},
     kLocalBoardChange,
     "fbf 1\nfbf 1 4 --board 0"},
    {"converter",
     "converter [MODE]",
     "show or set the converter mode, with the loaded bit-file",
     RunConverterCommand,
     true,
     {},
     kLocalBoardChange,
     "converter --json\nconverter 1"},
    {"settings",
     "settings",
     "list the board's choices (formats, outputs, inputs, options) with their defaults",
     RunSettingsCommand,
     false,
     {},
     kBoardOption | kJsonOption,
     "settings --board 1 --json"},
    {"lut", "lut FILE [--approximate]",
     "read a LUT file (.lut, or any format OpenColorIO reads: .cube, .spi1d, .csp, ...) and show "
     "its format, size, domain and the packed hardware image; --approximate takes a 3D LUT or a "
     "transform that mixes channels along the grey axis",
     RunLutCommand, false, kLutOptions, kJsonOption, "lut grade.cube\nlut film.csp --json"},
    {"pattern", "pattern [INDEX [--format F]]",
     "list the test patterns, or draw one on channel 1's output in frame-buffer format F "
     "(0, 1, 2 or 4; default 0)",
     RunPatternCommand, true, kPatternOptions, kRemoteBoardChange,
     "pattern\npattern 3 --format 2 --board 1"},
    {"set",
     "set KEY VALUE [KEY VALUE...]\n"
     "set primary-format INDEX|TEXT|SHORT [KEY VALUE...]\n"
     "set lut on|off",
     "change only the named settings of the board, starting from the settings it runs with now, "
     "in the order the board takes them, and show the choices that result. The keys and values "
     "are those of `orvik-host prefs set`: primary-format (format), secondary-format (secondary), "
     "convert-mode (convert), rgb-range (rgb), sdi1-output (sdi1), sdi2-output or hdmi-output "
     "(sdi2), analog-output (analog), reference, video-limit (limit), lut FILE|none, lut-enable "
     "on|off (lut on|off too); a value is a choice's index (see 'settings'), its text or, for a "
     "format, a short "
     "form such as 1080p25. A key or value the board does not offer exits 2. The change is on "
     "the board only, until the plug-in's next frame",
     RunSetCommand,
     true,
     {},
     kLocalBoardChange,
     "set primary-format 1080p25 sdi1-output 1\nset format \"1920x1080 @ 29.97i\" --json\n"
     "set lut grade.lut lut-enable on"},
    {"write", "write FILE [--format F] [--partial]",
     "send a raw frame file to the output in frame-buffer format F (0 to 23; default 0) with the "
     "settings the board runs with now; a file shorter than a frame is refused without --partial",
     RunWriteCommand, true, kWriteOptions, kLocalBoardChange,
     "write frame.bin --format 1\nwrite start.bin --partial --json"},
    {"capture", "capture OUT.png [--output CONNECTOR] [--raw OUT.bin]",
     "write what a monitor on a connector shows (default SDI1: the board's routing followed "
     "through the LUT, colour-space stages, dual link, key and mixer; framestore: channel 1's "
     "frame decoded, frame-buffer formats 0, 1, 2 and 4) as an 8-bit RGB PNG, and with --raw its "
     "code values; reads only, so a board that another process drives goes on undisturbed",
     RunCaptureCommand, false, kCaptureOptions, kBoardOption | kJsonOption,
     "capture out.png --raw out.bin --board 1\ncapture key.png --output sdi2 --json"},
    {"status", "status [--watch [SECONDS] [--count N]]",
     "every board: who holds its card, control and audio locks, its format, frame-buffer format, "
     "output frame, LUT and routing, and the frame statistics of the plug-in that drives it; "
     "--watch redraws every SECONDS (default 1) with the rates since the last redraw, --count N "
     "stops after N redraws; takes no lock and changes nothing",
     RunStatusCommand, false, kStatusOptions, kJsonOption,
     "status --json\nstatus --watch 2 --count 5"},
    {"monitor",
     "monitor [--output CONNECTOR] [--all] [--scopes] [--safe-areas] [--screenshot FILE.png] "
     "[--after N]",
     "a live window of what a connector carries (default SDI1; framestore: channel 1's frame, "
     "formats 0, 1, 2 and 4), refreshed at the board's "
     "frame rate, with an overlay (format, output frame, the plug-in's frame statistics) and on "
     "demand a luma waveform and Cb/Cr vectorscope (--scopes, key s) and safe areas "
     "(--safe-areas, key a); f freezes, q quits; --all shows every board; --after N closes after "
     "N refreshes of every board, --screenshot saves the 1280x720 window first (without a "
     "display it renders offscreen); reads only",
     RunMonitorCommand, false, kMonitorOptions, kBoardOption,
     "monitor --scopes --safe-areas\nmonitor --all --screenshot rig.png"},
    {"stream",
     "stream --to ADDR[:PORT] [--output CONNECTOR] [--all] [--sdp FILE] [--frames N] [--mtu N] "
     "[--payload-type N] [--ttl N] [--interface IF]",
     "send what a connector carries (default SDI1) as an SMPTE ST 2110-20 (RFC 4175) RTP stream "
     "with its SDP, a frame at each of the board's frame intervals, paced over the interval, its "
     "10-bit code values unchanged (4:2:2, or 4:4:4 for dual link); a connector without a signal "
     "sends nothing and says so; progress on the error stream, a summary at the end; reads only",
     RunStreamCommand, false, kStreamOptions, kBoardOption | kJsonOption,
     "stream --to 127.0.0.1:5004 --sdp board0.sdp\nstream --all --to 239.10.0.1 --ttl 4 --sdp "
     "rig.sdp"},
};

constexpr std::string_view kToolName = "orvik-card";

// Each line of `lines` behind the tool's name, with `suffix` (the global options) after it.
void PrintLines(std::ostream& out, std::string_view lines, std::string_view indent,
                std::string_view suffix = {}) {
  // Splits on '\n' and prints each piece as a separate line. With `start <= size`, an empty string
  // still prints one line (just the tool name), and a trailing newline would add an empty line.
  // Example: "a\nb" prints "a" (start becomes 2), then "b" (start becomes 4 > 3, so the loop
  // stops).
  std::size_t start = 0;
  while (start <= lines.size()) {
    // When there is no further newline, find returns npos; min clamps it to size so the last piece
    // runs to the end of the string.
    const std::size_t end = std::min(lines.find('\n', start), lines.size());
    out << indent << kToolName << ' ' << lines.substr(start, end - start) << suffix << '\n';
    start = end + 1;
  }
}

// The global options a command takes, as its usage shows them.
std::string GlobalsText(unsigned globals) {
  // The options always appear in this fixed order (json, board, host, force), whatever order the
  // bits have. For example, kRemoteBoardChange gives " [--json] [--board N] [--host HOST[:PORT]]
  // [--force]".
  std::string text;
  if ((globals & kJsonOption) != 0) text += " [--json]";
  if ((globals & kBoardOption) != 0) text += " [--board N]";
  if ((globals & kHostOption) != 0) text += " [--host HOST[:PORT]]";
  if ((globals & kForceOption) != 0) text += " [--force]";
  return text;
}

// Shared by the help output and by every usage error, so both show the same lines.
void PrintUsageLines(std::ostream& out, const Command& command) {
  PrintLines(out, command.usage, "  ", GlobalsText(command.globals));
}

// Prints the summary, then the usage forms, then one line per command option, then any examples,
// indented under the command.
void PrintCommandHelp(std::ostream& out, const Command& command) {
  out << command.name << ": " << command.summary << '\n';
  PrintUsageLines(out, command);
  for (const CommandOption& option : command.options) {
    std::string name(option.name);
    // A Required option shows as "--code N" and an Optional one as "--watch [SECONDS]"; a switch
    // shows only its name.
    if (option.value == OptionValue::Required) name += " " + std::string(option.valueName);
    if (option.value == OptionValue::Optional) name += " [" + std::string(option.valueName) + "]";
    out << "    " << name << ": " << option.help << '\n';
  }
  // Rows that leave examples at its empty default get no examples heading.
  if (!command.examples.empty()) {
    out << "  examples:\n";
    PrintLines(out, command.examples, "    ");
  }
}

// Lists every row of kCommands in table order, followed by the global options and the exit codes.
void PrintHelp(std::ostream& out) {
  out << "orvik-card: the boards of this computer, from the command line.\n\n"
         "usage: orvik-card COMMAND [ARGUMENTS] [OPTIONS]\n"
         "       orvik-card COMMAND --help | --help | --version\n\nCommands:\n";
  for (const Command& command : kCommands) {
    out << '\n';
    PrintCommandHelp(out, command);
  }
  out << "\nOptions go anywhere on the line. A global option that means nothing to a command\n"
         "is refused (exit 2), as is any option a command does not list.\n"
         "Global options:\n"
         "  --board N          the board at position N of 'orvik-card scan' (default 0)\n"
         "  --host HOST[:PORT] the boards that the nub of another computer serves (scan, regs,\n"
         "                     format and pattern; port 7474 unless given)\n"
         "  --json             the result as JSON on standard output\n"
         "  --force            change a board that another process drives\n"
         "  --help, --version\n"
         "A command that changes a board refuses, with exit 1, a board that another process\n"
         "drives (holds its card lock, or plays frames into it); --force changes it anyway.\n"
         "Format numbers: 'format --code N' takes a register format code (10 is 1920x1080 @ "
         "25.00p);\n"
         "'set format' takes the board's catalogue (index, text or short form such as 1080p25).\n"
         "Exit codes: 0 done, 1 a board operation failed, 2 bad arguments.\n";
}

// What CLI11 parsed for one command's own options, kept until the command has run.
struct ParsedCommand {
  // Points at the matching row of kCommands; set once in main before parsing.
  const Command* command = nullptr;
  // Subcommand created by the main CLI11 app, which owns it; its parsed() tells which command the
  // line named.
  CLI::App* app = nullptr;
  std::vector<std::string> positionals;
  // Filled by CLI11 for options that take values; the entries for switches stay empty.
  std::vector<std::vector<std::string>> optionValues;  // per option of the row
  // Same index as optionValues; count() tells whether the option appeared on the line.
  std::vector<CLI::Option*> options;
};

}  // namespace
}  // namespace orvik::cli

int main(int argc, char** argv) {
  using namespace orvik::cli;
  CLI::App app{"orvik-card: the boards of this computer, from the command line.", "orvik-card"};
  // Help is printed from the command table (usage, options, examples) rather than CLI11's.
  app.set_help_flag();
  // Zero subcommands are allowed so that --help and --version work on their own; more than one is
  // a parse error.
  app.require_subcommand(0, 1);
  bool help = false;
  bool version = false;
  std::string board;
  std::string host;
  bool json = false;
  bool force = false;
  app.add_flag("-h,--help", help);
  app.add_flag("--version", version);
  // The pointers are kept so that count() can later tell whether each global option was given,
  // which the command's globals mask is checked against.
  CLI::Option* boardOption = app.add_option("--board", board);
  CLI::Option* hostOption = app.add_option("--host", host);
  CLI::Option* jsonOption = app.add_flag("--json", json);
  CLI::Option* forceOption = app.add_flag("--force", force);

  // Sized once and never resized afterwards, so the pointers that chosenCommand returns into it
  // stay valid.
  std::vector<ParsedCommand> parsed(std::size(kCommands));
  for (std::size_t i = 0; i < std::size(kCommands); ++i) {
    const Command& command = kCommands[i];
    ParsedCommand& p = parsed[i];
    p.command = &command;
    p.app = app.add_subcommand(std::string(command.name), std::string(command.summary));
    // Without its own help flag, --help after a command name falls through to the top-level flag,
    // and chosenCommand tells which command's help to print.
    p.app->set_help_flag();
    p.app->fallthrough();  // the global options may follow the command's name
    // Lets the positional words mix with options, as in "pattern 3 --format 2".
    p.app->positionals_at_end(false);
    // Collects every positional word of the command, in order; the command checks how many it got.
    p.app->add_option("arguments", p.positionals);
    p.optionValues.resize(command.options.size());
    for (std::size_t o = 0; o < command.options.size(); ++o) {
      const CommandOption& described = command.options[o];
      CLI::Option* option = nullptr;
      // A switch is only counted; it never gets an entry in optionValues.
      if (described.value == OptionValue::None) {
        option = p.app->add_flag(std::string(described.name));
      } else {
        option = p.app->add_option(std::string(described.name), p.optionValues[o]);
        // Optional accepts zero or one value, Required exactly one.
        option->expected(described.value == OptionValue::Optional ? 0 : 1, 1);
        option->allow_extra_args(false);  // one value; what follows is the command's again
      }
      p.options.push_back(option);
    }
  }
  // "help COMMAND" prints that command's help; the name is optional.
  app.add_subcommand("help", "this help, or a command's")->add_option("command");

  // Prints the message, then the command's usage lines, or the full help when no command is known,
  // and returns kExitUsage.
  const auto usageError = [&](const std::string& message, const Command* command) {
    PrintError(message);
    if (command != nullptr) {
      std::cerr << "usage:\n";
      PrintUsageLines(std::cerr, *command);
    } else {
      PrintHelp(std::cerr);
    }
    return kExitUsage;
  };
  // Returns the first subcommand CLI11 marked as parsed; require_subcommand(0, 1) means there is
  // at most one.
  const auto chosenCommand = [&]() -> ParsedCommand* {
    for (ParsedCommand& p : parsed) {
      if (p.app->parsed()) return &p;
    }
    return nullptr;
  };

  // With no arguments at all, the full help goes to the error stream with a usage exit.
  if (argc <= 1) {
    PrintHelp(std::cerr);
    return kExitUsage;
  }
  // An unknown first word is caught before parsing so the message names it. Words starting with
  // '-' are let through, since global options may come before the command.
  if (const std::string_view first = argv[1];
      !first.starts_with("-") && first != "help" &&
      std::none_of(std::begin(kCommands), std::end(kCommands),
                   [&](const Command& c) { return c.name == first; })) {
    return usageError("unknown command '" + std::string(first) + "'", nullptr);
  }
  try {
    // CLI11 raises its help and version exits only for its own flags, which are off here, so any
    // ParseError reaching the handler is an argument mistake.
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // May be null when the error comes before any command was recognised; the message then gets no
    // command prefix and the full help is shown.
    ParsedCommand* p = chosenCommand();
    std::string message = error.what();
    // Errors about extra words are reworded as an "unknown option" when the text contains "--",
    // and as an "unknown argument" otherwise.
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr ||
        message.starts_with("The following arguments were not expected")) {
      message = "unknown " +
                std::string(message.find("--") != std::string::npos ? "option" : "argument") +
                " (" + message + ")";
    }
    return usageError(p != nullptr ? std::string(p->command->name) + ": " + message : message,
                      p != nullptr ? p->command : nullptr);
  }

  // --version is checked before any help request and before a missing command, so "orvik-card
  // --version" succeeds alone.
  if (version) {
    std::cout << "orvik-card " << ORVIK_VERSION << '\n';
    return kExitOk;
  }
  CLI::App* helpCommand = app.get_subcommand("help");
  ParsedCommand* chosen = chosenCommand();
  // The help subcommand is handled before the --help flag. "help" alone prints the full help,
  // "help format" prints one command's help, and an unknown name is a usage error.
  if (helpCommand->parsed()) {
    const std::string name = helpCommand->get_option("command")->empty()
                                 ? std::string()
                                 : helpCommand->get_option("command")->as<std::string>();
    if (name.empty()) {
      PrintHelp(std::cout);
      return kExitOk;
    }
    for (const Command& command : kCommands) {
      if (command.name == name) {
        PrintCommandHelp(std::cout, command);
        return kExitOk;
      }
    }
    return usageError("no command '" + name + "'", nullptr);
  }
  // --help with a command prints only that command's help; either way the help goes to standard
  // output with exit 0.
  if (help) {
    if (chosen != nullptr) {
      PrintCommandHelp(std::cout, *chosen->command);
    } else {
      PrintHelp(std::cout);
    }
    return kExitOk;
  }
  // Reached when only global options were given, for example "orvik-card --json".
  if (chosen == nullptr) return usageError("which command? none was given", nullptr);
  const Command& command = *chosen->command;

  // A global option that means nothing to the command is refused, not silently ignored.
  const struct {
    CLI::Option* option;
    GlobalOption bit;
    std::string_view meaning;
  } globals[] = {
      {boardOption, kBoardOption, "works on no single board"},
      {hostOption, kHostOption, "works on this computer's boards only"},
      {jsonOption, kJsonOption, "prints no JSON"},
      {forceOption, kForceOption, "changes no board"},
  };
  for (const auto& global : globals) {
    // Skips options that were not given and options whose bit is in the command's mask. For
    // example, "lut f.cube --board 1" fails with "lut: --board means nothing to lut (it works on
    // no single board)".
    if (global.option->count() == 0 || (command.globals & global.bit) != 0) continue;
    std::string message = "--" + global.option->get_name().substr(2) + " means nothing to " +
                          std::string(command.name) + " (it " + std::string(global.meaning) + ")";
    // --host gets its own wording, since the generic "means nothing" would not say that the
    // command is local only.
    if (global.bit == kHostOption) {
      message =
          "'" + std::string(command.name) + "' works on this computer's boards only (no --host)";
    }
    return usageError(std::string(command.name) + ": " + message, &command);
  }
  // The board position defaults to 0 when --board is absent; text that ParseNumber rejects is a
  // usage error naming that text.
  std::uint32_t position = 0;
  if (boardOption->count() != 0) {
    const std::optional<std::uint32_t> number = ParseNumber(board);
    if (!number) return usageError("bad board position '" + board + "'", &command);
    position = *number;
  }
  // A malformed --host value is refused as a usage error before anything is contacted.
  if (hostOption->count() != 0) {
    if (const std::optional<std::string> problem = HostArgumentProblem(host)) {
      return usageError(*problem, &command);
    }
  }

  // The command's own options reach it as flags, the way its body reads them.
  std::vector<std::string> flagTexts;
  // --json is forwarded as a flag because commands read it from the flags. The board position and
  // host go to CommandLine's constructor, and --force goes through SetForcedChange.
  if (json) flagTexts.emplace_back("--json");
  for (std::size_t o = 0; o < command.options.size(); ++o) {
    if (chosen->options[o]->count() == 0) continue;
    const std::string name(command.options[o].name);
    // An option whose value may be left out and was: CLI11 keeps an empty value for it.
    const bool valueLeftOut =
        chosen->optionValues[o].empty() || (command.options[o].value == OptionValue::Optional &&
                                            chosen->optionValues[o].back().empty());
    if (valueLeftOut) {
      flagTexts.push_back(name);
    } else {
      flagTexts.push_back(name + "=" + chosen->optionValues[o].back());
    }
  }
  // These views point into flagTexts and chosen->positionals, which must stay unchanged and alive
  // until the command returns; both live to the end of main.
  std::vector<std::string_view> flags(flagTexts.begin(), flagTexts.end());
  std::vector<std::string_view> positionals(chosen->positionals.begin(), chosen->positionals.end());
  CommandLine line(position, host, std::move(positionals), std::move(flags));

  // With a host, the other computer's nub must answer; without one, the local device setup is
  // checked. Either failure exits 1 before the command runs.
  if (!line.Host().empty()) {
    if (const std::optional<std::string> unreachable = NubServerUnreachable(line.Host())) {
      PrintError(*unreachable);
      return kExitFailure;
    }
  } else if (const std::optional<std::string> problem = orvik::win::DeviceSetupProblem()) {
    PrintError(*problem);
    return kExitFailure;
  }
  // Only commands marked changesBoard get the --force setting; for the others --force has already
  // been refused above.
  if (command.changesBoard) SetForcedChange(force);
  const int result = command.run(line);
  // Commands return kExitUsage without printing their usage themselves; it is printed here from
  // the table row.
  if (result == kExitUsage) {
    std::cerr << "usage:\n";
    PrintUsageLines(std::cerr, command);
  }
  return result;
}
