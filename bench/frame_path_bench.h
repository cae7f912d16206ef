// The output manager's frame path on simulated boards, and the lines it prints after the runs.
#pragma once

namespace orvik::bench {

// Registers the per-card frame path (formats 0, 1, 2 and 4; a 1920x1080 image and one scaled up
// from 1280x720) beside memcpy of the bytes it moves, and eight boards served by one frame.
void RegisterFramePathBenchmarks();

// One line per format, "eight-boards FORMAT ratio-to-floor R" (floor: memcpy of the host image and
// the eight board frames, timed in turn with the frames), then one per format,
// "frame-path FORMAT ratio-to-memcpy R": the last lines of the run.
void PrintFramePathSummary();

}  // namespace orvik::bench
