#include "play_eight_bench.h"

#include <cstdint>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "host_play_rig.h"
#include "sim/sim_control.h"

namespace orvik::bench {
namespace {

constexpr int kBoards = 8;
constexpr std::int64_t kFrames = 600;  // 10 s at 60 fps
constexpr double kRate = 60.0;

// The sums of "N late" over the play's progress line (frames that left the player late) and its
// per-board lines (frames written more than a frame after the player sent them).
struct LateCounts {
  long long player = 0;
  long long boards = 0;
};

LateCounts LateCountsOf(const std::string& log) {
  LateCounts counts;
  const std::regex progress(R"((\d+)/\d+ frames sent, [^,]+, (\d+) late)");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), progress);
       it != std::sregex_iterator(); ++it) {
    counts.player = std::stoll((*it)[2].str());  // the last progress line is the whole play's
  }
  const std::regex board(R"(Board \d+ \(ID [^)]*\): .*?, (\d+) late,)");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), board); it != std::sregex_iterator();
       ++it) {
    counts.boards += std::stoll((*it)[1].str());
  }
  return counts;
}

}  // namespace

bool RunPlayEightBench() {
  HostPlayRig rig;
  const std::string heading = "Eight boards at 60: " + std::to_string(kFrames) +
                              " frames of the generated clip at 60 fps into " +
                              std::to_string(kBoards) +
                              " boards at 1080p60 on the house reference (10 s of material)";
  if (!PlayGeneratedClip(rig, "play-eight-1080p60 time-ratio", kBoards,
                         {"primary-format=1080p60", "reference=External"}, heading, 60, kFrames)) {
    return false;
  }

  // The board's own timeline: the vertical interval at which it first showed the play's first
  // frame, to the one at which it first showed the cleanup's black frame.
  double slowest = 0;
  int judged = 0;
  for (int board = 0; board < kBoards; ++board) {
    const auto view = sim::BoardView::Attach(4, static_cast<std::uint32_t>(board));
    if (!view) continue;
    const std::vector<std::uint64_t> switches = view->OutputFrameSwitches();
    if (switches.size() < static_cast<std::size_t>(kFrames) + 1) continue;
    const std::size_t first = switches.size() - 1 - static_cast<std::size_t>(kFrames);
    const std::uint64_t intervals = switches.back() - switches[first];
    const double seconds = static_cast<double>(intervals) / kRate;
    if (seconds > slowest) slowest = seconds;
    ++judged;
  }
  if (judged == 0) {
    std::printf("play-eight-1080p60 time-ratio not-run (no board logged the play)\n");
    return false;
  }
  const LateCounts late = LateCountsOf(rig.Log());
  const double material = static_cast<double>(kFrames) / kRate;
  std::printf(
      "  %d boards judged: the slowest showed the %lld frames in %.2f s; late frames: %lld from "
      "the player, %lld written to the boards\n",
      judged, static_cast<long long>(kFrames), slowest, late.player, late.boards);
  std::printf("play-eight-1080p60 time-ratio %.3f\n", slowest / material);
  return true;
}

}  // namespace orvik::bench
