#include "monitor_scopes_bench.h"

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "bench_frames.h"
#include "monitor/scopes.h"
#include "monitor_picture.h"

namespace orvik::bench {
namespace {

constexpr std::uint32_t kStandard1080 = 0;
constexpr std::uint32_t kFormat10BitYCbCr = 0;
// Words a 1080-line raster line of format 0 takes on the card: 1920 pixels, six in four words.
constexpr std::uint32_t kWordsPerLine = 1280;
constexpr double k1080p60IntervalMs = 1000.0 / 60.0;
constexpr char kName[] = "MonitorDecodeScopes/1080/format0";
// A fixed number of frames, also under --quick: a frame takes milliseconds, and one or two give
// no steady figure.
constexpr benchmark::IterationCount kFrames = 20;

std::optional<double>& ProcessorMsPerFrame() {
  static std::optional<double> ms;
  return ms;
}

double ThreadProcessorMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

}  // namespace

// The bench's host picture as the card holds it in format 0 (BT.709 studio levels), so the scopes
// see a spread of levels and colours as in a real programme.
std::vector<std::byte> HdFrameInFormat0() {
  const RgbFrame& rgb = HdFrame();
  std::vector<std::byte> frame(std::size_t{kHdHeight} * kWordsPerLine * 4);
  std::vector<std::uint32_t> components(static_cast<std::size_t>(kHdWidth) * 2 + 2, 0);
  for (std::int32_t row = 0; row < kHdHeight; ++row) {
    const std::uint8_t* line = rgb.pixels.data() + static_cast<std::size_t>(row) * rgb.Pitch();
    for (std::int32_t x = 0; x < kHdWidth; ++x) {
      const double r = line[3 * x] / 255.0, g = line[3 * x + 1] / 255.0,
                   b = line[3 * x + 2] / 255.0;
      const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
      const auto code = [](double v) { return static_cast<std::uint32_t>(std::lround(v)); };
      const std::size_t pair = static_cast<std::size_t>(x / 2) * 4;
      components[pair + 1 + static_cast<std::size_t>(x % 2) * 2] = code(64 + 876 * y);
      if (x % 2 == 0) {
        components[pair] = code(512 + 896 * (b - y) / 1.8556);
        components[pair + 2] = code(512 + 896 * (r - y) / 1.5748);
      }
    }
    std::byte* out = frame.data() + static_cast<std::size_t>(row) * kWordsPerLine * 4;
    for (std::size_t word = 0; word < kWordsPerLine && 3 * word + 2 < components.size(); ++word) {
      const std::uint32_t packed =
          components[3 * word] | components[3 * word + 1] << 10 | components[3 * word + 2] << 20;
      for (std::size_t byte = 0; byte < 4; ++byte)
        out[4 * word + byte] = static_cast<std::byte>(packed >> (8 * byte));
    }
  }
  return frame;
}

void RegisterMonitorScopesBenchmark() {
  benchmark::RegisterBenchmark(
      kName,
      [](benchmark::State& state) {
        const std::vector<std::byte> frame = HdFrameInFormat0();
        const RasterShape shape{kHdHeight, kHdWidth, kWordsPerLine, 0};
        // Storage reused from frame to frame, as the monitor reuses it.
        cli::MonitorPicture picture;
        cli::Scopes scopes;
        // Once untimed: the decoder makes its tables of each matrix on first use, and the picture
        // and scope storage are allocated; the monitor pays both once, not per frame.
        cli::DecodePictureWithScopes(frame, kStandard1080, kFormat10BitYCbCr, shape, picture,
                                     scopes);
        // The median frame: other programs on the machine disturb single frames, not most.
        std::vector<double> frameMs;
        for (auto _ : state) {
          const double start = ThreadProcessorMs();
          // As the monitor does it with its scopes shown: one pass over the frame for both.
          const bool decoded = cli::DecodePictureWithScopes(frame, kStandard1080, kFormat10BitYCbCr,
                                                            shape, picture, scopes);
          frameMs.push_back(ThreadProcessorMs() - start);
          benchmark::DoNotOptimize(decoded);
          benchmark::DoNotOptimize(picture.rgb.data());
        }
        if (!frameMs.empty()) {
          std::nth_element(frameMs.begin(),
                           frameMs.begin() + static_cast<std::ptrdiff_t>(frameMs.size() / 2),
                           frameMs.end());
          ProcessorMsPerFrame() = frameMs[frameMs.size() / 2];
        }
      })
      ->Iterations(kFrames)
      ->Unit(benchmark::kMillisecond);
}

void PrintMonitorScopesSummary() {
  std::printf(
      "\nMonitor: decode and scopes of one 1080-line frame in format 0, processor ms on one core "
      "(median frame)\n");
  if (const std::optional<double> ms = ProcessorMsPerFrame()) {
    std::printf("  %.3f ms, against the %.3f ms of a 1080p60 frame\n", *ms, k1080p60IntervalMs);
    std::printf("monitor-decode-scopes ratio-to-1080p60-interval %.2f\n", *ms / k1080p60IntervalMs);
  } else {
    std::printf("monitor-decode-scopes ratio-to-1080p60-interval not-run\n");
  }
}

}  // namespace orvik::bench
