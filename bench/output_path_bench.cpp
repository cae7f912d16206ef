/*
 * Times, for a 1080-line frame, SDI1's connector picture against the monitor's decode of the same
 * frame store, with TimeInTurn running both in alternating order on each iteration. One run feeds
 * an 8-bit B, G, R, A frame, made by decoding the format-0 frame, through the first colour-space
 * stage. The other feeds the format-0 frame straight to SDI1. Each run stores its ratio of medians
 * in a static Ratios that PrintOutputPathSummary reads afterwards, so the summary shows figures
 * only for runs that completed.
 */
#include "output_path_bench.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "monitor_picture.h"
#include "monitor_scopes_bench.h"
#include "outputpath/connector_picture.h"
#include "outputpath/output_path_state.h"
#include "paired_timing.h"

namespace orvik::bench {
namespace {

constexpr std::uint32_t kStandard1080 = 0;
constexpr std::uint32_t kLines = 1080;
constexpr std::uint32_t kPixels = 1920;
constexpr std::uint32_t kFormat10BitYCbCr = 0;
constexpr std::uint32_t kFormat8BitBgra = 2;
// An odd count gives each median a single middle sample: with 21, index 10 has ten times on either
// side.
constexpr benchmark::IterationCount kFrames = 21;

// Each field stays empty until its run completes, and the summary reports an empty field as not
// run.
struct Ratios {
  std::optional<double> rgba;
  std::optional<double> ycbcr;
};
Ratios& Measured() {
  static Ratios ratios;
  return ratios;
}

// The programme picture of format 0, as the plug-in's 8-bit B, G, R, A frame.
std::vector<std::byte> HdFrameInFormat2(const std::vector<std::byte>& format0) {
  const std::optional<orvik::cli::MonitorPicture> picture = orvik::cli::DecodeMonitorPicture(
      format0, kStandard1080, kFormat10BitYCbCr, RasterShape{kLines, kPixels, 1280, 0});
  std::vector<std::byte> frame(std::size_t{kLines} * kPixels * 4);
  // A failed decode still yields a frame of the right size, with every byte zero.
  if (!picture) return frame;
  for (std::size_t i = 0; i < std::size_t{kLines} * kPixels; ++i) {
    // Reorders each decoded R, G, B triple into B, G, R and adds an opaque alpha byte.
    frame[4 * i] = std::byte{picture->rgb[3 * i + 2]};
    frame[4 * i + 1] = std::byte{picture->rgb[3 * i + 1]};
    frame[4 * i + 2] = std::byte{picture->rgb[3 * i]};
    frame[4 * i + 3] = std::byte{0xFF};
  }
  return frame;
}

// The routing the plug-in sets for its default choices: SDI1, SDI2 and analog from the first
// colour-space stage fed by the frame store's RGB (format 2), or from the frame store's YCbCr.
outputpath::OutputPathState StateFor(std::uint32_t format) {
  outputpath::OutputPathState state;
  state.boardID = 0x10196500;
  state.standard = kStandard1080;
  state.videoFormat = 2;
  state.channel1.frameBufferFormat = format;
  // The line pitch in words: format 2 holds one pixel per four-byte word, giving 1920; format 0
  // packs six pixels in four words, giving 1920 / 6 * 4 = 1280.
  state.channel1.shape =
      RasterShape{kLines, kPixels, format == kFormat8BitBgra ? kPixels : 1280u, 0};
  state.channel2 = state.channel1;
  if (format == kFormat8BitBgra) {
    state.routing[0] = 136u << 8;                // 136.1 <- the frame store's RGB
    state.routing[2] = 5u | 5u << 8 | 5u << 16;  // analog, SDI1, SDI2 <- the stage's YCbCr
  } else {
    state.routing[2] = 8u | 8u << 8 | 8u << 16;
  }
  return state;
}

void RunOutputPath(benchmark::State& state, std::uint32_t format, std::optional<double>& ratio) {
  const std::vector<std::byte> format0 = HdFrameInFormat0();
  const std::vector<std::byte> frame =
      format == kFormat8BitBgra ? HdFrameInFormat2(format0) : format0;
  const outputpath::OutputPathState board = StateFor(format);
  outputpath::ConnectorPicture connector;
  orvik::cli::MonitorPicture decoded;
  std::string failure;
  // Combined with && across every iteration, so a failure in any one iteration leaves it false.
  bool done = true;
  const PairedMedians medians = TimeInTurn(
      state,
      [&] {
        done = outputpath::ComputeConnector(board, {frame, {}}, outputpath::Connector::Sdi1,
                                            connector, failure) &&
               done;
      },
      [&] {
        done = orvik::cli::DecodeMonitorPictureInto(frame, kStandard1080, format,
                                                    board.channel1.shape, decoded) &&
               done;
      });
  if (!done) {
    state.SkipWithError(("the connector or the decode failed: " + failure).c_str());
    return;
  }
  // For example, 12 ms for the connector against 6 ms for the decode gives 2.0.
  ratio = medians.measured / medians.yardstick;
  state.counters["ratio"] = *ratio;
}

}  // namespace

void RegisterOutputPathBenchmark() {
  benchmark::RegisterBenchmark(
      "OutputPath/1080/sdi1/format2",
      [](benchmark::State& state) { RunOutputPath(state, kFormat8BitBgra, Measured().rgba); })
      ->Iterations(kFrames)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(
      "OutputPath/1080/sdi1/format0",
      [](benchmark::State& state) { RunOutputPath(state, kFormat10BitYCbCr, Measured().ycbcr); })
      ->Iterations(kFrames)
      ->Unit(benchmark::kMillisecond);
}

void PrintOutputPathSummary() {
  std::printf(
      "\nOutput path: SDI1's picture of a 1080-line frame against the monitor's decode of the "
      "same frame store, processor time (medians, timed in turn)\n");
  if (Measured().ycbcr) {
    std::printf("  10-bit YCbCr frame store straight on SDI1: %.2f\n", *Measured().ycbcr);
  }
  // The RGBA line is always printed, as not-run when absent; the YCbCr line is printed only when
  // it was measured.
  if (Measured().rgba) {
    std::printf("output-path-1080 ratio-to-framestore-decode %.2f\n", *Measured().rgba);
  } else {
    std::printf("output-path-1080 ratio-to-framestore-decode not-run\n");
  }
}

}  // namespace orvik::bench
