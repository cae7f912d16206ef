// What computing a connector's picture costs beside today's frame-store decode of the same frame:
// a 1080-line programme-like picture in the plug-in's default frame-buffer format (8-bit RGBA)
// on SDI1 through the first colour-space stage, and the same picture in 10-bit YCbCr straight on
// SDI1.
#pragma once

namespace orvik::bench {

void RegisterOutputPathBenchmark();

// "output-path-1080 ratio-to-framestore-decode R": processor time of SDI1's picture over that of
// the monitor's decode of the frame store (target at most 2), for the RGBA frame; the YCbCr
// frame's ratio on the line before it.
void PrintOutputPathSummary();

}  // namespace orvik::bench
