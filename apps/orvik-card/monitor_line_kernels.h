// Vector kernels for the 4:2:2 lines the monitor decodes and measures (formats 0 and 1), chosen
// for the running processor. A kernel takes the whole blocks at the start of a line; the caller
// does the rest of the line, and every pixel a kernel could not decide, with its table path, which
// is the reference every kernel set is held to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace orvik::cli {

// R, G and B levels (8-bit scale) of a pixel in fixed point, scaled by 2^kYCbCrFixedBits, as the
// sums luma × (y - 64) + redOfCr × (cr - 512) and so on. 21 bits keep every sum of a 10-bit code
// triple inside 32 bits (the levels stay within ±1024).
inline constexpr int kYCbCrFixedBits = 21;
struct YCbCrFixedCoefficients {
  std::int32_t luma = 0;
  std::int32_t redOfCr = 0;
  std::int32_t greenOfCr = 0;
  std::int32_t greenOfCb = 0;
  std::int32_t blueOfCb = 0;
};
// Each coefficient is off by at most half a unit, so a sum is off by at most half a unit per code
// of distance from 64 or 512: under 1000 units. A level whose sum lies this close to a rounding
// step is not decided by a kernel; that pixel's pair is listed for the caller.
inline constexpr std::int32_t kYCbCrFixedRoundingMargin = 1024;

struct MonitorLineKernels {
  const char* name;
  // Decodes the first pixels of a 4:2:2 line in format 0 or 1 (at most `pixels`) to R, G, B bytes
  // at `rgb`, whole blocks only, and answers how many it decoded. The x of every pair with a
  // level near a rounding step is appended to `undecidedPairs`: those bytes the caller writes.
  // Where `luma` is given, the decoded pixels' codes go there and to `chromaCells` as
  // unpackYCbCrLine puts them: the scopes measure the line the picture is decoded from.
  std::uint32_t (*decodeYCbCrLine)(std::span<const std::byte> line, std::uint32_t format,
                                   std::uint32_t pixels, const YCbCrFixedCoefficients& k,
                                   std::uint8_t* rgb, std::vector<std::uint32_t>& undecidedPairs,
                                   std::uint16_t* luma, std::uint16_t* chromaCells);
  // The Y code values (10-bit scale) of the first pixels of a 4:2:2 line to `luma`, and one
  // vectorscope cell of each of their pairs, (cr / 4) × 256 + cb / 4, to `chromaCells`: whole
  // blocks only; answers how many pixels it took.
  std::uint32_t (*unpackYCbCrLine)(std::span<const std::byte> line, std::uint32_t format,
                                   std::uint32_t pixels, std::uint16_t* luma,
                                   std::uint16_t* chromaCells);
};

// Takes no block: the table paths do every pixel.
extern const MonitorLineKernels kReferenceMonitorLineKernels;
#if defined(__x86_64__) || defined(__i386__)
extern const MonitorLineKernels kAvx2MonitorLineKernels;
#endif

// Every set the running processor can execute: reference first, fastest last.
std::vector<const MonitorLineKernels*> SupportedMonitorLineKernels();
// The set in use: the fastest the processor runs, unless UseMonitorLineKernels chose another.
const MonitorLineKernels& ActiveMonitorLineKernels();
// Makes the named set active (tests and benchmarks, while nothing decodes). False, and nothing
// changed, when no such set exists or the processor cannot run it.
bool UseMonitorLineKernels(std::string_view name);

}  // namespace orvik::cli
