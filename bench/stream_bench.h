// What sending a board's picture as an ST 2110-20 stream costs: one 1080-line frame of format 0,
// as SDI1 carries it, packed into RFC 4175 packets and sent to 127.0.0.1, against the frame
// interval of 1080p60 and against GStreamer's payloader and UDP sink sending the same frames.
#pragma once

namespace orvik::bench {

void RegisterStreamBenchmark();

// "stream-1080 cpu-per-frame-interval R" (processor time of the sending thread per frame over
// 16.67 ms; the aim is at most 0.25) and "stream-1080 ratio-to-gstreamer R" (that time over
// GStreamer's rtpvrawpay ! udpsink per frame, measured in the same run; the aim is at most 0.5).
void PrintStreamSummary();

}  // namespace orvik::bench
