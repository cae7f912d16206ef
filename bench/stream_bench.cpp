/*
 * Times, by the sending thread's processor clock, the sending of one 1080-line frame. SDI1's
 * picture of a test frame is packed into RFC 4175 packets and sent unpaced to a loopback socket
 * nobody reads, once per benchmark iteration. The same call then times the packing alone and runs
 * gst-launch-1.0 twice as child processes, taking GStreamer's per-frame cost as the difference.
 * All of it lands in one static Measured, which PrintStreamSummary reads later; each figure whose
 * measurement did not happen prints as not-run.
 */
#include "stream_bench.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "ipstream/paced_frame_sender.h"
#include "ipstream/rfc4175_packer.h"
#include "ipstream/rtp_clock.h"
#include "ipstream/udp_sender.h"
#include "monitor_scopes_bench.h"
#include "outputpath/connector_picture.h"
#include "outputpath/output_path_state.h"
#include "paired_timing.h"

// The process's environment, handed to each spawned gst-launch-1.0.
extern char** environ;

namespace orvik::bench {
namespace {

// About 16.67 ms, the frame interval of 1080p60.
constexpr double kInterval1080p60Ms = 1000.0 / 60.0;
// Iteration count of the benchmark, one frame each.
constexpr int kFrames = 60;
// The same frames through GStreamer, and through its source alone, whose cost is taken off.
constexpr int kPeerFrames = 120;
constexpr const char* kGstLaunch = "/usr/bin/gst-launch-1.0";

// Each optional stays empty until its measurement has run; problem says why the GStreamer figure
// is missing.
struct Measured {
  std::optional<double> oursMs;
  std::optional<double> packingMs;
  bool segmentationOffload = false;
  std::optional<double> gstreamerMs;
  std::string problem;
};
Measured& Results() {
  static Measured measured;
  return measured;
}

// Processor time of the calling thread only, in ms. Time spent waiting does not count, so the
// figure is the thread's own work.
double ThreadMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// A socket on 127.0.0.1 that takes the packets and is never read: the kernel drops what its
// small buffer cannot hold, as cheaply for our sender as for GStreamer's.
class UnreadPort {
 public:
  // Binding to port 0 lets the kernel pick a free port, which getsockname reads back. If socket,
  // bind or getsockname fails, port_ stays 0, and RunStream then opens no sender and skips.
  UnreadPort() {
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size) == 0)
      port_ = ntohs(address.sin_port);
  }
  ~UnreadPort() {
    if (socket_ >= 0) ::close(socket_);
  }
  UnreadPort(const UnreadPort&) = delete;
  UnreadPort& operator=(const UnreadPort&) = delete;
  std::uint16_t Port() const { return port_; }

 private:
  int socket_ = -1;
  std::uint16_t port_ = 0;
};

// SDI1's picture of the programme-like frame in 10-bit YCbCr, straight from the frame store.
std::optional<outputpath::ConnectorPicture> HdPicture(std::string& failure) {
  const std::vector<std::byte> frame = HdFrameInFormat0();
  outputpath::OutputPathState state;
  state.boardID = 0x10196500;
  state.videoFormat = 20;  // 1920x1080 @ 60.00p
  state.progressive = true;
  state.channel1.frameBufferFormat = 0;
  state.channel1.shape = RasterShape{1080, 1920, 1280, 0};
  // Both channels take the same frame-buffer format and raster shape.
  state.channel2 = state.channel1;
  state.routing[2] = 8u | 8u << 8 | 8u << 16;
  outputpath::ConnectorPicture picture;
  // On failure, ComputeConnector's text is left in failure and no picture is returned.
  if (!outputpath::ComputeConnector(state, {frame, {}}, outputpath::Connector::Sdi1, picture,
                                    failure))
    return std::nullopt;
  return picture;
}

// Processor time (user and system) of a child process running `args`; empty when it failed.
std::optional<double> ChildMilliseconds(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  // posix_spawn needs argv ended by a null pointer.
  argv.push_back(nullptr);
  pid_t pid = 0;
  // The path is used as given, not looked up on PATH.
  if (posix_spawn(&pid, args[0].c_str(), nullptr, nullptr, argv.data(), environ) != 0)
    return std::nullopt;
  int status = 0;
  rusage usage{};
  // wait4 returns the child's own resource use. A child that failed to start, died by a signal or
  // exited non-zero gives no time.
  if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return std::nullopt;
  const auto ms = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
  };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// GStreamer's per-frame cost of payloading and sending 1080-line 10-bit 4:2:2 frames (UYVP, the
// pixel groups RFC 4175 sends) with the same packet size: the whole pipeline, less the same
// pipeline with its source alone.
std::optional<double> GStreamerMillisecondsPerFrame(std::uint16_t port, std::string& problem) {
  if (::access(kGstLaunch, X_OK) != 0) {
    problem = "gst-launch-1.0 not found";
    return std::nullopt;
  }
  const std::string frames = "num-buffers=" + std::to_string(kPeerFrames);
  const std::string caps = "video/x-raw,format=UYVP,width=1920,height=1080,framerate=60/1";
  // The payloader's mtu is kDefaultMtu less kIpUdpHeaderBytes, so its packets are the size the
  // packer makes. sync=false lets udpsink send as fast as it can, as our unpaced send does.
  const std::optional<double> whole = ChildMilliseconds(
      {kGstLaunch, "-q", "videotestsrc", frames, "!", caps, "!", "rtpvrawpay",
       "mtu=" + std::to_string(ipstream::kDefaultMtu - ipstream::kIpUdpHeaderBytes), "!", "udpsink",
       "host=127.0.0.1", "port=" + std::to_string(port), "sync=false"});
  // The same source and caps into fakesink: the cost of making the frames, which is taken off the
  // whole.
  const std::optional<double> source = ChildMilliseconds(
      {kGstLaunch, "-q", "videotestsrc", frames, "!", caps, "!", "fakesink", "sync=false"});
  if (!whole || !source) {
    problem = "gst-launch-1.0 failed (gstreamer1.0-plugins-good has rtpvrawpay)";
    return std::nullopt;
  }
  // Example: 600 ms for the whole and 240 ms for the source alone give (600 - 240) / 120 = 3 ms a
  // frame.
  return (*whole - *source) / kPeerFrames;
}

void RunStream(benchmark::State& state) {
  Measured& results = Results();
  std::string failure;
  // failure is shared by the three setup steps, and the skip message carries whatever they left in
  // it.
  const std::optional<outputpath::ConnectorPicture> picture = HdPicture(failure);
  UnreadPort port;
  ipstream::StreamFormat format;
  format.width = 1920;
  format.height = 1080;
  // 60000 / 1000 is 60 frames a second.
  format.rateNumerator = 60000;
  format.rateDenominator = 1000;
  const auto packer = ipstream::Rfc4175Packer::Make(format, ipstream::kDefaultMtu, failure);
  // No sender is opened without a bound port.
  std::optional<ipstream::UdpSender> sender =
      port.Port() == 0
          ? std::nullopt
          : ipstream::UdpSender::Open({{"127.0.0.1", port.Port(), false}, 0, ""}, failure);
  if (!picture || !packer || !sender) {
    state.SkipWithError(("the stream cannot be set up: " + failure).c_str());
    return;
  }
  // Describes the picture for the packer: its size, its chroma width and its three planes.
  const ipstream::PictureView view{picture->width,
                                   picture->height,
                                   picture->ChromaWidth(),
                                   {picture->planes[0], picture->planes[1], picture->planes[2]}};
  const ipstream::RtpClock clock(format, 0);
  ipstream::PacedFrameSender paced(96, 1);
  std::vector<double> times;
  // Each iteration sends the next frame number.
  std::uint64_t frame = 0;
  for (auto _ : state) {
    ipstream::SentCounts counts;
    const double start = ThreadMilliseconds();
    // Unpaced: the processor time is the same, the benchmark does not wait out the interval.
    const bool sent =
        paced.SendFrame(*sender, *packer, view, clock, frame++, std::chrono::steady_clock::now(),
                        std::chrono::nanoseconds(0), counts, failure);
    // The time is kept before the result is checked, so a failed send is timed too. The early
    // return then leaves oursMs empty, and the summary prints not-run.
    times.push_back(ThreadMilliseconds() - start);
    if (!sent) {
      state.SkipWithError(failure.c_str());
      return;
    }
  }
  results.oursMs = Median(times);
  // Records whether the sender used UDP segmentation offload, for the summary's wording.
  results.segmentationOffload = sender->UsesSegmentationOffload();
  // The packing alone, into one packet's buffer over and over: what the sending adds is the rest.
  std::vector<std::uint8_t> packet(packer->MaxPacketBytes());
  std::vector<double> packing;
  // Five passes over a whole field; their median is the packing cost.
  for (int i = 0; i < 5; ++i) {
    const double start = ThreadMilliseconds();
    for (std::uint32_t p = 0; p < packer->PacketsPerField(); ++p)
      packer->WritePacket(view, {}, 0, p, packet);
    benchmark::DoNotOptimize(packet.data());
    packing.push_back(ThreadMilliseconds() - start);
  }
  results.packingMs = Median(packing);
  state.counters["ms_per_frame"] = *results.oursMs;
  // GStreamer is measured once per call of RunStream, after our frames, against the same unread
  // port; its failure text goes to problem.
  results.gstreamerMs = GStreamerMillisecondsPerFrame(port.Port(), results.problem);
  if (results.gstreamerMs) state.counters["gstreamer_ms_per_frame"] = *results.gstreamerMs;
}

}  // namespace

void RegisterStreamBenchmark() {
  // kFrames iterations, one frame each; the median of their times is the result.
  benchmark::RegisterBenchmark("Stream/1080/format0/sdi1", RunStream)
      ->Iterations(kFrames)
      ->Unit(benchmark::kMillisecond);
}

void PrintStreamSummary() {
  const Measured& results = Results();
  std::printf(
      "\nStream: one 1080-line frame packed into RFC 4175 packets and sent to 127.0.0.1, "
      "processor time of the sending thread (median)\n");
  // Without our figure, neither ratio can be formed.
  if (!results.oursMs) {
    std::printf("stream-1080 cpu-per-frame-interval not-run\n");
    std::printf("stream-1080 ratio-to-gstreamer not-run\n");
    return;
  }
  // A missing packing time prints as 0.
  std::printf("  %.2f ms a frame (packing %.2f ms, sent %s); GStreamer rtpvrawpay ! udpsink: ",
              *results.oursMs, results.packingMs.value_or(0),
              results.segmentationOffload ? "with UDP segmentation offload" : "by sendmmsg");
  if (results.gstreamerMs) {
    std::printf("%.2f ms a frame\n", *results.gstreamerMs);
  } else {
    std::printf("%s\n", results.problem.c_str());
  }
  // Example: 2.50 ms a frame over 16.67 ms prints 0.15.
  std::printf("stream-1080 cpu-per-frame-interval %.2f\n", *results.oursMs / kInterval1080p60Ms);
  // A GStreamer figure of zero or less, as when the source alone cost as much as the whole, prints
  // not-run instead of being divided by.
  if (results.gstreamerMs && *results.gstreamerMs > 0) {
    std::printf("stream-1080 ratio-to-gstreamer %.2f\n", *results.oursMs / *results.gstreamerMs);
  } else {
    std::printf("stream-1080 ratio-to-gstreamer not-run\n");
  }
}

}  // namespace orvik::bench
