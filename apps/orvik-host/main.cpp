// orvik-host: the stand-in host. It loads the plug-ins of a folder, brings their classes up and
// drives them as the compositing host does: `play` sends images to a preview device, `prefs` shows
// the preferences window with every registered page.
#include <cstdio>
#include <string_view>
#include <vector>

#include "commands.h"
#include "devices/devices.h"

namespace {

// The usage text; it goes to stdout when help is asked for, and to stderr when no command is given
// or the command is unknown.
constexpr std::string_view kUsage =
    "usage: orvik-host play [FILES...|SEQUENCE] [--fps N] [--frames N] [--range START END]\n"
    "                       [--missing hold|black|error] [--size WxH] [--max-pixels N]\n"
    "                       [--clock-board N] [--force] [--plugins DIR]\n"
    "       orvik-host prefs [--screenshot FILE] [--plugins DIR]\n"
    "       orvik-host prefs get|set|export|import ...   (orvik-host prefs --help)\n"
    "       orvik-host --help | --version\n"
    "\n"
    "play   sends the images of FILES (PNG, TGA, TIFF, EXR, DPX, JPEG, ...), of an image\n"
    "       SEQUENCE (name.####.exr, name.%04d.exr, name.@.exr with one @ a digit, or a folder\n"
    "       holding one sequence) or, without files, a generated moving clip with a frame "
    "counter,\n"
    "       to the preview device of the plug-ins at N frames a second (0.1 to 120; a sequence's\n"
    "       files' own rate first, default 25). --frames: how many to send (default: the clip's\n"
    "       length, 100 for the generated clip); --range: frames START to END - 1 of the clip (a\n"
    "       sequence's own frame numbers); --missing: a frame missing from a sequence shows the\n"
    "       one before (hold, the default), black, or stops the play (error); --size: size of\n"
    "       the generated clip (default 1920x1080); --max-pixels: refuse a file whose header\n"
    "       claims more pixels (default 67108864, 8192 x 8192). Each frame goes out right after a\n"
    "       vertical interrupt of the first board driven, or of the board at scan position\n"
    "       --clock-board N. At the end the classes are cleaned up, and every board the play\n"
    "       drove then shows black. A board that another process's plug-in drives (another\n"
    "       play) is left alone, neither played into nor blanked; with every board taken the\n"
    "       play is refused (exit 1). --force plays into them anyway.\n"
    "prefs  opens the preferences window: a tree of every registered page by its path, and the\n"
    "       page. --screenshot grabs the window into FILE (PNG, JPEG, TIFF... by its extension)\n"
    "       and exits. get, set, export and import read and change the page's settings without\n"
    "       the window; set and import refuse a board that another process drives (a play,\n"
    "       or a holder of its card lock) unless given --force.\n"
    "\n"
    "Plug-ins are loaded from --plugins DIR, else $ORVIK_PLUGIN_DIR, else the build's own "
    "folder.\n";

}  // namespace

int main(int argc, char** argv) {
  // The program's own name in argv[0] is left out, so args[0] is the command.
  std::vector<std::string_view> args(argv + 1, argv + argc);
  // With no arguments at all the usage is printed as a mistake (stderr, kExitUsage); an explicit
  // help request prints it as an answer (stdout, kExitOk).
  if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    std::fputs(kUsage.data(), args.empty() ? stderr : stdout);
    return args.empty() ? orvik::host::kExitUsage : orvik::host::kExitOk;
  }
  if (args[0] == "--version") {
    std::printf("orvik-host %s\n", ORVIK_VERSION);
    return orvik::host::kExitOk;
  }
  // rest views the arguments after the command inside `args`, so it stays valid only while `args`
  // lives, which is the whole of main.
  const std::string_view command = args[0];
  const std::span<const std::string_view> rest(args.data() + 1, args.size() - 1);
  // DeviceSetupProblem is called for every command that reaches here, but its problem only stops
  // play and prefs. Any other word goes on to the unknown-command answer below.
  if (const auto problem = orvik::win::DeviceSetupProblem();
      problem && (command == "play" || command == "prefs")) {
    orvik::host::PrintError(*problem);
    return orvik::host::kExitFailure;
  }
  // Any std::exception that escapes a command is turned into one "unexpected failure" message and
  // kExitFailure, so the process does not end by an uncaught exception.
  try {
    if (command == "play") return orvik::host::RunPlay(rest);
    // prefs is the only command handed the raw argc and argv besides the parsed rest.
    if (command == "prefs") return orvik::host::RunPrefs(argc, argv, rest);
  } catch (const std::exception& error) {
    orvik::host::PrintError(std::string("unexpected failure: ") + error.what());
    return orvik::host::kExitFailure;
  }
  // Reached by any command other than play and prefs. For example, "orvik-host plya" prints
  // unknown command "plya", then the usage on stderr, and exits with kExitUsage.
  orvik::host::PrintError("unknown command \"" + std::string(command) + "\"");
  std::fputs(kUsage.data(), stderr);
  return orvik::host::kExitUsage;
}
