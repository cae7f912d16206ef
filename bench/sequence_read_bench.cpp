/*
 * Writes one 1920x1080 frame of the generated clip as an OpenEXR or DPX file into a temporary
 * folder. Google Benchmark iterations then time kReads reads of it through host::ReadImageFile,
 * and the median is kept per format in a static slot. PrintSequenceReadSummary reads those slots
 * afterwards, so the registered benchmarks must have run first; a slot left empty prints not-run.
 * The summary divides the median by the read-ahead's worker count and sets it against the 40 ms of
 * a 25 fps frame.
 */
#include "sequence_read_bench.h"

#include <OpenImageIO/imageio.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "frames_ahead.h"
#include "generated_clip.h"
#include "image_files.h"
#include "paired_timing.h"

namespace orvik::bench {
namespace {

namespace OIIO = OIIO_NAMESPACE;

constexpr int kReads = 15;
// 1000 ms over 25 frames.
constexpr double k25FpsIntervalMs = 40.0;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// The two kinds of sequence a compositor renders or receives.
enum class Kind { Exr, Dpx };

// One slot per format, empty until ReadFrames has timed at least one read of that format.
std::optional<double>& ProcessorMsPerFrame(Kind kind) {
  static std::optional<double> ms[2];
  return ms[kind == Kind::Exr ? 0 : 1];
}

// A frame of the generated clip as a renderer writes it: OpenEXR in RGBA half floats, ZIP
// compressed (its default), or DPX in 10-bit RGB words, with the rate in its header.
bool WriteRenderedFrame(const std::string& path, Kind kind) {
  hostsdk::Image picture(kWidth, kHeight);
  host::DrawGeneratedFrame(picture, 42);
  std::vector<float> pixels(static_cast<std::size_t>(kWidth) * kHeight * 4);
  for (int y = 0; y < kHeight; ++y) {
    const auto row = picture.Row(y);
    float* out = pixels.data() + static_cast<std::size_t>(y) * kWidth * 4;
    for (int x = 0; x < kWidth; ++x) {
      // B, G, R, A in the host image; a little gradient, as a render has no flat areas.
      const float shade = static_cast<float>(x + y) / static_cast<float>(kWidth + kHeight) * 0.05f;
      // Each 8-bit host channel is scaled to 0..1 and put in R, G, B order.
      out[x * 4 + 0] = row[x * 4 + 2] / 255.0f + shade;
      out[x * 4 + 1] = row[x * 4 + 1] / 255.0f + shade;
      out[x * 4 + 2] = row[x * 4 + 0] / 255.0f + shade;
      out[x * 4 + 3] = 1.0f;
    }
  }
  const bool exr = kind == Kind::Exr;
  // OpenEXR gets four half-float channels; DPX gets three 16-bit ones, of which the attribute
  // below says 10 bits are used.
  OIIO::ImageSpec layout(kWidth, kHeight, exr ? 4 : 3,
                         exr ? OIIO::TypeDesc::HALF : OIIO::TypeDesc::UINT16);
  if (exr) {
    layout.attribute("compression", "zip");
    // The rate is stored as the rational 25/1.
    const int rate[2] = {25, 1};
    layout.attribute("FramesPerSecond", OIIO::TypeRational, rate);
  } else {
    layout.attribute("oiio:BitsPerSample", 10);
    layout.attribute("dpx:FrameRate", 25.0f);
  }
  auto out = OIIO::ImageOutput::create(path);
  if (!out || !out->open(path, layout)) return false;
  // RGBA samples, of which a DPX frame takes the first three of each pixel.
  const OIIO::stride_t pixelBytes = 4 * sizeof(float);
  const bool written = out->write_image(OIIO::TypeDesc::FLOAT, pixels.data(), pixelBytes);
  // close runs whether or not the write succeeded, and the frame counts as written only if both
  // did.
  return out->close() && written;
}

void ReadFrames(benchmark::State& state, Kind kind) {
  char pattern[] = "/tmp/orvik-bench-sequence-XXXXXX";
  // mkdtemp replaces the Xs in pattern in place, so pattern then names the folder it made.
  if (::mkdtemp(pattern) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::filesystem::path folder(pattern);
  const std::string path =
      (folder / (kind == Kind::Exr ? "render.0001.exr" : "render.0001.dpx")).string();
  if (!WriteRenderedFrame(path, kind)) {
    state.SkipWithError("the frame could not be written");
  } else {
    std::vector<double> readMs;
    for (auto _ : state) {
      const double began = ProcessMilliseconds();
      std::string error;
      std::optional<hostsdk::Image> image = host::ReadImageFile(path, error);
      // The time is kept before the result is checked, so a failing read is still timed.
      readMs.push_back(ProcessMilliseconds() - began);
      if (!image) {
        state.SkipWithError(error.c_str());
        break;
      }
      // Touching the first row keeps the read from being optimized away.
      benchmark::DoNotOptimize(image->Row(0).data());
    }
    if (!readMs.empty()) ProcessorMsPerFrame(kind) = Median(std::move(readMs));
  }
  // The folder is removed whether or not the frame was written, and a failure to remove it is
  // ignored.
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace

void RegisterSequenceReadBenchmark() {
  // Fixed iterations, so the median is of exactly kReads reads.
  benchmark::RegisterBenchmark("sequence_exr_1080/read_frame", ReadFrames, Kind::Exr)
      ->Iterations(kReads)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("sequence_dpx_1080/read_frame", ReadFrames, Kind::Dpx)
      ->Iterations(kReads)
      ->Unit(benchmark::kMillisecond);
}

void PrintSequenceReadSummary() {
  const std::size_t workers = host::DefaultReadAheadWorkers();
  std::printf(
      "\nSequence read-ahead: one 1920x1080 frame read as `orvik-host play` reads a sequence "
      "(OpenEXR RGBA half-float ZIP, DPX 10-bit RGB), processor ms (median of %d), shared among "
      "its %zu workers\n",
      kReads, workers);
  // DPX is printed before OpenEXR, the order the header gives for the two lines.
  for (const Kind kind : {Kind::Dpx, Kind::Exr}) {
    const char* name = kind == Kind::Exr ? "sequence-exr-1080" : "sequence-dpx-1080";
    if (const std::optional<double> ms = ProcessorMsPerFrame(kind)) {
      // Example: a 120 ms read shared by 8 workers is 15 ms each, and 15 / 40 prints a ratio of
      // 0.38.
      const double perWorker = *ms / static_cast<double>(workers);
      std::printf(
          "  %s: %.3f ms a frame, %.3f ms per worker, against the %.3f ms of a 25 fps frame\n",
          kind == Kind::Exr ? "OpenEXR" : "DPX", *ms, perWorker, k25FpsIntervalMs);
      std::printf("%s read-ratio-to-interval %.2f\n", name, perWorker / k25FpsIntervalMs);
    } else {
      std::printf("%s read-ratio-to-interval not-run\n", name);
    }
  }
}

}  // namespace orvik::bench
