// `orvik-bench --play-eight`: the generated clip played at 60 fps into eight simulated boards at
// 1080p60 on the house reference, run as the user runs it (orvik-host as a process). The time the
// 600 frames took on the boards' own timeline, over the material's 10 s, and the frames the play
// and the boards counted late.
#pragma once

namespace orvik::bench {

// Prints "play-eight-1080p60 time-ratio R" (target at most 1.02, with no late frame); false when
// the play could not run.
bool RunPlayEightBench();

}  // namespace orvik::bench
