// Whole staging frames: a host image converted in one pass against the step-by-step chain (reverse
// a copy, scale, swap, pack into a zero-filled frame), under every kernel set; a buffer full of old
// bytes gives the same frame as a cleared one; the host image is only read; bad geometry is
// refused.
#include "conversion_kernels.h"
#include "conversion_test_support.h"
#include "cpu_dispatch.h"
#include "frame_conversion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using orvik::conversion::testing::RandomBytes;
using orvik::conversion::testing::ScopedKernels;

using Packer = std::int32_t (*)(std::span<std::uint8_t>, std::uint32_t, std::int32_t,
                                std::span<const std::uint8_t>, std::int32_t, std::int32_t,
                                std::int32_t);

// Ties a frame buffer format number to the packer the step-by-step chain uses for it, and to the
// size of one packed line, which FrameFor needs to lay out the frame.
struct FormatUnderTest {
  std::uint32_t frameBufferFormat;
  Packer pack;
  // Bytes the card's line takes for `width` pixels (a partial 6-pixel group of format 0 counts).
  std::uint32_t (*lineBytes)(std::uint32_t width);
};

// Format 0 packs 6 pixels into 16 bytes and rounds up, so 1281 pixels take (1281 + 5) / 6 = 214
// groups, or 3424 bytes. Format 1 takes 2 bytes a pixel, and formats 2 and 4 take 4. Format 3 has
// no entry, and the refusal test below expects it to be refused.
const FormatUnderTest kFormats[] = {
    {0, PackYuv10, [](std::uint32_t w) { return (w + 5) / 6 * 16; }},
    {1, PackUyvy8, [](std::uint32_t w) { return 2 * w; }},
    {2, PackBgra8, [](std::uint32_t w) { return 4 * w; }},
    {4, PackRgb10, [](std::uint32_t w) { return 4 * w; }},
};

// The host image is hostWidth x hostHeight packed 3-byte pixels, and width x height is the picture
// it becomes inside the frame.
struct Geometry {
  const char* what;
  std::int32_t hostWidth, hostHeight;
  std::uint32_t width, height;  // active picture
  std::uint32_t offset;
  std::uint32_t linePadding;  // row bytes beyond the line
  std::uint32_t linesAfter;   // raster lines after the picture
  bool reverse;
};

// The list covers equal sizes, enlargement and reduction, a change on one axis only, single-pixel
// sources and destinations, and a width that leaves a partial 6-pixel group in format 0.
const Geometry kGeometries[] = {
    {"same size", 37, 5, 37, 5, 0, 0, 0, false},
    {"same size, reversed, offset, padded rows", 37, 5, 37, 5, 100, 24, 2, true},
    {"width with a partial 6-pixel group, odd", 1281, 3, 1281, 3, 0, 8, 1, true},
    {"UHD-like halving", 3840, 6, 1920, 3, 64, 0, 1, true},
    {"UHD to a 720-line width", 3840, 4, 1280, 3, 0, 16, 0, false},
    {"2K to a 1080-line width", 2048, 5, 1920, 4, 0, 0, 2, true},
    {"2K to a 720-line width", 2048, 4, 1280, 3, 32, 0, 0, false},
    {"720 wide enlarged to 1920", 720, 5, 1920, 9, 0, 0, 0, true},
    {"same width, taller", 13, 3, 13, 7, 0, 4, 1, false},
    {"same width, taller, reversed", 13, 3, 13, 7, 0, 4, 1, true},
    {"shorter, reversed", 40, 11, 40, 4, 0, 0, 0, true},
    {"one pixel to many", 1, 1, 7, 3, 8, 12, 1, true},
    {"many to one pixel", 65, 9, 1, 1, 4, 8, 1, false},
};

struct Frame {
  StagingLayout layout;
  std::size_t bytes;
};

// rowBytes is the packed line plus padding, and the frame holds the picture lines plus linesAfter
// more. For the padded same-size case in format 2, that is 4 * 37 + 24 = 172 bytes a row and 100 +
// 172 * 7 = 1304 bytes in all.
Frame FrameFor(const FormatUnderTest& format, const Geometry& g) {
  Frame frame;
  frame.layout.frameBufferFormat = format.frameBufferFormat;
  frame.layout.offset = g.offset;
  frame.layout.rowBytes = format.lineBytes(g.width) + g.linePadding;
  frame.layout.width = g.width;
  frame.layout.height = g.height;
  // Widening rowBytes to std::size_t first keeps the multiplication out of 32-bit arithmetic.
  frame.bytes = g.offset + std::size_t{frame.layout.rowBytes} * (g.height + g.linesAfter);
  return frame;
}

// The chain the frame path took before: reverse a copy of the host image, scale it to the picture
// when the sizes differ, swap red and blue, pack into a zero-filled frame.
std::vector<std::uint8_t> StepByStep(const FormatUnderTest& format, const Geometry& g,
                                     const std::vector<std::uint8_t>& host) {
  const Frame frame = FrameFor(format, g);
  // ReverseRows works in place, so it runs on a copy and the host image stays as generated for the
  // one-pass call.
  std::vector<std::uint8_t> copy = host;
  const std::int32_t hostPitch = 3 * g.hostWidth;
  if (g.reverse) {
    // EXPECT is used rather than ASSERT because gtest's ASSERT macros can only be used in
    // functions returning void.
    EXPECT_EQ(kConversionOk, ReverseRows(copy, g.hostWidth, g.hostHeight, hostPitch));
  }
  const auto w = static_cast<std::int32_t>(g.width);
  const auto h = static_cast<std::int32_t>(g.height);
  std::vector<std::uint8_t> working(3 * std::size_t{g.width} * g.height);
  // Equal sizes skip ScaleImage. The copy's pitch, 3 * hostWidth, then equals 3 * w, so the copy
  // already has the working layout.
  if (w == g.hostWidth && h == g.hostHeight) {
    working = copy;
  } else {
    EXPECT_EQ(kConversionOk,
              ScaleImage(working, 3 * w, w, h, copy, hostPitch, g.hostWidth, g.hostHeight));
  }
  EXPECT_EQ(kConversionOk, SwapRedBlue(working, 3 * w, w, h));
  // The frame is zero-filled, so the offset, row padding and lines after the picture read as zero
  // in the expected frame. Matching it from any starting buffer means the one-pass conversion must
  // write those bytes too.
  std::vector<std::uint8_t> staging(frame.bytes, 0);
  EXPECT_EQ(kConversionOk,
            format.pack(staging, frame.layout.offset,
                        static_cast<std::int32_t>(frame.layout.rowBytes), working, 3 * w, w, h));
  return staging;
}

// The staging buffer is taken by value, so each call starts from the caller's prefilled contents
// and returns the converted frame.
std::vector<std::uint8_t> InOnePass(const FormatUnderTest& format, const Geometry& g,
                                    const std::vector<std::uint8_t>& host,
                                    std::vector<std::uint8_t> staging) {
  const Frame frame = FrameFor(format, g);
  // The caller's buffer must have the size FrameFor computes, or the comparison with the
  // step-by-step frame would not line up.
  EXPECT_EQ(frame.bytes, staging.size());
  EXPECT_EQ(kConversionOk, ConvertHostImage(staging, frame.layout, host, 3 * g.hostWidth,
                                            g.hostWidth, g.hostHeight, g.reverse));
  return staging;
}

// Names each instantiation after the kernel set's name field.
std::string SetName(
    const ::testing::TestParamInfo<const orvik::conversion::ConversionKernels*>& info) {
  return info.param->name;
}

class StagingConversion
    : public ::testing::TestWithParam<const orvik::conversion::ConversionKernels*> {
 protected:
  void SetUp() override {
    // A kernel set that was built but cannot run on this processor is skipped rather than failed.
    if (!orvik::conversion::ProcessorRunsKernels(*GetParam())) {
      GTEST_SKIP() << "this processor cannot run the " << GetParam()->name << " kernels";
    }
    // kernels_ is optional so that the ScopedKernels is constructed only after the skip check, not
    // together with the fixture.
    kernels_.emplace(GetParam()->name);
    ASSERT_TRUE(kernels_->ok());
  }

 private:
  std::optional<ScopedKernels> kernels_;
};

// Every format is tried with every geometry. The one-pass result must match the chain whether the
// buffer starts zeroed, all 0xFF, or full of random bytes.
TEST_P(StagingConversion, OnePassGivesTheStepByStepFrameWhateverTheBufferHeld) {
  for (const FormatUnderTest& format : kFormats) {
    for (const Geometry& g : kGeometries) {
      SCOPED_TRACE(::testing::Message() << "format " << format.frameBufferFormat << ": " << g.what);
      // The second RandomBytes argument is computed from the geometry, so it differs between
      // geometries.
      const std::vector<std::uint8_t> host =
          RandomBytes(3 * std::size_t(g.hostWidth) * g.hostHeight,
                      static_cast<std::uint32_t>(g.hostWidth * 31 + g.height));
      const std::vector<std::uint8_t> expected = StepByStep(format, g, host);
      const std::size_t bytes = expected.size();
      ASSERT_EQ(expected, InOnePass(format, g, host, std::vector<std::uint8_t>(bytes, 0)));
      ASSERT_EQ(expected, InOnePass(format, g, host, std::vector<std::uint8_t>(bytes, 0xFF)));
      ASSERT_EQ(expected, InOnePass(format, g, host, RandomBytes(bytes, 99)));
    }
  }
}

// Only format 2 is used. After the conversion, the host vector is compared with a copy taken
// before it.
TEST_P(StagingConversion, HostImageIsOnlyRead) {
  for (const Geometry& g : kGeometries) {
    SCOPED_TRACE(g.what);
    const std::vector<std::uint8_t> original =
        RandomBytes(3 * std::size_t(g.hostWidth) * g.hostHeight, 5);
    const std::vector<std::uint8_t> host = original;
    InOnePass(kFormats[2], g, host,
              std::vector<std::uint8_t>(FrameFor(kFormats[2], g).bytes, 0x33));
    ASSERT_EQ(original, host);
  }
}

// There is one instantiation per kernel set that BuiltConversionKernels returns, and SetUp skips
// any set this processor cannot run.
INSTANTIATE_TEST_SUITE_P(EveryKernelSet, StagingConversion,
                         ::testing::ValuesIn(orvik::conversion::BuiltConversionKernels()), SetName);

TEST(StagingConversionGeometry, BadGeometryIsRefusedAndNothingIsWritten) {
  // Baseline: 12 x 4 host image onto a 12 x 4 picture in format 2, rows of 64 bytes, 256-byte
  // frame.
  struct Case {
    const char* what;
    StagingLayout layout;
    std::size_t stagingBytes;
    std::int32_t pitch, width, height;
    std::size_t hostBytes;
  };
  // Layouts list format, offset, row bytes, width and height. With 4 bytes a pixel the line is 48
  // bytes, so 47 row bytes fall short. A 239-byte frame ends one byte before 3 * 64 + 48 = 240. An
  // offset of 40 needs 40 + 240 = 280 of the 256 bytes. The last case has room for its single 4 *
  // 65536-byte line, so it is refused for its picture width alone.
  const Case cases[] = {
      {"format 3 is not written", {3, 0, 64, 12, 4}, 256, 36, 12, 4, 144},
      {"zero picture width", {2, 0, 64, 0, 4}, 256, 36, 12, 4, 144},
      {"zero picture height", {2, 0, 64, 12, 0}, 256, 36, 12, 4, 144},
      {"row bytes shorter than the packed line", {2, 0, 47, 12, 4}, 256, 36, 12, 4, 144},
      {"frame one byte short of the last line", {2, 0, 64, 12, 4}, 3 * 64 + 47, 36, 12, 4, 144},
      {"offset pushes the picture out", {2, 40, 64, 12, 4}, 256, 36, 12, 4, 144},
      {"host image one byte short", {2, 0, 64, 12, 4}, 256, 36, 12, 4, 143},
      {"host pitch shorter than a row", {2, 0, 64, 12, 4}, 256, 35, 12, 4, 144},
      {"zero host height", {2, 0, 64, 12, 4}, 256, 36, 12, 0, 144},
      {"scaled picture wider than the scaler takes",
       {2, 0, 4 * 65536, 65536, 1},
       4 * 65536,
       36,
       12,
       4,
       144},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> staging(c.stagingBytes, 0xEE);
    const std::vector<std::uint8_t> host(c.hostBytes, 7);
    EXPECT_EQ(kConversionFailed,
              ConvertHostImage(staging, c.layout, host, c.pitch, c.width, c.height, false));
    EXPECT_EQ(std::vector<std::uint8_t>(c.stagingBytes, 0xEE), staging);
  }
  // The unchanged baseline is accepted, so each case above is refused for the one value it
  // changes.
  std::vector<std::uint8_t> staging(256, 0xEE);
  EXPECT_EQ(kConversionOk, ConvertHostImage(staging, {2, 0, 64, 12, 4},
                                            std::vector<std::uint8_t>(144, 7), 36, 12, 4, false));
}

}  // namespace
