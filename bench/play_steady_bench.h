// `orvik-bench --play-steady`: a two-minute play at 50 fps into eight simulated boards at 1080p50
// on the house reference, run as the user runs it (orvik-host as a process, on a rig of its own),
// judged by what each board showed at each vertical interval: frames shown twice per 1000 shown.
// Not part of --quick, as it takes its two minutes.
#pragma once

namespace orvik::bench {

// Prints "play-steady-8x1080p50 repeats-per-1000 R" (target 0); false when the play could not run.
bool RunPlaySteadyBench();

}  // namespace orvik::bench
