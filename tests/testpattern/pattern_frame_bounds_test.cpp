// Every pattern in every frame-buffer format the patterns are drawn in, on the 1080, 720, 525,
// 625-line, 1080-with-VANC and 2K rasters: the frame lands whole in the host-access frame, every
// word of it written, and not one byte around it changes. (The sanitizer build checks the host
// side of the same draws.)
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <span>
#include <string>
#include <tuple>

#include "pattern_rig.h"
#include "testpattern/pattern_catalogue.h"

namespace {

using orvik::test::PatternRig;
using orvik::test::Raster;

// A word none of the four formats can hold: formats 0 and 4 keep bits 30 and 31 clear, format 2
// writes alpha 0 or 255, and format 1 never has a component byte of 255.
constexpr std::uint32_t kUntouched = 0x7FFFFFFF;
constexpr std::size_t kGuardBytes = std::size_t{1} << 20;

struct RasterSize {
  Raster raster;
  std::uint32_t lines, pixels;
};
constexpr RasterSize kRasters[] = {
    {orvik::test::k1080, 1080, 1920}, {orvik::test::k720, 720, 1280}, {orvik::test::k525, 486, 720},
    {orvik::test::k625, 576, 720},    {orvik::test::k2K, 1556, 2048},
};
// With VANC the 1080-line raster grows to 1112 lines, or 1092 in the 4-byte formats.
constexpr Raster kVancRaster = orvik::test::k1080Vanc;

std::uint32_t WordsPerLine(std::uint32_t format, std::uint32_t pixels) {
  switch (format) {
    case 0:
      return (pixels + 47) / 48 * 32;
    case 1:
      return pixels / 2;
    default:
      return pixels;
  }
}

// The offset of the first word in [begin, end) that is (`untouched` true) or is not kUntouched,
// or `end`. One scan and one assertion a range: an assertion a word made the sanitizer build
// spend minutes here.
std::size_t FirstWordWhere(std::span<const std::byte> memory, std::size_t begin, std::size_t end,
                           bool untouched) {
  for (std::size_t offset = begin; offset < end; offset += 4) {
    std::uint32_t word = 0;
    std::memcpy(&word, memory.data() + offset, 4);
    if ((word == kUntouched) == untouched) return offset;
  }
  return end;
}

using BoundsCase = std::tuple<std::uint32_t, std::uint32_t, int>;  // pattern, format, raster

class PatternFrameBounds : public ::testing::TestWithParam<BoundsCase> {};

TEST_P(PatternFrameBounds, WritesExactlyItsFrame) {
  const auto [pattern, format, rasterIndex] = GetParam();
  const bool vanc = rasterIndex == static_cast<int>(std::size(kRasters));
  const std::uint32_t vancLines = format == 2 || format == 4 ? 1092 : 1112;
  const RasterSize size = vanc ? RasterSize{kVancRaster, vancLines, 1920} : kRasters[rasterIndex];
  PatternRig rig;
  ASSERT_TRUE(rig.Ready());
  auto& card = rig.Open(size.raster, format);
  ASSERT_TRUE(rig.Opened());

  const std::size_t frameStart = rig.FrameOffset(PatternRig::kHostFrame);
  const std::size_t frameBytes = std::size_t{size.lines} * WordsPerLine(format, size.pixels) * 4;
  ASSERT_LE(frameBytes, rig.SlotBytes());
  const std::size_t guardStart = frameStart - kGuardBytes;
  const std::size_t guardEnd = frameStart + rig.SlotBytes() + kGuardBytes;
  const auto memory = rig.View().MutableFrameMemory();
  for (std::size_t offset = guardStart; offset < guardEnd; offset += 4) {
    std::memcpy(memory.data() + offset, &kUntouched, 4);
  }

  ASSERT_TRUE(card.DownloadTestPattern(pattern));
  EXPECT_TRUE(card.messages.empty()) << card.messages.front();
  EXPECT_EQ(rig.View().Register(orvik::test::kOutputFrameRegister), PatternRig::kHostFrame);

  const std::size_t changedBefore = FirstWordWhere(memory, guardStart, frameStart, false);
  EXPECT_EQ(changedBefore, frameStart) << "before the frame at " << changedBefore - guardStart;
  const std::size_t frameEnd = frameStart + frameBytes;
  const std::size_t unwritten = FirstWordWhere(memory, frameStart, frameEnd, true);
  EXPECT_EQ(unwritten, frameEnd) << "frame word " << (unwritten - frameStart) / 4;
  const std::size_t changedPast = FirstWordWhere(memory, frameEnd, guardEnd, false);
  EXPECT_EQ(changedPast, guardEnd) << "past the frame at " << changedPast - frameStart;
}

std::string CaseName(const ::testing::TestParamInfo<BoundsCase>& info) {
  const auto [pattern, format, rasterIndex] = info.param;
  const bool vanc = rasterIndex == static_cast<int>(std::size(kRasters));
  return "Pattern" + std::to_string(pattern) + "_Format" + std::to_string(format) + "_" +
         (vanc ? kVancRaster.name : kRasters[rasterIndex].raster.name);
}

INSTANTIATE_TEST_SUITE_P(
    AllPatterns, PatternFrameBounds,
    ::testing::Combine(::testing::Range(0u, kTestPatternCount), ::testing::Values(0u, 1u, 2u, 4u),
                       ::testing::Range(0, static_cast<int>(std::size(kRasters)) + 1)),
    CaseName);

}  // namespace
