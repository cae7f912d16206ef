// libyuv's operations comparable to our steps (single-threaded, as ours). libyuv's "RAW" is memory
// order R, G, B and its "ARGB" is memory order B, G, R, A, so RAWToARGB does exactly what PackBgra8
// does.
#include "bench_frames.h"
#include "bench_steps.h"
#include "bench_summary.h"

#include <vector>

#if defined(ORVIK_BENCH_HAVE_LIBYUV)
#include <libyuv.h>
#include <libyuv/scale_rgb.h>
#endif

namespace orvik::bench {

#if defined(ORVIK_BENCH_HAVE_LIBYUV)

namespace {

// One 1920x1080 frame at four bytes a pixel: 4 * 1920 * 1080 = 8,294,400 bytes, the size of both
// the ARGB and the AB30 buffers.
constexpr std::size_t kArgbBytes = 4 * std::size_t{kHdWidth} * kHdHeight;

}  // namespace

// Each registration times one libyuv call, or a chain of calls, on the shared host frames, writing
// into buffers allocated once before the loop; ClobberMemory after each pass keeps the output
// writes inside the timing.
void RegisterLibyuvPeers() {
  AddPeerRun(kStepReverse, "libyuv CopyPlane flipped (a copy)",
             RegisterTimed("libyuv/CopyPlane-flip/1920x1080", [](benchmark::State& state) {
               const RgbFrame& frame = HdFrame();
               std::vector<std::uint8_t> flipped(frame.pixels.size());
               for (auto _ : state) {
                 // Treats the RGB frame as one byte plane Pitch() bytes wide. The negative height
                 // makes CopyPlane read the rows bottom up, so the copy is the frame upside down.
                 libyuv::CopyPlane(frame.pixels.data(), frame.Pitch(), flipped.data(),
                                   frame.Pitch(), frame.Pitch(), -frame.height);
                 benchmark::ClobberMemory();
               }
             }));
  AddPeerRun(kStepScale, "libyuv RGBScale bilinear",
             RegisterTimed("libyuv/RGBScale/1280x720->1920x1080", [](benchmark::State& state) {
               const RgbFrame& source = HdReadyFrame();
               std::vector<std::uint8_t> scaled(3 * std::size_t{kHdWidth} * kHdHeight);
               for (auto _ : state) {
                 // Scales HdReadyFrame up to 1920x1080 with bilinear filtering, writing three
                 // bytes a pixel, so 5760 bytes a row.
                 libyuv::RGBScale(source.pixels.data(), source.Pitch(), source.width, source.height,
                                  scaled.data(), 3 * kHdWidth, kHdWidth, kHdHeight,
                                  libyuv::kFilterBilinear);
                 benchmark::ClobberMemory();
               }
             }));
  AddPeerRun(kStepSwap, "libyuv RAWToRGB24 (a copy)",
             RegisterTimed("libyuv/RAWToRGB24/1920x1080", [](benchmark::State& state) {
               const RgbFrame& frame = HdFrame();
               std::vector<std::uint8_t> swapped(frame.pixels.size());
               for (auto _ : state) {
                 // Swaps the first and third byte of each pixel, with the same pitch in and out.
                 libyuv::RAWToRGB24(frame.pixels.data(), frame.Pitch(), swapped.data(),
                                    frame.Pitch(), frame.width, frame.height);
                 benchmark::ClobberMemory();
               }
             }));
  AddPeerRun(kStepBgra8, "libyuv RAWToARGB",
             RegisterTimed("libyuv/RAWToARGB/1920x1080", [](benchmark::State& state) {
               const RgbFrame& frame = HdFrame();
               std::vector<std::uint8_t> argb(kArgbBytes);
               for (auto _ : state) {
                 libyuv::RAWToARGB(frame.pixels.data(), frame.Pitch(), argb.data(), 4 * kHdWidth,
                                   frame.width, frame.height);
                 benchmark::ClobberMemory();
               }
             }));
  // The frame reaches UYVY by way of ARGB, and both passes are timed; UYVY takes two bytes a
  // pixel, 3840 bytes a row.
  AddPeerRun(kStepUyvy8, "libyuv RAWToARGB + ARGBToUYVY",
             RegisterTimed("libyuv/RAWToARGB+ARGBToUYVY/1920x1080", [](benchmark::State& state) {
               const RgbFrame& frame = HdFrame();
               std::vector<std::uint8_t> argb(kArgbBytes);
               std::vector<std::uint8_t> uyvy(2 * std::size_t{kHdWidth} * kHdHeight);
               for (auto _ : state) {
                 libyuv::RAWToARGB(frame.pixels.data(), frame.Pitch(), argb.data(), 4 * kHdWidth,
                                   frame.width, frame.height);
                 libyuv::ARGBToUYVY(argb.data(), 4 * kHdWidth, uyvy.data(), 2 * kHdWidth,
                                    frame.width, frame.height);
                 benchmark::ClobberMemory();
               }
             }));
  // This chain also goes by way of ARGB; AB30 keeps four bytes a pixel, so its buffer is also
  // kArgbBytes long.
  AddPeerRun(kStepRgb10, "libyuv RAWToARGB + ARGBToAB30",
             RegisterTimed("libyuv/RAWToARGB+ARGBToAB30/1920x1080", [](benchmark::State& state) {
               const RgbFrame& frame = HdFrame();
               std::vector<std::uint8_t> argb(kArgbBytes);
               std::vector<std::uint8_t> ab30(kArgbBytes);
               for (auto _ : state) {
                 libyuv::RAWToARGB(frame.pixels.data(), frame.Pitch(), argb.data(), 4 * kHdWidth,
                                   frame.width, frame.height);
                 libyuv::ARGBToAB30(argb.data(), 4 * kHdWidth, ab30.data(), 4 * kHdWidth,
                                    frame.width, frame.height);
                 benchmark::ClobberMemory();
               }
             }));
  // Entered as unavailable even when libyuv is present, under a label that names the missing
  // packing.
  AddUnavailablePeer(kStepYuv10, "libyuv (no RGB to 10-bit 4:2:2 packing)");
}

#else

// Without libyuv, each of the six steps timed above is entered as unavailable; the 10-bit 4:2:2
// step is not in this list.
void RegisterLibyuvPeers() {
  for (const std::string* step :
       {&kStepReverse, &kStepScale, &kStepSwap, &kStepBgra8, &kStepUyvy8, &kStepRgb10}) {
    AddUnavailablePeer(*step, "libyuv");
  }
}

#endif

}  // namespace orvik::bench
