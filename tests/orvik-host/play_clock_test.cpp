// A minute of play at 50 fps into four boards at 1080p50, run as processes, judged by what each
// board showed at each vertical interval (the board's own log of output frame switches): boards on
// the house reference show every frame once; free-running boards slip at the rate their crystal
// offsets predict, the play names them, and the board tool reports their drift.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host_process_test.h"
#include "process_runner.h"
#include "sim/sim_control.h"

namespace {

using orvik::sim::BoardView;
using orvik::sim::ScopedTestRig;
using orvik::test::ProcessResult;

constexpr int kBoards = 4;
constexpr std::int64_t kFrames = 60 * 50;  // a minute at 50 fps
constexpr std::int64_t kFirstSecond = 50;

// Repeats and frames replaced before they were shown, from the intervals at which the board
// switched to each frame of the play after its first second.
struct ShownFrames {
  std::int64_t repeated = 0;
  std::int64_t unseen = 0;
  std::int64_t judged = 0;
};

// The log ends with the play's frames and then the black frame of the cleanup.
ShownFrames JudgeAfterFirstSecond(const std::vector<std::uint64_t>& switches) {
  ShownFrames shown;
  if (switches.size() < static_cast<std::size_t>(kFrames) + 1) return shown;
  const std::size_t first = switches.size() - 1 - static_cast<std::size_t>(kFrames);
  for (std::size_t i = first + kFirstSecond; i + 1 < switches.size() - 1; ++i) {
    const std::uint64_t gap = switches[i + 1] - switches[i];
    if (gap == 0) ++shown.unseen;
    if (gap > 1) shown.repeated += static_cast<std::int64_t>(gap - 1);
    ++shown.judged;
  }
  return shown;
}

class PlayInStep : public HostProcessTest {
 protected:
  void SetUpRig(const std::string& rig, const std::string& reference) {
    rig_.emplace(rig);
    for (int board = 0; board < kBoards; ++board) {
      const ProcessResult set = Host({"prefs", "set", "--board", std::to_string(board),
                                      "primary-format=1080p50", "reference=" + reference});
      ASSERT_EQ(set.exitCode, 0) << set.err;
    }
  }

  ProcessResult PlayAMinute() {
    return Host(
        {"play", "--fps", "50", "--frames", std::to_string(kFrames), "--size", "1920x1080"});
  }

  ShownFrames Judge(int board) {
    const auto view = BoardView::Attach(4, static_cast<std::uint32_t>(board));
    EXPECT_TRUE(view.has_value());
    const std::vector<std::uint64_t> switches = view->OutputFrameSwitches();
    EXPECT_GE(switches.size(), static_cast<std::size_t>(kFrames) + 1) << "board " << board;
    return JudgeAfterFirstSecond(switches);
  }

  std::optional<ScopedTestRig> rig_;
};

TEST_F(PlayInStep, BoardsOnTheHouseReferenceShowEveryFrameOnce) {
  SetUpRig("4:0x10196500@+20,4:0x10196500@-20,4:0x10196500@+20,4:0x10196500@-20", "External");
  const ProcessResult play = PlayAMinute();
  ASSERT_EQ(play.exitCode, 0) << play.out << play.err;
  EXPECT_NE(play.out.find("at a vertical interrupt of board 0"), std::string::npos) << play.out;
  EXPECT_EQ(play.out.find("Not in phase"), std::string::npos) << play.out;
  for (int board = 0; board < kBoards; ++board) {
    const ShownFrames shown = Judge(board);
    EXPECT_EQ(shown.judged, kFrames - kFirstSecond - 1) << "board " << board;
    EXPECT_EQ(shown.repeated, 0) << "board " << board;
    EXPECT_EQ(shown.unseen, 0) << "board " << board;
  }
}

TEST_F(PlayInStep, FreeRunningBoardsSlipAtTheRateTheirCrystalsPredict) {
  const double offsetsPpm[kBoards] = {+20, -20, +20, -20};
  SetUpRig("4:0x10196500@+20,4:0x10196500@-20,4:0x10196500@+20,4:0x10196500@-20", "Free Run");
  const ProcessResult play = PlayAMinute();
  ASSERT_EQ(play.exitCode, 0) << play.out << play.err;
  const double clockRate = 1 + offsetsPpm[0] * 1e-6;  // board 0 paces the play
  for (int board = 0; board < kBoards; ++board) {
    const ShownFrames shown = Judge(board);
    // A board faster than the clock board shows some frames twice; a slower one misses some.
    const double gained = (1 + offsetsPpm[board] * 1e-6) / clockRate - 1;
    const double slips = std::abs(gained) * static_cast<double>(shown.judged);
    EXPECT_NEAR(static_cast<double>(shown.repeated), gained > 0 ? slips : 0, 1) << board;
    EXPECT_NEAR(static_cast<double>(shown.unseen), gained < 0 ? slips : 0, 1) << board;
    const std::string named =
        "Not in phase with the clock board 0: board " + std::to_string(board) + " (ID 0x10196500)";
    if (offsetsPpm[board] != offsetsPpm[0]) {
      EXPECT_NE(play.out.find(named), std::string::npos) << play.out;
    }
  }
  EXPECT_NE(play.out.find("drifts -40.0"), std::string::npos) << play.out;

  const ProcessResult status = orvik::test::RunProcess(ORVIK_CARD_BINARY, {"status", "--json"});
  ASSERT_EQ(status.exitCode, 0) << status.err;
  const nlohmann::json boards = nlohmann::json::parse(status.out)["boards"];
  ASSERT_EQ(boards.size(), static_cast<std::size_t>(kBoards));
  for (int board = 0; board < kBoards; ++board) {
    const nlohmann::json& reference = boards[static_cast<std::size_t>(board)]["reference"];
    EXPECT_EQ(reference["source"], "Free Run");
    EXPECT_FALSE(reference["locked"].get<bool>());
    EXPECT_GE(reference["driftWindowSeconds"].get<double>(), 59.0);
    EXPECT_NEAR(reference["driftPpm"].get<double>(), offsetsPpm[board], 0.05) << board;
    // A minute at 20 ppm: 1.2 ms.
    EXPECT_NEAR(reference["driftMs"].get<double>(), offsetsPpm[board] * 0.06, 0.01) << board;
  }
}

struct ClockBoardCase {
  std::vector<std::string> args;
  int exitCode;
  const char* said;  // in the output or the error stream
};

TEST_F(PlayInStep, PlaysByTheVerticalInterruptOfTheBoardItIsTold) {
  rig_.emplace("4:0x10196500,4:0x10196500");
  const ClockBoardCase cases[] = {
      {{}, 0, "Each frame goes out at a vertical interrupt of board 0."},
      {{"--clock-board", "1"}, 0, "Each frame goes out at a vertical interrupt of board 1."},
      {{"--clock-board", "2"},
       2,
       "--clock-board 2 is not a board the play drives (scan positions 0 to 1)"},
      {{"--clock-board", "x"}, 2, "--clock-board needs the scan position of a board"},
      {{"--clock-board"}, 2, "--clock-board needs the scan position of a board"},
  };
  for (const ClockBoardCase& c : cases) {
    std::vector<std::string> args = {"play", "--frames", "3", "--fps", "50", "--size", "64x36"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProcessResult play = Host(args);
    EXPECT_EQ(play.exitCode, c.exitCode) << play.out << play.err;
    EXPECT_NE((play.out + play.err).find(c.said), std::string::npos) << play.out << play.err;
  }
  // The plug-in's boards run free by default, each on its own crystal (+3 and -2 ppm by their
  // places in the rig): board 0 gains 5 ppm on the clock board 1.
  const ProcessResult play =
      Host({"play", "--frames", "60", "--fps", "50", "--size", "64x36", "--clock-board", "1"});
  ASSERT_EQ(play.exitCode, 0) << play.err;
  EXPECT_NE(play.out.find("Not in phase with the clock board 1: board 0 (ID 0x10196500), its "
                          "reference Free Run"),
            std::string::npos)
      << play.out;
  EXPECT_NE(play.out.find("drifts +5.0"), std::string::npos) << play.out;
  EXPECT_EQ(play.out.find("board 1 (ID 0x10196500), its reference"), std::string::npos);
}

}  // namespace
