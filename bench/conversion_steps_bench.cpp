// Our conversion steps, each under the reference kernels and under the set chosen for this
// processor, the memcpy yardsticks, and whole conversion chains.
#include "bench_frames.h"
#include "bench_steps.h"
#include "bench_summary.h"
#include "cpu_dispatch.h"
#include "frame_conversion.h"
#include "paired_timing.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace orvik::bench {

namespace {

// Frame-buffer row bytes for a 1920-pixel row, as the card lays the formats out.
constexpr std::int32_t kYuv10RowBytes = 1920 / 6 * 16;
constexpr std::int32_t kUyvy8RowBytes = 1920 * 2;
constexpr std::int32_t kFourBytePixelRowBytes = 1920 * 4;

// Runs `body` per iteration with the named kernel set active.
void TimeWithKernels(benchmark::State& state, const std::string& variant,
                     const std::function<void()>& body) {
  if (!orvik::conversion::UseConversionKernels(variant)) {
    state.SkipWithError("kernel set not supported");
    return;
  }
  for (auto _ : state) {
    body();
    benchmark::ClobberMemory();
  }
  orvik::conversion::UseConversionKernels("auto");
}

// Every set this processor runs: reference, then each vector set up to the fastest.
std::vector<std::string> VariantsToTime() {
  std::vector<std::string> names;
  for (const orvik::conversion::ConversionKernels* kernels :
       orvik::conversion::SupportedConversionKernels()) {
    names.emplace_back(kernels->name);
  }
  return names;
}

void RegisterOwn(const std::string& step, const std::string& shortName, double bytesMoved,
                 const std::function<std::function<void()>()>& makeBody) {
  SetStepBytes(step, bytesMoved, MemcpyBenchmark(static_cast<std::size_t>(bytesMoved)));
  for (const std::string& variant : VariantsToTime()) {
    const std::string name =
        RegisterTimed(shortName + "/" + variant, [variant, makeBody](benchmark::State& state) {
          const std::function<void()> body = makeBody();
          TimeWithKernels(state, variant, body);
        });
    AddOwnRun(step, "orvik " + variant, name);
  }
}

using Packer = std::int32_t (*)(std::span<std::uint8_t>, std::uint32_t, std::int32_t,
                                std::span<const std::uint8_t>, std::int32_t, std::int32_t,
                                std::int32_t);

// A packer over the HD frame into a staging frame of the format's row bytes.
std::function<std::function<void()>()> PackBody(Packer pack, std::int32_t rowBytes) {
  return [pack, rowBytes] {
    auto staging =
        std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(rowBytes) * kHdHeight);
    return std::function<void()>([pack, rowBytes, staging] {
      const RgbFrame& frame = HdFrame();
      pack(*staging, 0, rowBytes, frame.pixels, frame.Pitch(), frame.width, frame.height);
    });
  };
}

struct Chain {
  const char* format;
  Packer pack;
  std::int32_t rowBytes;
};

const Chain kChains[] = {
    {"format 0 (PackYuv10)", PackYuv10, kYuv10RowBytes},
    {"format 1 (PackUyvy8)", PackUyvy8, kUyvy8RowBytes},
    {"format 2 (PackBgra8)", PackBgra8, kFourBytePixelRowBytes},
    {"format 4 (PackRgb10)", PackRgb10, kFourBytePixelRowBytes},
};

// What the output manager did per card and frame after taking the locks: the working image (a copy,
// or the scaled image), the swap, the packing into a zeroed staging frame.
void RegisterChains() {
  const std::string best = orvik::conversion::SupportedConversionKernels().back()->name;
  for (const Chain& chain : kChains) {
    for (const RgbFrame* source : {&HdFrame(), &HdReadyFrame()}) {
      const std::string step = std::string("Chain ") + std::to_string(source->width) + "x" +
                               std::to_string(source->height) + " -> 1920x1080 " + chain.format;
      const double bytes = 3.0 * kHdWidth * kHdHeight;
      SetStepBytes(step, bytes, MemcpyBenchmark(static_cast<std::size_t>(bytes)));
      const std::string name =
          RegisterTimed(step + "/" + best, [chain, source, best](benchmark::State& state) {
            std::vector<std::uint8_t> working(3 * std::size_t{kHdWidth} * kHdHeight);
            std::vector<std::uint8_t> staging(static_cast<std::size_t>(chain.rowBytes) * kHdHeight);
            TimeWithKernels(state, best, [&] {
              if (source->width == kHdWidth && source->height == kHdHeight) {
                std::memcpy(working.data(), source->pixels.data(), working.size());
              } else {
                ScaleImage(working, 3 * kHdWidth, kHdWidth, kHdHeight, source->pixels,
                           source->Pitch(), source->width, source->height);
              }
              SwapRedBlue(working, 3 * kHdWidth, kHdWidth, kHdHeight);
              std::memset(staging.data(), 0, staging.size());
              chain.pack(staging, 0, chain.rowBytes, working, 3 * kHdWidth, kHdWidth, kHdHeight);
            });
          });
      AddOwnRun(step, "orvik " + best, name);
    }
  }
}

// What the output manager does now per conversion: one pass from the host's B, G, R rows into a
// staging frame that is not cleared first (ConvertHostImage), for a 1920x1080, a 1280x720 and a
// 3840x2160 host image onto a 1920x1080 picture. The host hands a new image every frame, so besides
// converting one image again and again (it stays in the processor's cache, which a 1920x1080 image
// and its frame fit but a 3840x2160 one does not), each run also cycles through copies of the image
// that together outgrow the caches: every frame's image then comes from memory, as a new one would.
struct OnePassFormat {
  const char* format;
  std::uint32_t frameBufferFormat;
  std::int32_t rowBytes;
};

constexpr OnePassFormat kOnePassFormats[] = {
    {"format 0", 0, kYuv10RowBytes},
    {"format 1", 1, kUyvy8RowBytes},
    {"format 2", 2, kFourBytePixelRowBytes},
    {"format 4", 4, kFourBytePixelRowBytes},
};

// Bytes of host images cycled through: more than any cache of this class of processor holds.
constexpr std::size_t kFreshImageBytes = std::size_t{96} << 20;

std::string OnePassName(const OnePassFormat& format, const RgbFrame& source, bool fresh) {
  return std::string(fresh ? "OnePassFresh/" : "OnePass/") + format.format + "/" +
         std::to_string(source.width) + "x" + std::to_string(source.height);
}

// Copies of `source`, kFreshImageBytes of them together (at least two), made once per size.
const std::vector<std::vector<std::uint8_t>>& FreshImages(const RgbFrame& source) {
  static std::map<std::int32_t, std::vector<std::vector<std::uint8_t>>> images;
  std::vector<std::vector<std::uint8_t>>& copies = images[source.width];
  if (copies.empty()) {
    const std::size_t count = std::max<std::size_t>(2, kFreshImageBytes / source.pixels.size() + 1);
    copies.assign(count, source.pixels);
  }
  return copies;
}

void RegisterOnePass() {
  const std::string best = orvik::conversion::SupportedConversionKernels().back()->name;
  for (const bool fresh : {false, true}) {
    for (const OnePassFormat& format : kOnePassFormats) {
      for (const RgbFrame* source : {&HdFrame(), &HdReadyFrame(), &UhdFrame()}) {
        if (fresh && source == &HdReadyFrame()) {
          continue;
        }
        const std::string step = std::string("One pass ") + std::to_string(source->width) + "x" +
                                 std::to_string(source->height) + " B,G,R -> 1920x1080 " +
                                 format.format + " (ConvertHostImage, staging not cleared" +
                                 (fresh ? ", a new host image each frame)" : ")");
        const double bytes = std::max(3.0 * source->width * source->height,
                                      static_cast<double>(format.rowBytes) * kHdHeight);
        SetStepBytes(step, bytes, MemcpyBenchmark(static_cast<std::size_t>(bytes)));
        const std::string name = RegisterTimed(
            OnePassName(format, *source, fresh),
            [format, source, best, fresh](benchmark::State& state) {
              std::vector<std::uint8_t> staging(
                  static_cast<std::size_t>(format.rowBytes) * kHdHeight, 0x5A);
              const StagingLayout layout{
                  format.frameBufferFormat, 0, static_cast<std::uint32_t>(format.rowBytes),
                  static_cast<std::uint32_t>(kHdWidth), static_cast<std::uint32_t>(kHdHeight)};
              const std::vector<std::vector<std::uint8_t>> once{};
              const auto& images = fresh ? FreshImages(*source) : once;
              std::size_t next = 0;
              TimeWithKernels(state, best, [&] {
                const std::vector<std::uint8_t>& image = fresh ? images[next] : source->pixels;
                next = fresh ? (next + 1) % images.size() : 0;
                // Rows taken last to first, as for a card that cannot read bottom-up: the
                // harder order for the processor's prefetching.
                ConvertHostImage(staging, layout, image, source->Pitch(), source->width,
                                 source->height, true);
              });
            });
        AddOwnRun(step, "orvik " + best, name);
      }
    }
  }
}

// The scale-uhd line's figures: per format, one conversion from a 3840x2160 host image and one from
// a 1920x1080 image in turn, each a new image every frame, as the host delivers them.
constexpr benchmark::IterationCount kScaleUhdIterations = 21;

std::map<std::uint32_t, PairedMedians>& ScaleUhdTimes() {
  static std::map<std::uint32_t, PairedMedians> times;
  return times;
}

void RegisterScaleUhd() {
  const std::string best = orvik::conversion::SupportedConversionKernels().back()->name;
  for (const OnePassFormat& format : kOnePassFormats) {
    benchmark::RegisterBenchmark(
        (std::string("ScaleUhd/") + format.format + "/3840x2160-and-1920x1080").c_str(),
        [format, best](benchmark::State& state) {
          if (!orvik::conversion::UseConversionKernels(best)) {
            state.SkipWithError("kernel set not supported");
            return;
          }
          std::vector<std::uint8_t> staging(static_cast<std::size_t>(format.rowBytes) * kHdHeight,
                                            0x5A);
          const StagingLayout layout{
              format.frameBufferFormat, 0, static_cast<std::uint32_t>(format.rowBytes),
              static_cast<std::uint32_t>(kHdWidth), static_cast<std::uint32_t>(kHdHeight)};
          // The images are made before the timing starts.
          auto converter = [&](const RgbFrame& source) {
            return [&source, &staging, &layout, &images = FreshImages(source),
                    next = std::size_t{0}]() mutable {
              ConvertHostImage(staging, layout, images[next], source.Pitch(), source.width,
                               source.height, true);
              next = (next + 1) % images.size();
            };
          };
          ScaleUhdTimes()[format.frameBufferFormat] =
              TimeInTurn(state, converter(UhdFrame()), converter(HdFrame()));
          orvik::conversion::UseConversionKernels("auto");
        })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(kScaleUhdIterations);
  }
}

}  // namespace

void PrintScaleUhdSummary() {
  std::printf(
      "\nOne-pass conversion of a 3840x2160 host image into a 1080-line frame against a 1920x1080 "
      "one (processor ms, same run; 4x the source pixels). With a new host image each frame, as "
      "the host delivers them, the two are converted in turn, frame by frame (median of each); the "
      "closing line is the largest of those ratios.\n");
  bool allRun = true;
  double worst = 0;
  for (const bool fresh : {false, true}) {
    for (const OnePassFormat& format : kOnePassFormats) {
      const auto paired = ScaleUhdTimes().find(format.frameBufferFormat);
      const bool havePair = fresh && paired != ScaleUhdTimes().end();
      const double uhd = fresh ? (havePair ? paired->second.measured : -1.0)
                               : MeasuredMilliseconds(OnePassName(format, UhdFrame(), fresh));
      const double hd = fresh ? (havePair ? paired->second.yardstick : -1.0)
                              : MeasuredMilliseconds(OnePassName(format, HdFrame(), fresh));
      const char* images =
          fresh ? "a new host image each frame" : "the same host image again (cached)";
      if (uhd < 0 || hd <= 0) {
        std::printf("  %s, %s: not run\n", format.format, images);
        allRun = allRun && !fresh;
        continue;
      }
      std::printf("  %s, %s: %.3f ms from 3840x2160, %.3f ms from 1920x1080, ratio %.2f\n",
                  format.format, images, uhd, hd, uhd / hd);
      if (fresh) {
        worst = std::max(worst, uhd / hd);
      }
    }
  }
  if (allRun) {
    std::printf("scale-uhd ratio-to-1080 %.2f\n", worst);
  } else {
    std::printf("scale-uhd ratio-to-1080 not-run\n");
  }
}

std::string MemcpyBenchmark(std::size_t bytes) {
  static std::set<std::size_t> registered;
  const std::string name = "memcpy/" + std::to_string(bytes);
  if (registered.insert(bytes).second) {
    RegisterTimed(name, [bytes](benchmark::State& state) {
      std::vector<std::uint8_t> from(bytes, 1);
      std::vector<std::uint8_t> to(bytes, 0);
      for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
      }
    });
  }
  return name;
}

void RegisterConversionSteps() {
  const double rgbBytes = 3.0 * kHdWidth * kHdHeight;
  const double fourBytePixelBytes = 4.0 * kHdWidth * kHdHeight;

  RegisterOwn(kStepReverse, "ReverseRows/1920x1080", rgbBytes, [] {
    auto image = std::make_shared<std::vector<std::uint8_t>>(HdFrame().pixels);
    return std::function<void()>(
        [image] { ReverseRows(*image, kHdWidth, kHdHeight, 3 * kHdWidth); });
  });
  RegisterOwn(kStepScale, "ScaleImage/1280x720->1920x1080", rgbBytes, [] {
    auto scaled =
        std::make_shared<std::vector<std::uint8_t>>(3 * std::size_t{kHdWidth} * kHdHeight);
    return std::function<void()>([scaled] {
      const RgbFrame& source = HdReadyFrame();
      ScaleImage(*scaled, 3 * kHdWidth, kHdWidth, kHdHeight, source.pixels, source.Pitch(),
                 source.width, source.height);
    });
  });
  RegisterOwn(kStepSwap, "SwapRedBlue/1920x1080", rgbBytes, [] {
    auto image = std::make_shared<std::vector<std::uint8_t>>(HdFrame().pixels);
    return std::function<void()>(
        [image] { SwapRedBlue(*image, 3 * kHdWidth, kHdWidth, kHdHeight); });
  });
  RegisterOwn(kStepBgra8, "PackBgra8/1920x1080", fourBytePixelBytes,
              PackBody(PackBgra8, kFourBytePixelRowBytes));
  RegisterOwn(kStepUyvy8, "PackUyvy8/1920x1080", rgbBytes, PackBody(PackUyvy8, kUyvy8RowBytes));
  RegisterOwn(kStepRgb10, "PackRgb10/1920x1080", fourBytePixelBytes,
              PackBody(PackRgb10, kFourBytePixelRowBytes));
  RegisterOwn(kStepYuv10, "PackYuv10/1920x1080", rgbBytes, PackBody(PackYuv10, kYuv10RowBytes));
  RegisterChains();
  RegisterOnePass();
  RegisterScaleUhd();
}

}  // namespace orvik::bench
