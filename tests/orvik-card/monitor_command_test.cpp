// `orvik-card monitor` as a user runs it: its own process, an offscreen window, on the test's own
// simulated rig; and beside a play of the stand-in host, to show it follows the frames without
// taking anything from the play.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "build_tree_paths.h"
#include "process_runner.h"
#include "services_test_support.h"
#include "sim/sim_control.h"

namespace {

namespace fs = std::filesystem;
using orvik::sim::ScopedTestRig;
using orvik::test::ProcessResult;
using orvik::test::RunProcess;
using orvik::test::ScopedEnvironment;

ProcessResult OrvikCard(const std::vector<std::string>& args) {
  return RunProcess(ORVIK_CARD_BINARY, args);
}

// The default rig's board, and channel 1's output frame register.
constexpr int kBoardType = 4;
constexpr std::uint32_t kChannel1OutputFrame = 3;

// The window's size whatever it shows, as the command's help gives it.
constexpr std::uint32_t kWindowWidth = 1280;
constexpr std::uint32_t kWindowHeight = 720;

// Width and height from a PNG file's header chunk: the signature, then IHDR's length and type,
// then width at byte 16 and height at byte 20, big-endian.
std::optional<std::array<std::uint32_t, 2>> PngSize(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::array<unsigned char, 24> head{};
  if (!in.read(reinterpret_cast<char*>(head.data()), head.size())) return std::nullopt;
  constexpr std::array<unsigned char, 8> kSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (!std::equal(kSignature.begin(), kSignature.end(), head.begin())) return std::nullopt;
  if (std::string(head.begin() + 12, head.begin() + 16) != "IHDR") return std::nullopt;
  const auto be32 = [&head](std::size_t at) {
    return std::uint32_t{head[at]} << 24 | std::uint32_t{head[at + 1]} << 16 |
           std::uint32_t{head[at + 2]} << 8 | std::uint32_t{head[at + 3]};
  };
  return std::array<std::uint32_t, 2>{be32(16), be32(20)};
}

// The monitor's closing line for a board: "board P: R refreshes, N new frames seen, ...".
struct BoardSummary {
  std::uint64_t refreshes = 0;
  std::uint64_t framesSeen = 0;
  std::optional<std::uint64_t> firstWritten;
  std::optional<std::uint64_t> lastWritten;
  std::string tail;
};
std::optional<BoardSummary> SummaryOf(const std::string& out, int board) {
  const std::regex line(
      "board " + std::to_string(board) +
      R"(: (\d+) refresh(?:es)?, (\d+) new frames? seen, last output frame \d+, )"
      R"((?:plug-in frames written (\d+) to (\d+)|no plug-in statistics); ([^\n]*))");
  std::smatch match;
  if (!std::regex_search(out, match, line)) return std::nullopt;
  BoardSummary summary;
  summary.refreshes = std::stoull(match[1]);
  summary.framesSeen = std::stoull(match[2]);
  if (match[3].matched) {
    summary.firstWritten = std::stoull(match[3]);
    summary.lastWritten = std::stoull(match[4]);
  }
  summary.tail = match[5];
  return summary;
}

class MonitorCommand : public orvik::test::IsolatedServices {
 protected:
  void SetUp() override {
    IsolatedServices::SetUp();
    ASSERT_EQ(OrvikCard({"format", "2", "--force"}).exitCode, 0);
  }
  fs::path Screenshot() const { return Root() / "monitor.png"; }

  ScopedEnvironment platform_{"QT_QPA_PLATFORM", "offscreen"};
  ScopedEnvironment xdgRuntime_{"XDG_RUNTIME_DIR", std::nullopt};
  ScopedTestRig rig_;
};

// The window renders with everything switched on, and the screenshot is the window.
TEST_F(MonitorCommand, ScreenshotOfTheWindowWithScopesAndSafeAreas) {
  ASSERT_EQ(OrvikCard({"pattern", "0", "--format", "0", "--force"}).exitCode, 0);
  const ProcessResult result = OrvikCard({"monitor", "--scopes", "--safe-areas", "--screenshot",
                                          Screenshot().string(), "--after", "3"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const auto size = PngSize(Screenshot());
  ASSERT_TRUE(size.has_value()) << Screenshot() << " is not a PNG file";
  EXPECT_EQ((*size)[0], kWindowWidth);
  EXPECT_EQ((*size)[1], kWindowHeight);
  const auto summary = SummaryOf(result.out, 0);
  ASSERT_TRUE(summary.has_value()) << result.out;
  EXPECT_GE(summary->refreshes, 3u);
  EXPECT_EQ(summary->tail, "last picture 1920x1080");
}

// A board nothing was written to shows "no signal"; --all puts every board of the rig up.
TEST_F(MonitorCommand, EveryBoardOfTheRigAndNoSignalOnABlankOne) {
  ScopedTestRig twoBoards("4:0x10196500,4:0x10196500");
  ASSERT_EQ(OrvikCard({"format", "2", "--force"}).exitCode, 0);
  ASSERT_EQ(OrvikCard({"pattern", "1", "--format", "0", "--force", "--board", "1"}).exitCode, 0);
  const ProcessResult result =
      OrvikCard({"monitor", "--all", "--screenshot", Screenshot().string(), "--after", "2"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(PngSize(Screenshot()).has_value());
  const auto blank = SummaryOf(result.out, 0);
  const auto drawn = SummaryOf(result.out, 1);
  ASSERT_TRUE(blank.has_value()) << result.out;
  ASSERT_TRUE(drawn.has_value()) << result.out;
  EXPECT_EQ(blank->tail, "no signal: nothing written");
  EXPECT_EQ(drawn->tail, "last picture 1920x1080");
}

TEST_F(MonitorCommand, BadArgumentsExitTwo) {
  const std::vector<std::vector<std::string>> kBad = {
      {"monitor", "--after", "0"}, {"monitor", "--after", "many"},
      {"monitor", "--after"},      {"monitor", "--screenshot", "window.jpg", "--after", "1"},
      {"monitor", "--screenshot"}, {"monitor", "--loud"},
      {"monitor", "picture.png"},
  };
  for (const auto& args : kBad) {
    const ProcessResult result = OrvikCard(args);
    EXPECT_EQ(result.exitCode, 2) << args.back() << ": " << result.err;
    EXPECT_NE(result.err.find("usage:"), std::string::npos) << args.back();
  }
}

// Without a display an interactive window cannot be shown: it says so and what to do instead.
TEST_F(MonitorCommand, WithoutADisplayOnlyTheOffscreenRunWorks) {
  ScopedEnvironment noPlatform("QT_QPA_PLATFORM", std::nullopt);
  ScopedEnvironment noDisplay("DISPLAY", std::nullopt);
  ScopedEnvironment noWayland("WAYLAND_DISPLAY", std::nullopt);
  const ProcessResult interactive = OrvikCard({"monitor"});
  EXPECT_EQ(interactive.exitCode, 1);
  EXPECT_NE(interactive.err.find("--screenshot FILE.png --after N"), std::string::npos)
      << interactive.err;
  const ProcessResult offscreen = OrvikCard({"monitor", "--after", "1"});
  EXPECT_EQ(offscreen.exitCode, 0) << offscreen.err;
}

// A window Qt draws only into memory is no display, whatever else is set: without --screenshot or
// --after nothing would ever close it. Bounded by `timeout`, so a window that stays up fails the
// test instead of holding it.
TEST_F(MonitorCommand, AnOffscreenPlatformIsNoDisplayForAnInteractiveWindow) {
  ScopedEnvironment display("DISPLAY", ":97");
  for (const char* platform : {"offscreen", "minimal"}) {
    SCOPED_TRACE(platform);
    ScopedEnvironment qtPlatform("QT_QPA_PLATFORM", platform);
    const ProcessResult interactive =
        RunProcess("/usr/bin/timeout", {"60", ORVIK_CARD_BINARY, "monitor"});
    EXPECT_EQ(interactive.exitCode, 1) << interactive.err;
    EXPECT_NE(interactive.err.find("no display to show the window on"), std::string::npos)
        << interactive.err;
    EXPECT_NE(interactive.err.find("--screenshot FILE.png --after N"), std::string::npos)
        << interactive.err;
  }
  ScopedEnvironment qtPlatform("QT_QPA_PLATFORM", "offscreen");
  const ProcessResult once = OrvikCard({"monitor", "--after", "1"});
  EXPECT_EQ(once.exitCode, 0) << once.err;
  const auto summary = SummaryOf(once.out, 0);
  ASSERT_TRUE(summary.has_value()) << once.out;
  // A count reads in its number: "1 refresh", "2 refreshes".
  const std::string refreshes = std::to_string(summary->refreshes) +
                                (summary->refreshes == 1 ? " refresh, " : " refreshes, ");
  EXPECT_NE(once.out.find(refreshes), std::string::npos) << once.out;
}

#ifdef ORVIK_HOST_BINARY
// While the host plays, the monitor follows the frames (the output switches and the plug-in's
// written count grows under it), and the play writes every frame it sends to the board: watching
// takes no lock and no frame from it.
TEST_F(MonitorCommand, FollowsAPlayWithoutTakingFramesFromIt) {
  constexpr int kFrames = 100;
  auto board = orvik::sim::BoardView::Attach(kBoardType, 0);
  ASSERT_TRUE(board.has_value());
  board->SetRegister(kChannel1OutputFrame, 0);
  ProcessResult play;
  std::thread player([&play] {
    play = RunProcess(ORVIK_HOST_BINARY, {"play", "--frames", std::to_string(kFrames), "--fps",
                                          "25", "--size", "640x360"});
  });
  // The monitor starts once the play's first frame is on output (the output switches to the other
  // frame); the play then lasts four seconds, and the monitor watches about a second and a half.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (board->Register(kChannel1OutputFrame) == 0 && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const bool started = board->Register(kChannel1OutputFrame) != 0;
  const ProcessResult watch = OrvikCard({"monitor", "--after", "45"});
  player.join();
  ASSERT_TRUE(started) << "the play put no frame out within 30 s: " << play.out << play.err;

  ASSERT_EQ(watch.exitCode, 0) << watch.err;
  const auto summary = SummaryOf(watch.out, 0);
  ASSERT_TRUE(summary.has_value()) << watch.out;
  EXPECT_GE(summary->framesSeen, 2u) << watch.out;
  ASSERT_TRUE(summary->firstWritten && summary->lastWritten) << watch.out;
  EXPECT_GT(*summary->lastWritten, *summary->firstWritten) << watch.out;

  ASSERT_EQ(play.exitCode, 0) << play.err;
  EXPECT_NE(play.out.find(std::to_string(kFrames) +
                          " written, 0 skipped (0 busy, 0 changing, 0 unwritable)"),
            std::string::npos)
      << play.out;
}
#endif

}  // namespace
