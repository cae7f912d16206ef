// What `orvik-card monitor --all --scopes` spends on one refresh of an eight-board grid, every
// board showing a new 1080-line frame: per board, the lines its cell shows read from a simulated
// board, and the cell's picture, scopes and traces made at the cell's size.
#pragma once

namespace orvik::bench {

void RegisterMonitorGridBenchmark();

// "monitor-grid-8 ratio-to-interval R": processor time of one such refresh over the 40 ms of a
// 25 fps frame (at most 0.5 leaves the window half the interval).
void PrintMonitorGridSummary();

}  // namespace orvik::bench
