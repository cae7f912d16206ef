// Names of the timed steps, shared by our own benchmarks and the peers', and the registration
// functions of each group.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

namespace orvik::bench {

inline const std::string kStepReverse = "ReverseRows 1920x1080 RGB (in place)";
inline const std::string kStepScale = "ScaleImage 1280x720 -> 1920x1080 bilinear";
inline const std::string kStepSwap = "SwapRedBlue 1920x1080 (in place)";
inline const std::string kStepBgra8 = "PackBgra8 1920x1080 -> format 2";
inline const std::string kStepUyvy8 = "PackUyvy8 1920x1080 -> format 1";
inline const std::string kStepRgb10 = "PackRgb10 1920x1080 -> format 4";
inline const std::string kStepYuv10 = "PackYuv10 1920x1080 -> format 0";

// Registers a benchmark reported in milliseconds; answers its name.
template <typename Body>
std::string RegisterTimed(const std::string& name, Body body) {
  benchmark::RegisterBenchmark(name.c_str(), body)->Unit(benchmark::kMillisecond);
  return name;
}

// The memcpy benchmark of `bytes` bytes (registered once per size).
std::string MemcpyBenchmark(std::size_t bytes);

void RegisterConversionSteps();
// The whole conversion of a UHD host image into a 1080-line frame against that of a 1920x1080 one:
// detail lines and the closing "scale-uhd ratio-to-1080 R" line (the largest ratio of the formats).
void PrintScaleUhdSummary();
void RegisterLibyuvPeers();
void RegisterFfmpegPeers();

}  // namespace orvik::bench
