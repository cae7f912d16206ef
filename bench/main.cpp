// orvik-bench: times the frame conversion on 1080-line frames against memcpy and peer libraries in
// one run. `--quick` keeps every benchmark short (the whole run well under 30 s); the usual Google
// Benchmark flags (--benchmark_filter=...) work too. `--play-steady` runs only the two-minute play
// into eight boards (play_steady_bench.h), `--play-eight` only the 10 s play into eight boards at
// 1080p60 (play_eight_bench.h).
#include "bench_steps.h"
#include "bench_summary.h"
#include "cpu_dispatch.h"
#include "frame_path_bench.h"
#include "monitor_grid_bench.h"
#include "monitor_scopes_bench.h"
#include "output_path_bench.h"
#include "play_eight_bench.h"
#include "play_steady_bench.h"
#include "stream_bench.h"
#if ORVIK_BENCH_HAVE_SEQUENCE_READ
#include "sequence_read_bench.h"
#endif

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  std::vector<char*> arguments;
  bool quick = false;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) {
      quick = true;
    } else if (std::strcmp(argv[i], "--play-steady") == 0) {
      // Two minutes of play on its own: timing it beside the other benchmarks would disturb both.
      return orvik::bench::RunPlaySteadyBench() ? 0 : 1;
    } else if (std::strcmp(argv[i], "--play-eight") == 0) {
      return orvik::bench::RunPlayEightBench() ? 0 : 1;
    } else {
      arguments.push_back(argv[i]);
    }
  }
  std::string quickTime = "--benchmark_min_time=0.02";
  if (quick) {
    arguments.insert(arguments.begin() + 1, quickTime.data());
  }
  int count = static_cast<int>(arguments.size());
  benchmark::Initialize(&count, arguments.data());
  if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) {
    return 1;
  }

  std::printf("Conversion kernels: %s (chosen for this processor)\n", InitialiseFrameConversion());
  orvik::bench::RegisterConversionSteps();
  orvik::bench::RegisterLibyuvPeers();
  orvik::bench::RegisterFfmpegPeers();
  orvik::bench::RegisterFramePathBenchmarks();
  orvik::bench::RegisterMonitorScopesBenchmark();
  orvik::bench::RegisterMonitorGridBenchmark();
  orvik::bench::RegisterOutputPathBenchmark();
  orvik::bench::RegisterStreamBenchmark();
#if ORVIK_BENCH_HAVE_SEQUENCE_READ
  orvik::bench::RegisterSequenceReadBenchmark();
#endif

  orvik::bench::SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  orvik::bench::PrintSummary();
  // Before the frame-path and scale-uhd lines, which are the last lines of the run.
  orvik::bench::PrintMonitorScopesSummary();
  orvik::bench::PrintMonitorGridSummary();
  orvik::bench::PrintOutputPathSummary();
  orvik::bench::PrintStreamSummary();
#if ORVIK_BENCH_HAVE_SEQUENCE_READ
  orvik::bench::PrintSequenceReadSummary();
#endif
  orvik::bench::PrintFramePathSummary();
  orvik::bench::PrintScaleUhdSummary();
  return 0;
}
