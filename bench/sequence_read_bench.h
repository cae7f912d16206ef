// What the host's read-ahead spends on one frame of a 1080 OpenEXR or DPX sequence: the file's
// checks, its decode and the picture laid into a host image, as `orvik-host play` reads each frame.
#pragma once

namespace orvik::bench {

void RegisterSequenceReadBenchmark();

// "sequence-dpx-1080 read-ratio-to-interval R", then "sequence-exr-1080 read-ratio-to-interval R":
// processor time of reading one such frame, shared among the read-ahead's workers, over the 40 ms
// of a 25 fps frame (at most 1 keeps up).
void PrintSequenceReadSummary();

}  // namespace orvik::bench
