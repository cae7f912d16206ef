// A measurement and its yardstick timed in turn, iteration by iteration. On a shared machine the
// memory bandwidth a process gets changes from second to second with the work beside it; timed in
// separate runs, a ratio carries that drift, timed in turn both sides see the same machine. The
// order alternates, so that neither side always follows the other's use of the caches.
#pragma once

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace orvik::bench {

// Processor time of the whole process (every thread of it) in milliseconds: time spent waiting for
// the processor is not the measured work's.
inline double ProcessMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The median of `times`; negative when there are none.
inline double Median(std::vector<double> times) {
  if (times.empty()) {
    return -1.0;
  }
  const auto middle = times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2);
  std::nth_element(times.begin(), middle, times.end());
  return *middle;
}

struct PairedMedians {
  double measured = -1.0;
  double yardstick = -1.0;
};

// Per iteration of `state`, `measured` and `yardstick` once each, in alternating order; the median
// processor time of each.
template <typename Measured, typename Yardstick>
PairedMedians TimeInTurn(benchmark::State& state, Measured measured, Yardstick yardstick) {
  std::vector<double> measuredTimes;
  std::vector<double> yardstickTimes;
  auto timeOnce = [](auto& body, std::vector<double>& times) {
    const double start = ProcessMilliseconds();
    body();
    benchmark::ClobberMemory();
    times.push_back(ProcessMilliseconds() - start);
  };
  bool measuredFirst = true;
  for (auto _ : state) {
    if (measuredFirst) {
      timeOnce(measured, measuredTimes);
      timeOnce(yardstick, yardstickTimes);
    } else {
      timeOnce(yardstick, yardstickTimes);
      timeOnce(measured, measuredTimes);
    }
    measuredFirst = !measuredFirst;
  }
  return {Median(std::move(measuredTimes)), Median(std::move(yardstickTimes))};
}

}  // namespace orvik::bench
