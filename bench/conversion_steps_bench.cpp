// Our conversion steps, each under the reference kernels and under the set chosen for this processor,
// the memcpy yardsticks, and whole conversion chains.
#include "bench_frames.h"
#include "bench_steps.h"
#include "bench_summary.h"
#include "cpu_dispatch.h"
#include "frame_conversion.h"

#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace orvik::bench {

namespace {

// Frame-buffer row bytes for a 1920-pixel row, as the card lays the formats out.
constexpr int32_t kYuv10RowBytes = 1920 / 6 * 16;
constexpr int32_t kUyvy8RowBytes = 1920 * 2;
constexpr int32_t kFourBytePixelRowBytes = 1920 * 4;

// Runs `body` per iteration with the named kernel set active.
void TimeWithKernels(benchmark::State& state, const std::string& variant, const std::function<void()>& body)
{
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

std::vector<std::string> VariantsToTime()
{
    const std::string best = orvik::conversion::SupportedConversionKernels().back()->name;
    return best == "reference" ? std::vector<std::string>{"reference"} : std::vector<std::string>{"reference", best};
}

void RegisterOwn(const std::string& step, const std::string& shortName, double bytesMoved,
                 const std::function<std::function<void()>()>& makeBody)
{
    SetStepBytes(step, bytesMoved, MemcpyBenchmark(static_cast<std::size_t>(bytesMoved)));
    for (const std::string& variant : VariantsToTime()) {
        const std::string name = RegisterTimed(shortName + "/" + variant, [variant, makeBody](benchmark::State& state) {
            const std::function<void()> body = makeBody();
            TimeWithKernels(state, variant, body);
        });
        AddOwnRun(step, "orvik " + variant, name);
    }
}

using Packer = int32_t (*)(std::span<uint8_t>, uint32_t, int32_t, std::span<const uint8_t>, int32_t, int32_t, int32_t);

// A packer over the HD frame into a staging frame of the format's row bytes.
std::function<std::function<void()>()> PackBody(Packer pack, int32_t rowBytes)
{
    return [pack, rowBytes] {
        auto staging = std::make_shared<std::vector<uint8_t>>(static_cast<std::size_t>(rowBytes) * kHdHeight);
        return std::function<void()>([pack, rowBytes, staging] {
            const RgbFrame& frame = HdFrame();
            pack(*staging, 0, rowBytes, frame.pixels, frame.Pitch(), frame.width, frame.height);
        });
    };
}

struct Chain {
    const char* format;
    Packer pack;
    int32_t rowBytes;
};

const Chain kChains[] = {
    {"format 0 (PackYuv10)", PackYuv10, kYuv10RowBytes},
    {"format 1 (PackUyvy8)", PackUyvy8, kUyvy8RowBytes},
    {"format 2 (PackBgra8)", PackBgra8, kFourBytePixelRowBytes},
    {"format 4 (PackRgb10)", PackRgb10, kFourBytePixelRowBytes},
};

// What the output manager does per card and frame after taking the locks: the working image (a copy,
// or the scaled image), the swap, the packing into a zeroed staging frame.
void RegisterChains()
{
    const std::string best = orvik::conversion::SupportedConversionKernels().back()->name;
    for (const Chain& chain : kChains) {
        for (const RgbFrame* source : {&HdFrame(), &HdReadyFrame()}) {
            const std::string step = std::string("Chain ") + std::to_string(source->width) + "x" +
                                     std::to_string(source->height) + " -> 1920x1080 " + chain.format;
            const double bytes = 3.0 * kHdWidth * kHdHeight;
            SetStepBytes(step, bytes, MemcpyBenchmark(static_cast<std::size_t>(bytes)));
            const std::string name = RegisterTimed(step + "/" + best, [chain, source, best](benchmark::State& state) {
                std::vector<uint8_t> working(3 * std::size_t{kHdWidth} * kHdHeight);
                std::vector<uint8_t> staging(static_cast<std::size_t>(chain.rowBytes) * kHdHeight);
                TimeWithKernels(state, best, [&] {
                    if (source->width == kHdWidth && source->height == kHdHeight) {
                        std::memcpy(working.data(), source->pixels.data(), working.size());
                    } else {
                        ScaleImage(working, 3 * kHdWidth, kHdWidth, kHdHeight, source->pixels, source->Pitch(),
                                   source->width, source->height);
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

}  // namespace

std::string MemcpyBenchmark(std::size_t bytes)
{
    static std::set<std::size_t> registered;
    const std::string name = "memcpy/" + std::to_string(bytes);
    if (registered.insert(bytes).second) {
        RegisterTimed(name, [bytes](benchmark::State& state) {
            std::vector<uint8_t> from(bytes, 1);
            std::vector<uint8_t> to(bytes, 0);
            for (auto _ : state) {
                std::memcpy(to.data(), from.data(), bytes);
                benchmark::ClobberMemory();
            }
        });
    }
    return name;
}

void RegisterConversionSteps()
{
    const double rgbBytes = 3.0 * kHdWidth * kHdHeight;
    const double fourBytePixelBytes = 4.0 * kHdWidth * kHdHeight;

    RegisterOwn(kStepReverse, "ReverseRows/1920x1080", rgbBytes, [] {
        auto image = std::make_shared<std::vector<uint8_t>>(HdFrame().pixels);
        return std::function<void()>([image] { ReverseRows(*image, kHdWidth, kHdHeight, 3 * kHdWidth); });
    });
    RegisterOwn(kStepScale, "ScaleImage/1280x720->1920x1080", rgbBytes, [] {
        auto scaled = std::make_shared<std::vector<uint8_t>>(3 * std::size_t{kHdWidth} * kHdHeight);
        return std::function<void()>([scaled] {
            const RgbFrame& source = HdReadyFrame();
            ScaleImage(*scaled, 3 * kHdWidth, kHdWidth, kHdHeight, source.pixels, source.Pitch(), source.width,
                       source.height);
        });
    });
    RegisterOwn(kStepSwap, "SwapRedBlue/1920x1080", rgbBytes, [] {
        auto image = std::make_shared<std::vector<uint8_t>>(HdFrame().pixels);
        return std::function<void()>([image] { SwapRedBlue(*image, 3 * kHdWidth, kHdWidth, kHdHeight); });
    });
    RegisterOwn(kStepBgra8, "PackBgra8/1920x1080", fourBytePixelBytes, PackBody(PackBgra8, kFourBytePixelRowBytes));
    RegisterOwn(kStepUyvy8, "PackUyvy8/1920x1080", rgbBytes, PackBody(PackUyvy8, kUyvy8RowBytes));
    RegisterOwn(kStepRgb10, "PackRgb10/1920x1080", fourBytePixelBytes, PackBody(PackRgb10, kFourBytePixelRowBytes));
    RegisterOwn(kStepYuv10, "PackYuv10/1920x1080", rgbBytes, PackBody(PackYuv10, kYuv10RowBytes));
    RegisterChains();
}

}  // namespace orvik::bench
