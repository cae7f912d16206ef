// What `orvik-card monitor --scopes` spends on one frame: the picture decoded from the frame as the
// card stores it, plus the waveform and vectorscope, for a 1080-line frame on one core.
#pragma once

#include <cstddef>
#include <vector>

namespace orvik::bench {

// A 1920x1080 programme-like picture as the card stores it in format 0 (1280 words a line).
std::vector<std::byte> HdFrameInFormat0();

void RegisterMonitorScopesBenchmark();

// "monitor-decode-scopes ratio-to-1080p60-interval R": processor time of one frame's decode and
// scopes over the 16.67 ms a 1080p60 frame lasts (at most 0.5 leaves the monitor half the interval
// for reading the board and drawing).
void PrintMonitorScopesSummary();

}  // namespace orvik::bench
