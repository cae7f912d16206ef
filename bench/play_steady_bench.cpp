#include "play_steady_bench.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "sim/sim_control.h"

extern char** environ;

namespace orvik::bench {
namespace {

constexpr int kBoards = 8;
constexpr std::int64_t kFrames = 2 * 60 * 50;  // two minutes at 50 fps
// The first second is the boards taking the format; the play is judged after it.
constexpr std::int64_t kFirstSecond = 50;

// Runs a program with this process's environment, its output to `log`; its exit code, -1 when it
// did not exit.
int Run(const std::vector<std::string>& args, const std::string& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& arg : copy) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A folder of the bench's own for the registry store and the runtime files, removed at the end.
class ScratchFolder {
 public:
  ScratchFolder() {
    char pattern[] = "/tmp/orvik-bench-play-XXXXXX";
    if (mkdtemp(pattern) != nullptr) path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace

bool RunPlaySteadyBench() {
#if defined(ORVIK_BENCH_HOST_BINARY) && defined(ORVIK_BENCH_PLUGIN_DIR)
  std::string rig;
  for (int board = 0; board < kBoards; ++board)
    rig += (board == 0 ? "" : ",") + std::string("4:0x10196500");
  const sim::ScopedTestRig testRig(rig);
  const ScratchFolder scratch;
  if (scratch.Path().empty()) {
    std::printf("play-steady-8x1080p50 repeats-per-1000 not-run (no scratch folder in /tmp)\n");
    return false;
  }
  std::filesystem::create_directories(scratch.Path() / "registry");
  std::filesystem::create_directories(scratch.Path() / "runtime");
  setenv("ORVIK_REGISTRY_DIR", (scratch.Path() / "registry").c_str(), 1);
  setenv("ORVIK_RUNTIME_DIR", (scratch.Path() / "runtime").c_str(), 1);
  const std::string log = (scratch.Path() / "play.log").string();
  const std::string host = ORVIK_BENCH_HOST_BINARY;
  const std::string plugins = ORVIK_BENCH_PLUGIN_DIR;

  std::printf(
      "\nSteady play: %lld frames at 50 fps into %d boards at 1080p50 on the house reference "
      "(two minutes), what each board showed at each vertical interval after the first "
      "second\n",
      static_cast<long long>(kFrames), kBoards);
  std::fflush(stdout);
  for (int board = 0; board < kBoards; ++board) {
    if (Run({host, "prefs", "set", "--board", std::to_string(board), "primary-format=1080p50",
             "reference=External", "--plugins", plugins},
            log) != 0) {
      std::printf("play-steady-8x1080p50 repeats-per-1000 not-run (prefs set failed on board %d)\n",
                  board);
      return false;
    }
  }
  const int played =
      Run({host, "play", "--fps", "50", "--frames", std::to_string(kFrames), "--plugins", plugins},
          log);
  if (played != 0) {
    std::printf("play-steady-8x1080p50 repeats-per-1000 not-run (the play exited %d)\n", played);
    return false;
  }

  std::int64_t shown = 0;
  std::int64_t repeated = 0;
  std::int64_t unseen = 0;
  for (int board = 0; board < kBoards; ++board) {
    const auto view = sim::BoardView::Attach(4, static_cast<std::uint32_t>(board));
    if (!view) continue;
    // The play's frames, then the black frame of the cleanup.
    const std::vector<std::uint64_t> switches = view->OutputFrameSwitches();
    if (switches.size() < static_cast<std::size_t>(kFrames) + 1) continue;
    const std::size_t first = switches.size() - 1 - static_cast<std::size_t>(kFrames);
    for (std::size_t i = first + kFirstSecond; i + 2 < switches.size(); ++i) {
      const std::uint64_t gap = switches[i + 1] - switches[i];
      if (gap == 0) ++unseen;
      if (gap > 1) repeated += static_cast<std::int64_t>(gap - 1);
      ++shown;
    }
  }
  if (shown == 0) {
    std::printf("play-steady-8x1080p50 repeats-per-1000 not-run (no board logged the play)\n");
    return false;
  }
  std::printf("  %lld frames judged on %d boards: %lld shown twice, %lld replaced unseen\n",
              static_cast<long long>(shown), kBoards, static_cast<long long>(repeated),
              static_cast<long long>(unseen));
  std::printf("play-steady-8x1080p50 repeats-per-1000 %.2f\n",
              1000.0 * static_cast<double>(repeated) / static_cast<double>(shown));
  return true;
#else
  std::printf("play-steady-8x1080p50 repeats-per-1000 not-run (built without orvik-host)\n");
  return false;
#endif
}

}  // namespace orvik::bench
