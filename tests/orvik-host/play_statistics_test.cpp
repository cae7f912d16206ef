// A play as broadcast users judge it, with real processes: orvik-host plays into two boards while a
// second process holds one board's card lock, orvik-card status (another process) reads who holds
// what and the plug-in's live statistics, a board change is refused while the play or the holder
// drives the board, and the play's summary agrees with the statistics the last status read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "build_tree_paths.h"
#include "lock_holder.h"
#include "process_runner.h"
#include "sim/sim_control.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using orvik::sim::BoardView;
using orvik::sim::ScopedTestRig;
using orvik::test::LockHolder;
using orvik::test::ProcessResult;
using orvik::test::RunProcess;
using Clock = std::chrono::steady_clock;

constexpr auto kHangGuard = std::chrono::seconds(60);

std::string CommandName(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// Starts a program with its standard output in a file.
pid_t Spawn(const std::vector<std::string>& args, const std::string& output) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& arg : copy) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The holder process: takes the named locks and keeps them until its standard input closes.

// One board's line of the play's summary.
struct SummaryLine {
  unsigned written = 0, skipped = 0, busy = 0, changing = 0, unwritable = 0, late = 0, repeated = 0,
           unseen = 0, black = 0;
};

std::optional<SummaryLine> FindSummary(const std::string& out, int position) {
  const std::string start = "Board " + std::to_string(position) + " (ID ";
  const std::size_t at = out.find(start);
  if (at == std::string::npos) return std::nullopt;
  const std::size_t colon = out.find("): ", at);
  if (colon == std::string::npos) return std::nullopt;
  SummaryLine line;
  const int read =
      std::sscanf(out.c_str() + colon + 3,
                  "%u written, %u skipped (%u busy, %u changing, %u unwritable), %u "
                  "late, %u repeated, %u unseen, %u black",
                  &line.written, &line.skipped, &line.busy, &line.changing, &line.unwritable,
                  &line.late, &line.repeated, &line.unseen, &line.black);
  if (read != 9) return std::nullopt;
  return line;
}

class PlayStatisticsTest : public ::testing::Test {
 protected:
  PlayStatisticsTest() : rig_("4:0x10196500,4:0x10196500") {
    char pattern[] = "/tmp/orvik-play-stats-XXXXXX";
    if (::mkdtemp(pattern) != nullptr) dir_ = pattern;
    for (const char* sub : {"registry", "runtime", "cache", "plugins"}) {
      fs::create_directories(dir_ / sub);
    }
    ::setenv("ORVIK_REGISTRY_DIR", (dir_ / "registry").c_str(), 1);
    ::setenv("ORVIK_RUNTIME_DIR", (dir_ / "runtime").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (dir_ / "cache").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::unsetenv("ORVIK_PLUGIN_DIR");
    fs::create_symlink(ORVIK_PLUGIN_FILE,
                       dir_ / "plugins" / fs::path(ORVIK_PLUGIN_FILE).filename());
  }
  ~PlayStatisticsTest() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  static json Status() {
    const ProcessResult status = RunProcess(ORVIK_CARD_BINARY, {"status", "--json"});
    EXPECT_EQ(status.exitCode, 0) << status.err;
    return json::parse(status.out, nullptr, false);
  }

  ScopedTestRig rig_;
  fs::path dir_;
};

// Six seconds at 25 fps: the play must still be running when the forced change on its board is
// made, after four board-tool runs that take a few seconds on a loaded machine.
constexpr unsigned kPlayFrames = 150;

TEST_F(PlayStatisticsTest, StatusFollowsAPlayWhileAnotherProcessHoldsOneBoard) {
  LockHolder holder({"TarsaCard1"});
  ASSERT_TRUE(holder.Holds());
  const std::string playOutput = (dir_ / "play.txt").string();
  const pid_t host =
      Spawn({ORVIK_HOST_BINARY, "play", "--frames", std::to_string(kPlayFrames), "--fps", "25",
             "--size", "320x180", "--plugins", (dir_ / "plugins").string()},
            playOutput);
  ASSERT_GT(host, 0);

  // Status, from a fourth process, until the play has written a few frames to board 0.
  json live;
  const Clock::time_point guard = Clock::now() + kHangGuard;
  while (Clock::now() < guard) {
    live = Status();
    const json& s0 = live["boards"][0]["statistics"];
    const json& s1 = live["boards"][1]["statistics"];
    if (s0.is_object() && s0["state"] == "live" && s0.value("written", 0) >= 5 && s1.is_object() &&
        s1.value("skippedBusy", 0) >= 5) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const json& board0 = live["boards"][0];
  const json& board1 = live["boards"][1];
  ASSERT_TRUE(board0["statistics"].is_object()) << live.dump();
  EXPECT_EQ(board0["statistics"]["state"], "live");
  EXPECT_EQ(board0["statistics"]["writerPid"], host);
  EXPECT_GE(board0["statistics"]["written"].get<int>(), 5);
  EXPECT_EQ(board1["locks"]["card"]["pid"], holder.Pid());
  EXPECT_EQ(board1["locks"]["card"]["command"], CommandName(holder.Pid()));
  EXPECT_GE(board1["statistics"]["skippedBusy"].get<int>(), 5);
  EXPECT_EQ(board1["statistics"]["written"], 0);

  // A change of either board would not stick: refused, naming the process, registers untouched.
  const auto view0 = BoardView::Attach(4, 0);
  const auto view1 = BoardView::Attach(4, 1);
  const std::uint32_t format0 = view0->Register(0);
  const std::uint32_t format1 = view1->Register(0);
  const ProcessResult playing = RunProcess(ORVIK_CARD_BINARY, {"set", "format", "22"});
  EXPECT_EQ(playing.exitCode, 1);
  EXPECT_NE(playing.err.find("process " + std::to_string(host) + " (orvik-host)"),
            std::string::npos)
      << playing.err;
  EXPECT_EQ(view0->Register(0), format0);
  const ProcessResult held = RunProcess(ORVIK_CARD_BINARY, {"set", "format", "22", "--board", "1"});
  EXPECT_EQ(held.exitCode, 1);
  EXPECT_NE(held.err.find("process " + std::to_string(holder.Pid())), std::string::npos)
      << held.err;
  EXPECT_EQ(view1->Register(0), format1);
  // Forced, the held board changes (nobody writes it back: its frames are skipped).
  const ProcessResult forced =
      RunProcess(ORVIK_CARD_BINARY, {"set", "format", "22", "--board", "1", "--force"});
  EXPECT_EQ(forced.exitCode, 0) << forced.err;
  EXPECT_NE(view1->Register(0), format1);
  // Forced on the playing board, it is made and the user is told the play may undo it.
  const ProcessResult forcedPlaying =
      RunProcess(ORVIK_CARD_BINARY, {"set", "format", "22", "--force"});
  EXPECT_EQ(forcedPlaying.exitCode, 0) << forcedPlaying.err;
  EXPECT_NE(forcedPlaying.err.find("may undo"), std::string::npos) << forcedPlaying.err;

  int status = 0;
  ASSERT_EQ(::waitpid(host, &status, 0), host);
  // Board 1 received nothing: the play says so and does not end as done.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  std::ifstream file(playOutput);
  const std::string out{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  EXPECT_NE(out.find(std::to_string(kPlayFrames) + " frames sent"), std::string::npos) << out;
  EXPECT_NE(out.find(" of 25 fps, "), std::string::npos) << out;

  // After the play the records are ended and keep their last numbers: the summary says the same.
  const json last = Status();
  for (int position : {0, 1}) {
    SCOPED_TRACE("board " + std::to_string(position));
    const json& s = last["boards"][position]["statistics"];
    ASSERT_TRUE(s.is_object()) << last.dump();
    EXPECT_EQ(s["state"], "ended");
    const auto line = FindSummary(out, position);
    ASSERT_TRUE(line.has_value()) << out;
    EXPECT_EQ(line->written, s["written"].get<unsigned>());
    EXPECT_EQ(line->busy, s["skippedBusy"].get<unsigned>());
    EXPECT_EQ(line->changing, s["skippedChanging"].get<unsigned>());
    EXPECT_EQ(line->unwritable, s["skippedUnwritable"].get<unsigned>());
    EXPECT_EQ(line->skipped, line->busy + line->changing + line->unwritable);
    EXPECT_EQ(line->late, s["late"].get<unsigned>());
    EXPECT_EQ(line->repeated, s["repeated"].get<unsigned>());
    EXPECT_EQ(line->unseen, s["unseen"].get<unsigned>());
    EXPECT_EQ(line->black, s["black"].get<unsigned>());
  }
  EXPECT_EQ(FindSummary(out, 0)->written, kPlayFrames);
  // Board 1 was held throughout: every frame skipped busy, the closing black frame too.
  EXPECT_EQ(FindSummary(out, 1)->written, 0u);
  EXPECT_EQ(FindSummary(out, 1)->busy, kPlayFrames + 1);
  EXPECT_EQ(FindSummary(out, 1)->black, 0u);
  // Nothing drives the boards now: a change goes through.
  EXPECT_EQ(RunProcess(ORVIK_CARD_BINARY, {"set", "format", "22"}).exitCode, 0);
}

// A play whose board never received a frame (another process held its card lock all through)
// is a failure naming the board and the cause, not a play that "kept up"; the board was never
// written. With a second board that received every frame, only the starved one is named.
TEST_F(PlayStatisticsTest, ABoardThatReceivedNoFrameFailsThePlay) {
  struct Case {
    const char* name;
    std::vector<std::string> held;
    std::vector<int> starved;
    std::vector<int> fed;
  };
  const std::vector<Case> cases{{"both boards held", {"TarsaCard0", "TarsaCard1"}, {0, 1}, {}},
                                {"one board held", {"TarsaCard1"}, {1}, {0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto view1 = BoardView::Attach(4, 1);
    ASSERT_TRUE(view1);
    std::vector<std::uint32_t> registersBefore;
    for (std::uint32_t reg = 0; reg < 4096; ++reg) registersBefore.push_back(view1->Register(reg));
    const auto frames = view1->FrameMemory();
    const std::vector<std::byte> framesBefore(frames.begin(), frames.end());

    LockHolder holder(c.held);
    ASSERT_TRUE(holder.Holds());
    const ProcessResult play =
        RunProcess(ORVIK_HOST_BINARY, {"play", "--frames", "10", "--fps", "50", "--size", "320x180",
                                       "--plugins", (dir_ / "plugins").string()});
    EXPECT_EQ(play.exitCode, 1) << play.out << play.err;
    EXPECT_EQ(play.out.find("The play kept up"), std::string::npos) << play.out;
    for (int board : c.starved) {
      const std::string named =
          "board " + std::to_string(board) + " (ID 0x10196500) received no frame";
      EXPECT_NE(play.err.find(named), std::string::npos) << play.err;
      EXPECT_NE(play.err.find("\"TarsaCard" + std::to_string(board) + "\""), std::string::npos)
          << play.err;
      const auto line = FindSummary(play.out, board);
      ASSERT_TRUE(line.has_value()) << play.out;
      EXPECT_EQ(line->written, 0u);
    }
    for (int board : c.fed) {
      EXPECT_EQ(play.err.find("board " + std::to_string(board) + " "), std::string::npos)
          << play.err;
      const auto line = FindSummary(play.out, board);
      ASSERT_TRUE(line.has_value()) << play.out;
      EXPECT_EQ(line->written, 10u);
    }
    // The held board was never touched.
    std::vector<std::uint32_t> registersAfter;
    for (std::uint32_t reg = 0; reg < 4096; ++reg) registersAfter.push_back(view1->Register(reg));
    EXPECT_EQ(registersAfter, registersBefore);
    const auto after = view1->FrameMemory();
    EXPECT_TRUE(std::equal(after.begin(), after.end(), framesBefore.begin(), framesBefore.end()));
  }
}

// Without a usable runtime folder the boards' locks cannot work: the play stops before it starts,
// naming the folder and the cause, and no board is written.
TEST_F(PlayStatisticsTest, AnUnusableRuntimeFolderStopsThePlayBeforeItStarts) {
  const fs::path foreign = dir_ / "foreign";
  fs::create_directory(foreign);
  const bool asRoot = ::geteuid() == 0;
  if (asRoot) {
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
  }
  const fs::path linked = dir_ / "linked";
  fs::create_directory_symlink(dir_ / "runtime", linked);
  struct Case {
    std::string folder;
    std::string cause;
  };
  std::vector<Case> cases{{"/dev/null/x", "something on its path is not a folder"},
                          {linked.string(), "is a symbolic link"}};
  if (asRoot) cases.push_back({foreign.string(), "belongs to user 65534"});
  const auto view0 = BoardView::Attach(4, 0);
  ASSERT_TRUE(view0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    std::vector<std::uint32_t> registersBefore;
    for (std::uint32_t reg = 0; reg < 4096; ++reg) registersBefore.push_back(view0->Register(reg));
    const auto frames = view0->FrameMemory();
    const std::vector<std::byte> framesBefore(frames.begin(), frames.end());
    ::setenv("ORVIK_RUNTIME_DIR", c.folder.c_str(), 1);
    const ProcessResult play = RunProcess(
        ORVIK_HOST_BINARY,
        {"play", "--frames", "5", "--size", "320x180", "--plugins", (dir_ / "plugins").string()});
    ::setenv("ORVIK_RUNTIME_DIR", (dir_ / "runtime").c_str(), 1);
    EXPECT_EQ(play.exitCode, 1) << play.out << play.err;
    EXPECT_NE(play.err.find("the runtime folder " + c.folder), std::string::npos) << play.err;
    EXPECT_NE(play.err.find(c.cause), std::string::npos) << play.err;
    EXPECT_EQ(play.out.find("Playing"), std::string::npos) << play.out;
    std::vector<std::uint32_t> registersAfter;
    for (std::uint32_t reg = 0; reg < 4096; ++reg) registersAfter.push_back(view0->Register(reg));
    EXPECT_EQ(registersAfter, registersBefore);
    const auto after = view0->FrameMemory();
    EXPECT_TRUE(std::equal(after.begin(), after.end(), framesBefore.begin(), framesBefore.end()));
  }
}

TEST_F(PlayStatisticsTest, APlayFasterThanItsBoardsSaysItCouldNotKeepUp) {
  // Every transfer to board 0 takes longer than a frame of the play: the player falls behind.
  auto view0 = BoardView::Attach(4, 0);
  ASSERT_TRUE(view0);
  view0->DelayDma(60'000);
  const ProcessResult play =
      RunProcess(ORVIK_HOST_BINARY, {"play", "--frames", "10", "--fps", "25", "--size", "320x180",
                                     "--plugins", (dir_ / "plugins").string()});
  view0->DelayDma(0);
  ASSERT_EQ(play.exitCode, 0) << play.err;
  EXPECT_NE(play.out.find("The play could not keep up"), std::string::npos) << play.out;
  const auto line = FindSummary(play.out, 0);
  ASSERT_TRUE(line.has_value()) << play.out;
  EXPECT_EQ(line->written, 10u);
  EXPECT_GE(line->late, 1u);
}

// The first frame brings the board's settings and may take long: it is the preroll, timed in the
// summary, and neither the player's clock nor the board's late count runs before it is out.
TEST_F(PlayStatisticsTest, ASlowFirstFrameIsThePrerollAndNotLate) {
  auto view0 = BoardView::Attach(4, 0);
  ASSERT_TRUE(view0);
  constexpr std::uint32_t kPrerollDelayUs = 150'000;  // beyond any frame interval of the board
  view0->DelayDma(kPrerollDelayUs, 1);
  const ProcessResult play =
      RunProcess(ORVIK_HOST_BINARY, {"play", "--frames", "3", "--fps", "25", "--size", "320x180",
                                     "--plugins", (dir_ / "plugins").string()});
  view0->DelayDma(0);
  ASSERT_EQ(play.exitCode, 0) << play.err;
  const std::string prerollText = "Preroll: the boards took their settings and the first frame in ";
  const std::size_t preroll = play.out.find(prerollText);
  ASSERT_NE(preroll, std::string::npos) << play.out;
  const double prerollMs = std::strtod(play.out.c_str() + preroll + prerollText.size(), nullptr);
  EXPECT_GE(prerollMs, kPrerollDelayUs / 1000.0) << play.out;
  const auto line = FindSummary(play.out, 0);
  ASSERT_TRUE(line.has_value()) << play.out;
  EXPECT_EQ(line->written, 3u);
  EXPECT_EQ(line->late, 0u) << play.out;
}

// A board shows one frame per vertical interrupt: a host sending 50 frames a second into a 25p
// board has frames replaced in the frame buffer before they are shown. The play counts them, its
// count is the engine's record as another process reads it, it is at least what the board's own
// interrupt count forces, and the summary says why. At the board's own rate nothing says so.
TEST_F(PlayStatisticsTest, AHostFasterThanItsBoardCountsTheUnseenFramesAndSaysWhy) {
  const auto view0 = BoardView::Attach(4, 0);
  ASSERT_TRUE(view0);
  const ProcessResult format =
      RunProcess(ORVIK_HOST_BINARY, {"prefs", "set", "--board", "0", "primary-format=1080p25",
                                     "--plugins", (dir_ / "plugins").string()});
  ASSERT_EQ(format.exitCode, 0) << format.out << format.err;
  const std::string above = "the host's rate is above the board's";
  struct Case {
    const char* fps;
    bool above;
  };
  for (const Case& c : {Case{"50", true}, Case{"25", false}}) {
    SCOPED_TRACE(c.fps);
    const std::uint64_t intervalsBefore = view0->VerticalInterruptCount();
    const ProcessResult play =
        RunProcess(ORVIK_HOST_BINARY, {"play", "--frames", "50", "--fps", c.fps, "--size",
                                       "320x180", "--plugins", (dir_ / "plugins").string()});
    const std::uint64_t intervals = view0->VerticalInterruptCount() - intervalsBefore;
    ASSERT_EQ(play.exitCode, 0) << play.out << play.err;
    const auto line = FindSummary(play.out, 0);
    ASSERT_TRUE(line.has_value()) << play.out;
    ASSERT_EQ(line->written, 50u);
    const json status = Status();
    const json& s = status["boards"][0]["statistics"];
    ASSERT_TRUE(s.is_object()) << status.dump();
    EXPECT_EQ(s["frameIntervalMs"].get<double>(), 40.0);
    EXPECT_EQ(line->unseen, s["unseen"].get<unsigned>());
    // No more frames can have been shown than there were interrupts while the play ran.
    EXPECT_GE(static_cast<std::uint64_t>(line->unseen) + intervals + 1, 50u) << intervals;
    EXPECT_LE(line->unseen, 49u);
    if (c.above) {
      EXPECT_GE(line->unseen, 1u);
      EXPECT_NE(play.out.find("Board 0 shows 25 frames a second: " + above + " (50 fps), so " +
                              std::to_string(line->unseen) + " of its 50 written frames"),
                std::string::npos)
          << play.out;
      EXPECT_EQ(play.out.find("The play kept up"), std::string::npos) << play.out;
    } else {
      EXPECT_EQ(play.out.find(above), std::string::npos) << play.out;
    }
  }
}

}  // namespace
