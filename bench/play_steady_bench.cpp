/*
 * Plays the generated clip through a HostPlayRig into eight boards at 50 fps. It then reads each
 * board's log of output frame switches and judges every frame after the first second by how many
 * vertical intervals it stayed on. The result is the extra intervals frames were held, per 1000
 * frames judged, summed over the boards that logged the play.
 */
#include "play_steady_bench.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host_play_rig.h"
#include "sim/sim_control.h"

namespace orvik::bench {
namespace {

constexpr int kBoards = 8;
constexpr std::int64_t kFrames = 2 * 60 * 50;  // two minutes at 50 fps
// The first second is the boards taking the format; the play is judged after it.
constexpr std::int64_t kFirstSecond = 50;

}  // namespace

bool RunPlaySteadyBench() {
  HostPlayRig rig;
  const std::string heading = "Steady play: " + std::to_string(kFrames) +
                              " frames at 50 fps into " + std::to_string(kBoards) +
                              " boards at 1080p50 on the house reference (two minutes), what "
                              "each board showed at each vertical interval after the first second";
  if (!PlayGeneratedClip(rig, "play-steady-8x1080p50 repeats-per-1000", kBoards,
                         {"primary-format=1080p50", "reference=External"}, heading, 50, kFrames)) {
    return false;
  }

  std::int64_t shown = 0;
  std::int64_t repeated = 0;
  std::int64_t unseen = 0;
  for (int board = 0; board < kBoards; ++board) {
    const auto view = sim::BoardView::Attach(4, static_cast<std::uint32_t>(board));
    // A board that cannot be attached adds nothing to any count.
    if (!view) continue;
    // The play's frames, then the black frame of the cleanup.
    const std::vector<std::uint64_t> switches = view->OutputFrameSwitches();
    // A board whose log is shorter than the play plus the black frame is left out of every count.
    if (switches.size() < static_cast<std::size_t>(kFrames) + 1) continue;
    // Index of the play's first frame. With exactly 6001 switches it is 0, and the loop then
    // judges frames 50 through 5998, 5949 in all. The last play frame is not judged, as its gap
    // runs into the cleanup.
    const std::size_t first = switches.size() - 1 - static_cast<std::size_t>(kFrames);
    for (std::size_t i = first + kFirstSecond; i + 2 < switches.size(); ++i) {
      // Vertical intervals between this frame's switch and the next: 1 is a clean frame, 0 means
      // it was replaced before it was shown, and 3 counts as two repeats.
      const std::uint64_t gap = switches[i + 1] - switches[i];
      if (gap == 0) ++unseen;
      if (gap > 1) repeated += static_cast<std::int64_t>(gap - 1);
      ++shown;
    }
  }
  // Zero judged frames means no board gave a usable log, so there is no ratio to print.
  if (shown == 0) {
    std::printf("play-steady-8x1080p50 repeats-per-1000 not-run (no board logged the play)\n");
    return false;
  }
  std::printf("  %lld frames judged on %d boards: %lld shown twice, %lld replaced unseen\n",
              static_cast<long long>(shown), kBoards, static_cast<long long>(repeated),
              static_cast<long long>(unseen));
  // Example: 30 repeats over 47592 frames judged prints 0.63.
  std::printf("play-steady-8x1080p50 repeats-per-1000 %.2f\n",
              1000.0 * static_cast<double>(repeated) / static_cast<double>(shown));
  return true;
}

}  // namespace orvik::bench
