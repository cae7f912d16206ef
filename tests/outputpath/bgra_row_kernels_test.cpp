// Every faster B, G, R, A row kernel the processor runs gives the reference kernel's codes for
// every 8-bit colour, as luma and (at an even pixel) as chroma, with both matrices and both RGB
// ranges, in rows whose length leaves a tail the vector steps do not cover; and each writes every
// code of a row of any length, and nothing past it.
#include "outputpath/bgra_row_kernels.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace orvik::outputpath;
using orvik::colour::RgbRange;
using orvik::colour::YCbCrMatrix;

constexpr std::uint32_t kWidth = 4093;  // odd, and not a whole number of sixteen-pixel steps
constexpr std::uint32_t kColours = 1u << 24;

#if defined(__SANITIZE_ADDRESS__)
// Unoptimised and instrumented, every colour would take minutes: every seventh one (a stride
// prime to the byte boundaries, so every level of every channel still comes by) does.
constexpr std::uint32_t kColourStride = 7;
#else
constexpr std::uint32_t kColourStride = 1;
#endif

// Pixel x of a row holds colour (first + x * stride) as B, G, R, with an alpha that must not count.
std::vector<std::byte> RowOfColours(std::uint32_t first) {
  std::vector<std::byte> row(std::size_t{kWidth} * 4);
  for (std::uint32_t x = 0; x < kWidth; ++x) {
    const std::uint32_t colour = (first + x * kColourStride) % kColours;
    row[4 * x] = static_cast<std::byte>(colour & 0xFF);
    row[4 * x + 1] = static_cast<std::byte>(colour >> 8 & 0xFF);
    row[4 * x + 2] = static_cast<std::byte>(colour >> 16 & 0xFF);
    row[4 * x + 3] = static_cast<std::byte>(x * 37);
  }
  return row;
}

struct Codes {
  std::vector<std::uint16_t> y = std::vector<std::uint16_t>(kWidth);
  std::vector<std::uint16_t> cb = std::vector<std::uint16_t>((kWidth + 1) / 2);
  std::vector<std::uint16_t> cr = std::vector<std::uint16_t>((kWidth + 1) / 2);
};

TEST(BgraRowKernels, EveryKernelGivesTheReferenceCodesForEveryColour) {
  const std::vector<const BgraRowKernels*> kernels = SupportedBgraRowKernels();
  ASSERT_EQ(std::string(kernels.front()->name), "reference");
  if (kernels.size() == 1) GTEST_SKIP() << "the processor runs no faster kernel";
  for (const YCbCrMatrix matrix : {YCbCrMatrix::Bt601, YCbCrMatrix::Bt709}) {
    for (const RgbRange range : {RgbRange::Cgr, RgbRange::Smpte}) {
      const BgraRowMatrix& m = BgraRowMatrixOf(matrix, range);
      Codes expected;
      Codes got;
      std::size_t mismatches = 0;
      // Each colour once at an even pixel and once at an odd one: rows overlap by one pixel.
      for (std::uint64_t first = 0; first < std::uint64_t{kColours} + kWidth * kColourStride;
           first += std::uint64_t{kWidth - 1} * kColourStride) {
        const std::vector<std::byte> row = RowOfColours(static_cast<std::uint32_t>(first));
        kernels.front()->toYCbCr(row, m, expected.y, expected.cb, expected.cr);
        for (std::size_t k = 1; k < kernels.size(); ++k) {
          kernels[k]->toYCbCr(row, m, got.y, got.cb, got.cr);
          if (got.y != expected.y || got.cb != expected.cb || got.cr != expected.cr) {
            if (++mismatches <= 3) {
              ADD_FAILURE() << kernels[k]->name << " differs from the reference in the row from "
                            << "colour " << first << ", matrix "
                            << (matrix == YCbCrMatrix::Bt601 ? "601" : "709") << ", range "
                            << (range == RgbRange::Smpte ? "SMPTE" : "CGR");
            }
          }
        }
      }
      EXPECT_EQ(mismatches, 0u);
    }
  }
}

// The reference's codes of a few colours, worked out here from the formulas: white, black, the
// primaries, and a level that lands exactly halfway between two codes.
TEST(BgraRowKernels, ReferenceGivesTheStudioLevels) {
  struct Case {
    YCbCrMatrix matrix;
    RgbRange range;
    std::uint8_t r, g, b;
    std::uint16_t y, cb, cr;
  };
  const Case cases[] = {
      {YCbCrMatrix::Bt709, RgbRange::Cgr, 255, 255, 255, 940, 512, 512},
      {YCbCrMatrix::Bt709, RgbRange::Cgr, 0, 0, 0, 64, 512, 512},
      {YCbCrMatrix::Bt709, RgbRange::Smpte, 16, 16, 16, 64, 512, 512},
      // SMPTE white: 235 is code 940.
      {YCbCrMatrix::Bt601, RgbRange::Smpte, 235, 235, 235, 940, 512, 512},
      // BT.709 red at CGR: Y 64 + 876 x 0.2126 = 250.2376; Cr 512 + 448 = 960; Cb 512 - 448 x
      // 0.2126 / 0.9278 = 409.34...
      {YCbCrMatrix::Bt709, RgbRange::Cgr, 255, 0, 0, 250, 409, 960},
      // BT.601 blue at CGR: Y 64 + 876 x 0.114 = 163.864; Cb 960; Cr 512 - 448 x 0.114 / 0.701
      // = 439.14...
      {YCbCrMatrix::Bt601, RgbRange::Cgr, 0, 0, 255, 164, 960, 439},
      // Beyond SMPTE white, limited to the link's 1019.
      {YCbCrMatrix::Bt601, RgbRange::Smpte, 255, 255, 255, 1019, 512, 512},
  };
  const BgraRowKernels& reference = *SupportedBgraRowKernels().front();
  for (const Case& c : cases) {
    const std::vector<std::byte> row{std::byte{c.b}, std::byte{c.g}, std::byte{c.r},
                                     std::byte{0xFF}};
    std::uint16_t y = 0, cb = 0, cr = 0;
    reference.toYCbCr(row, BgraRowMatrixOf(c.matrix, c.range), {&y, 1}, {&cb, 1}, {&cr, 1});
    EXPECT_EQ(y, c.y) << int{c.r} << " " << int{c.g} << " " << int{c.b};
    EXPECT_EQ(cb, c.cb) << int{c.r} << " " << int{c.g} << " " << int{c.b};
    EXPECT_EQ(cr, c.cr) << int{c.r} << " " << int{c.g} << " " << int{c.b};
  }
}

TEST(BgraRowKernels, TheConversionSetNamesPickTheKernels) {
  const std::vector<const BgraRowKernels*> kernels = SupportedBgraRowKernels();
  EXPECT_EQ(&BgraRowKernelsNamed("reference"), kernels.front());
  EXPECT_EQ(&BgraRowKernelsNamed("ssse3"), kernels.front());
  EXPECT_EQ(&BgraRowKernelsNamed("auto"), kernels.back());
  EXPECT_EQ(&BgraRowKernelsNamed("no such set"), kernels.back());
  EXPECT_EQ(&BgraRowKernelsNamed("avx512"), kernels.back());
}

// Each faster kernel writes every code of a row of any length itself, short rows and the pixels
// after its last whole step included, and nothing past the row's codes: each output starts
// holding a value no code has, with a guard after it that must stay untouched.
TEST(BgraRowKernels, EveryKernelWritesEveryCodeOfEveryRowLengthAndNothingPast) {
  const std::vector<const BgraRowKernels*> kernels = SupportedBgraRowKernels();
  if (kernels.size() == 1) GTEST_SKIP() << "the processor runs no faster kernel";
  constexpr std::uint16_t kUnwritten = 0xFFFF;
  constexpr std::size_t kGuard = 40;
  constexpr std::size_t kRowsOfEachLength = 8;
  std::mt19937 random(41);
  std::uniform_int_distribution<int> level(0, 255);
  for (const YCbCrMatrix matrix : {YCbCrMatrix::Bt601, YCbCrMatrix::Bt709}) {
    for (const RgbRange range : {RgbRange::Cgr, RgbRange::Smpte}) {
      const BgraRowMatrix& m = BgraRowMatrixOf(matrix, range);
      for (std::size_t width = 1; width <= 100; ++width) {
        for (std::size_t n = 0; n < kRowsOfEachLength; ++n) {
          std::vector<std::byte> row(4 * width);
          for (std::byte& b : row) b = static_cast<std::byte>(level(random));
          const std::size_t chroma = (width + 1) / 2;
          std::vector<std::uint16_t> y(width), cb(chroma), cr(chroma);
          kernels.front()->toYCbCr(row, m, y, cb, cr);
          for (std::size_t k = 1; k < kernels.size(); ++k) {
            SCOPED_TRACE(std::string(kernels[k]->name) + ", width " + std::to_string(width) +
                         ", matrix " + (matrix == YCbCrMatrix::Bt601 ? "601" : "709") + ", range " +
                         (range == RgbRange::Smpte ? "SMPTE" : "CGR"));
            std::vector<std::uint16_t> gotY(width + kGuard, kUnwritten);
            std::vector<std::uint16_t> gotCb(chroma + kGuard, kUnwritten);
            std::vector<std::uint16_t> gotCr(chroma + kGuard, kUnwritten);
            kernels[k]->toYCbCr(row, m, std::span(gotY).first(width),
                                std::span(gotCb).first(chroma), std::span(gotCr).first(chroma));
            const std::vector<std::uint16_t> guard(kGuard, kUnwritten);
            ASSERT_EQ(std::vector(gotY.begin(), gotY.begin() + width), y);
            ASSERT_EQ(std::vector(gotCb.begin(), gotCb.begin() + chroma), cb);
            ASSERT_EQ(std::vector(gotCr.begin(), gotCr.begin() + chroma), cr);
            ASSERT_EQ(std::vector(gotY.begin() + width, gotY.end()), guard);
            ASSERT_EQ(std::vector(gotCb.begin() + chroma, gotCb.end()), guard);
            ASSERT_EQ(std::vector(gotCr.begin() + chroma, gotCr.end()), guard);
          }
        }
      }
    }
  }
}

}  // namespace
