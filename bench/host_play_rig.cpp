/*
 * Runs this build's orvik-host as a child process on a simulated rig. Start builds a rig of
 * `boards` boards and makes a scratch folder under /tmp with registry and runtime subfolders. It
 * points ORVIK_REGISTRY_DIR and ORVIK_RUNTIME_DIR at those subfolders in this process's
 * environment, then sets each board's stored settings with `prefs set`. Every RunHost child
 * inherits that environment and appends its output to play.log in the scratch folder, so Start has
 * to come before RunHost and Log.
 */
#include "host_play_rig.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

#include "sim/sim_control.h"

// Handed to posix_spawn so the child sees this process's environment, including the variables
// Start sets.
extern char** environ;

namespace orvik::bench {
namespace {

// Runs a program with this process's environment, its output to `log`; its exit code, -1 when it
// did not exit.
int Run(const std::vector<std::string>& args, const std::string& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0600);
  // Comes after the open, so stderr is duplicated from the log file already on stdout and both
  // streams land in one file.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  // posix_spawn needs mutable char pointers, so the arguments are copied into strings that outlive
  // the call.
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& arg : copy) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn, not posix_spawnp: argv[0] must be a path, as it is not looked up in PATH.
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  // A failed wait or a child ended by a signal reports -1, the same as a failed spawn.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace

struct HostPlayRig::Impl {
  std::optional<sim::ScopedTestRig> rig;
  std::filesystem::path scratch;

  // The body runs before the members are destroyed, so the scratch folder goes before the rig.
  ~Impl() {
    std::error_code ignored;
    if (!scratch.empty()) std::filesystem::remove_all(scratch, ignored);
  }
};

bool HostPlayAvailable() {
#if defined(ORVIK_BENCH_HOST_BINARY) && defined(ORVIK_BENCH_PLUGIN_DIR)
  return true;
#else
  return false;
#endif
}

HostPlayRig::HostPlayRig() : impl_(std::make_unique<Impl>()) {}

HostPlayRig::~HostPlayRig() = default;

bool HostPlayRig::Start(int boards, const std::vector<std::string>& prefs, std::string& why) {
  if (!HostPlayAvailable()) {
    why = "built without orvik-host";
    return false;
  }
  std::string rigText;
  for (int board = 0; board < boards; ++board)
    rigText += (board == 0 ? "" : ",") + std::string("4:0x10196500");
  Impl* impl = impl_.get();
  // A second Start replaces any earlier rig.
  impl->rig.emplace(rigText);
  // mkdtemp rewrites the XXXXXX in place, so `pattern` then holds the folder's name.
  char pattern[] = "/tmp/orvik-bench-play-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    why = "no scratch folder in /tmp";
    return false;
  }
  impl->scratch = pattern;
  std::error_code failed;
  std::filesystem::create_directories(impl->scratch / "registry", failed);
  std::filesystem::create_directories(impl->scratch / "runtime", failed);
  if (failed) {
    why = "no scratch folder in /tmp";
    return false;
  }
  setenv("ORVIK_REGISTRY_DIR", (impl->scratch / "registry").c_str(), 1);
  setenv("ORVIK_RUNTIME_DIR", (impl->scratch / "runtime").c_str(), 1);
  // Set before the prefs runs, so Boards() gives the count even when a later `prefs set` fails.
  boards_ = boards;
  for (int board = 0; board < boards; ++board) {
    // Boards are numbered from 0; with 8 boards this runs `prefs set --board 0` through `--board
    // 7`, each followed by every `prefs` pair.
    std::vector<std::string> args{"prefs", "set", "--board", std::to_string(board)};
    args.insert(args.end(), prefs.begin(), prefs.end());
    if (RunHost(args) != 0) {
      why = "prefs set failed on board " + std::to_string(board);
      return false;
    }
  }
  return true;
}

int HostPlayRig::RunHost(const std::vector<std::string>& args) const {
#if defined(ORVIK_BENCH_HOST_BINARY) && defined(ORVIK_BENCH_PLUGIN_DIR)
  std::vector<std::string> line{ORVIK_BENCH_HOST_BINARY};
  line.insert(line.end(), args.begin(), args.end());
  // The plug-in folder always comes after the caller's arguments.
  line.push_back("--plugins");
  line.push_back(ORVIK_BENCH_PLUGIN_DIR);
  return Run(line, (impl_->scratch / "play.log").string());
#else
  (void)args;
  return -1;
#endif
}

std::string HostPlayRig::Log() const {
  // Reads the whole log; this yields an empty string when no run has written the file yet.
  std::ifstream in(impl_->scratch / "play.log");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool PlayGeneratedClip(HostPlayRig& rig, std::string_view line, int boards,
                       const std::vector<std::string>& prefs, std::string_view heading, int fps,
                       std::int64_t frames) {
  const std::string name(line);
  std::string why;
  if (!rig.Start(boards, prefs, why)) {
    std::printf("%s not-run (%s)\n", name.c_str(), why.c_str());
    return false;
  }
  std::printf("\n%s\n", std::string(heading).c_str());
  // Flushed so the heading is out before the play, whose output goes to the log and not to stdout.
  std::fflush(stdout);
  const int played =
      rig.RunHost({"play", "--fps", std::to_string(fps), "--frames", std::to_string(frames)});
  if (played != 0) {
    std::printf("%s not-run (the play exited %d)\n", name.c_str(), played);
    return false;
  }
  return true;
}

}  // namespace orvik::bench
