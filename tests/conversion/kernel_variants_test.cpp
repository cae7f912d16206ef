// Every faster kernel set against the reference, byte for byte, on random and edge rows. Row
// kernels get buffers exactly as long as the row, so a kernel that reads or writes past its row
// trips the address sanitizer build.
#include "conversion_kernels.h"
#include "conversion_test_support.h"
#include "cpu_dispatch.h"
#include "frame_conversion.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using orvik::conversion::ConversionKernels;
using orvik::conversion::kReferenceKernels;
using orvik::conversion::testing::RandomBytes;
using orvik::conversion::testing::ScopedKernels;

// Every vector set built into the library; one the processor cannot run is skipped by name.
std::vector<const ConversionKernels*> FasterKernelSets() {
  std::vector<const ConversionKernels*> sets;
  for (const ConversionKernels* kernels : orvik::conversion::BuiltConversionKernels()) {
    if (kernels != &kReferenceKernels) {
      sets.push_back(kernels);
    }
  }
  return sets;
}

std::string SetName(const ::testing::TestParamInfo<const ConversionKernels*>& info) {
  return info.param->name;
}

// Widths that fall on and around every vector step (4, 5, 6, 8, 12, 16, 32 pixels), 1-pixel rows,
// and the frame widths the cards use.
std::vector<std::uint32_t> EdgeWidths() {
  std::vector<std::uint32_t> widths;
  for (std::uint32_t w = 1; w <= 100; ++w) {
    widths.push_back(w);
  }
  for (std::uint32_t w : {127u, 128u, 129u, 719u, 720u, 1279u, 1280u, 1281u, 1919u, 1920u}) {
    widths.push_back(w);
  }
  return widths;
}

// Random rows plus flat black, flat white, and a row alternating the extremes.
std::vector<std::vector<std::uint8_t>> RowsFor(std::uint32_t width) {
  const std::size_t bytes = 3 * std::size_t{width};
  std::vector<std::vector<std::uint8_t>> rows;
  for (std::uint32_t seed = 0; seed < 3; ++seed) {
    rows.push_back(RandomBytes(bytes, width * 7 + seed));
  }
  rows.emplace_back(bytes, 0);
  rows.emplace_back(bytes, 255);
  std::vector<std::uint8_t> alternating(bytes);
  for (std::size_t i = 0; i < bytes; ++i) {
    alternating[i] = (i / 3) % 2 == 0 ? 255 : 0;
  }
  rows.push_back(alternating);
  return rows;
}

using orvik::conversion::RowPacker;

struct PackerUnderTest {
  const char* name;
  RowPacker ConversionKernels::*packer;
  std::uint64_t (*rowBytes)(std::uint64_t);
  bool fromBgr;
};

// The 4:2:2 packers first.
const PackerUnderTest kRowPackers[] = {
    {"packYuv10Row", &ConversionKernels::packYuv10Row, orvik::conversion::Yuv10RowBytes, false},
    {"packUyvy8Row", &ConversionKernels::packUyvy8Row, orvik::conversion::Uyvy8RowBytes, false},
    {"packYuv10RowFromBgr", &ConversionKernels::packYuv10RowFromBgr,
     orvik::conversion::Yuv10RowBytes, true},
    {"packUyvy8RowFromBgr", &ConversionKernels::packUyvy8RowFromBgr,
     orvik::conversion::Uyvy8RowBytes, true},
    {"packBgra8Row", &ConversionKernels::packBgra8Row, orvik::conversion::Bgra8RowBytes, false},
    {"packRgb10Row", &ConversionKernels::packRgb10Row, orvik::conversion::Rgb10RowBytes, false},
    {"packBgra8RowFromBgr", &ConversionKernels::packBgra8RowFromBgr,
     orvik::conversion::Bgra8RowBytes, true},
    {"packRgb10RowFromBgr", &ConversionKernels::packRgb10RowFromBgr,
     orvik::conversion::Rgb10RowBytes, true},
};

// The packer of the same format that reads R, G, B.
RowPacker ConversionKernels::*RgbTwin(const PackerUnderTest& packer) {
  const orvik::conversion::PackerPair pairs[] = {
      orvik::conversion::kYuv10Packers, orvik::conversion::kUyvy8Packers,
      orvik::conversion::kBgra8Packers, orvik::conversion::kRgb10Packers};
  for (const auto& pair : pairs) {
    if (pair.fromBgr == packer.packer || pair.fromRgb == packer.packer) {
      return pair.fromRgb;
    }
  }
  return nullptr;
}

class KernelSetMatchesReference : public ::testing::TestWithParam<const ConversionKernels*> {
 protected:
  void SetUp() override {
    if (!orvik::conversion::ProcessorRunsKernels(*GetParam())) {
      GTEST_SKIP() << "this processor cannot run the " << GetParam()->name << " kernels";
    }
  }
};

// The B, G, R packers of the reference against swapping first and packing R, G, B: the definition
// of what they must give. Every faster set is then held to the reference below.
TEST(ReferenceKernels, BgrPackersEqualSwapThenPack) {
  for (const PackerUnderTest& packer : kRowPackers) {
    if (!packer.fromBgr) {
      continue;
    }
    for (std::uint32_t width : EdgeWidths()) {
      const std::size_t outputBytes = packer.rowBytes(width);
      if (outputBytes == 0) {
        continue;
      }
      for (const std::vector<std::uint8_t>& row : RowsFor(width)) {
        std::vector<std::uint8_t> swapped = row;
        kReferenceKernels.swapRedBlueRow(swapped, width);
        std::vector<std::uint8_t> expected(outputBytes, 0x5A);
        std::vector<std::uint8_t> actual(outputBytes, 0x5A);
        (kReferenceKernels.*RgbTwin(packer))(swapped, expected, width);
        (kReferenceKernels.*packer.packer)(row, actual, width);
        ASSERT_EQ(expected, actual) << packer.name << " width " << width;
      }
    }
  }
}

TEST_P(KernelSetMatchesReference, PackersOnRandomAndEdgeRows) {
  const ConversionKernels& fast = *GetParam();
  for (const PackerUnderTest& packer : kRowPackers) {
    for (std::uint32_t width : EdgeWidths()) {
      const std::size_t outputBytes = packer.rowBytes(width);
      if (outputBytes == 0) {
        continue;
      }
      for (const std::vector<std::uint8_t>& row : RowsFor(width)) {
        // Exactly sized heap buffers, prefilled alike: untouched bytes must match too.
        std::vector<std::uint8_t> expected(outputBytes, 0x5A);
        std::vector<std::uint8_t> actual(outputBytes, 0x5A);
        const std::vector<std::uint8_t> input = row;
        (kReferenceKernels.*packer.packer)(input, expected, width);
        (fast.*packer.packer)(input, actual, width);
        ASSERT_EQ(expected, actual) << packer.name << " width " << width;
      }
    }
  }
}

TEST_P(KernelSetMatchesReference, SwapOnRandomAndEdgeRows) {
  const ConversionKernels& fast = *GetParam();
  for (std::uint32_t width : EdgeWidths()) {
    for (const std::vector<std::uint8_t>& row : RowsFor(width)) {
      std::vector<std::uint8_t> expected = row;
      std::vector<std::uint8_t> actual = row;
      kReferenceKernels.swapRedBlueRow(expected, width);
      fast.swapRedBlueRow(actual, width);
      ASSERT_EQ(expected, actual) << "width " << width;
    }
  }
}

// Every 8-bit R, G, B triple through every packer of either source order: the floating-point ones
// must round identically in every set, the fixed-point ones must filter identically.
TEST_P(KernelSetMatchesReference, FourTwoTwoPackersOverEveryColour) {
  const ConversionKernels& fast = *GetParam();
  constexpr std::uint32_t kWidth = 65536;  // all green and blue values for one red value
  std::vector<std::uint8_t> row(3 * kWidth);
  std::vector<std::uint8_t> expected;
  std::vector<std::uint8_t> actual;
  for (std::uint32_t red = 0; red < 256; ++red) {
    for (std::uint32_t i = 0; i < kWidth; ++i) {
      row[3 * i] = static_cast<std::uint8_t>(red);
      row[3 * i + 1] = static_cast<std::uint8_t>(i >> 8);
      row[3 * i + 2] = static_cast<std::uint8_t>(i);
    }
    for (const PackerUnderTest& packer : kRowPackers) {
      expected.assign(packer.rowBytes(kWidth), 0);
      actual.assign(packer.rowBytes(kWidth), 0);
      (kReferenceKernels.*packer.packer)(row, expected,
                                         kWidth - 1);  // odd width: the lone pixel too
      (fast.*packer.packer)(row, actual, kWidth - 1);
      ASSERT_EQ(expected, actual) << packer.name << " red " << red;
    }
  }
}

TEST_P(KernelSetMatchesReference, ScaledFramesOnRandomImages) {
  struct Size {
    int w, h;
  };
  const std::pair<Size, Size> cases[] = {
      {{1, 1}, {5, 3}},       {{3, 2}, {1, 1}},       {{7, 5}, {1920, 3}},
      {{1280, 6}, {1920, 9}}, {{1920, 9}, {1280, 6}}, {{1920, 8}, {640, 3}},
      {{720, 7}, {1920, 16}}, {{33, 17}, {17, 33}},   {{6, 4}, {7, 4}},
      {{100, 3}, {100, 7}},   {{1279, 5}, {1921, 4}}, {{16, 2}, {64, 2}},
      {{3840, 8}, {1920, 4}}, {{3840, 9}, {1280, 3}}, {{2048, 5}, {1920, 3}},
      {{2048, 6}, {1280, 4}}, {{720, 3}, {1080, 5}},  {{1921, 3}, {1, 1}},
      {{5, 2}, {1, 7}},
  };
  for (const auto& [from, to] : cases) {
    SCOPED_TRACE(::testing::Message() << from.w << "x" << from.h << " -> " << to.w << "x" << to.h);
    const std::vector<std::uint8_t> source = RandomBytes(
        static_cast<std::size_t>(from.w * from.h * 3), static_cast<std::uint32_t>(from.w + to.w));
    auto scaleWith = [&](const char* set) {
      ScopedKernels kernels(set);
      EXPECT_TRUE(kernels.ok());
      std::vector<std::uint8_t> destination(static_cast<std::size_t>(to.w * to.h * 3), 0);
      EXPECT_EQ(kConversionOk,
                ScaleImage(destination, to.w * 3, to.w, to.h, source, from.w * 3, from.w, from.h));
      return destination;
    };
    ASSERT_EQ(scaleWith("reference"), scaleWith(GetParam()->name));
  }
}

// The horizontal pass of `fast` gives the reference's bytes: the source row exactly sized, the
// output row with the stated slack.
void ExpectScaledAsReference(const ConversionKernels& fast, const std::vector<std::uint8_t>& source,
                             const orvik::conversion::HorizontalFilter& filter) {
  const std::size_t pictureBytes = 3 * std::size_t{filter.destinationWidth};
  const std::size_t outputBytes = pictureBytes + orvik::conversion::kScaledRowSlack;
  std::vector<std::uint8_t> expected(outputBytes, 0);
  std::vector<std::uint8_t> actual(outputBytes, 0);
  kReferenceKernels.scaleRowHorizontal(source, expected, filter);
  fast.scaleRowHorizontal(source, actual, filter);
  ASSERT_TRUE(std::equal(expected.begin(),
                         expected.begin() + static_cast<std::ptrdiff_t>(pictureBytes),
                         actual.begin()));
}

TEST_P(KernelSetMatchesReference, ScaleKernelsOnExactRows) {
  const ConversionKernels& fast = *GetParam();
  for (const auto& [sourceWidth, destinationWidth] :
       {std::pair{1u, 9u}, std::pair{5u, 8u}, std::pair{6u, 16u}, std::pair{720u, 1920u},
        std::pair{1280u, 1920u}, std::pair{1920u, 1280u}, std::pair{1921u, 640u},
        std::pair{17u, 69u}}) {
    SCOPED_TRACE(::testing::Message() << sourceWidth << " -> " << destinationWidth);
    const auto filter = orvik::conversion::MakeHorizontalFilter(destinationWidth, sourceWidth);
    ExpectScaledAsReference(fast, RandomBytes(3 * std::size_t{sourceWidth}, sourceWidth), filter);
    if (HasFatalFailure()) return;
  }
  for (std::size_t bytes : {1u, 31u, 32u, 33u, 100u, 5760u}) {
    const std::vector<std::uint8_t> upper = RandomBytes(bytes, 1);
    const std::vector<std::uint8_t> lower = RandomBytes(bytes, 2);
    for (int fraction = 0; fraction < 128; ++fraction) {
      std::vector<std::uint8_t> expected(bytes);
      std::vector<std::uint8_t> actual(bytes);
      kReferenceKernels.blendRows(upper, lower, expected, static_cast<std::uint8_t>(fraction));
      fast.blendRows(upper, lower, actual, static_cast<std::uint8_t>(fraction));
      ASSERT_EQ(expected, actual) << bytes << " bytes, fraction " << fraction;
    }
  }
}

TEST_P(KernelSetMatchesReference, ExchangeRowsOnEveryLengthAroundTheVectors) {
  const ConversionKernels& fast = *GetParam();
  for (std::size_t bytes :
       {1u, 15u, 16u, 17u, 63u, 64u, 65u, 127u, 128u, 129u, 200u, 5760u, 11520u}) {
    const std::vector<std::uint8_t> first = RandomBytes(bytes, 3);
    const std::vector<std::uint8_t> second = RandomBytes(bytes, 4);
    std::vector<std::uint8_t> a = first;
    std::vector<std::uint8_t> b = second;
    fast.exchangeRows(a, b);
    ASSERT_EQ(second, a) << bytes;
    ASSERT_EQ(first, b) << bytes;
  }
}

// Horizontal scaling at ratios that cross every way the vector kernels gather: one 16-byte window
// for four pixels (enlargements, mild reductions), one 8-byte load per pixel (2:1 and beyond, up to
// the largest reduction), groups near the row's end read from the padded copy, rows shorter than a
// window, sixteen pixels from one 128-byte window or not, and destination widths that leave a
// partial last group.
TEST_P(KernelSetMatchesReference, ScaleRowAtEveryRatio) {
  const ConversionKernels& fast = *GetParam();
  const std::uint32_t sourceWidths[] = {1,  2,   3,    4,    5,    6,    7,    11,   16,
                                        17, 720, 1280, 1281, 1920, 2048, 3840, 4096, 65535};
  const std::uint32_t destinationWidths[] = {1,    2,    3,    4,    5,    7,    9,   720,
                                             1080, 1279, 1280, 1920, 1921, 2048, 3840};
  // [gather kind][near the row's end]: the cases must reach every one.
  bool seen[2][2] = {};
  // Sixteen-pixel groups that fit one 128-byte window and that do not.
  bool wideSeen[2] = {};
  for (std::uint32_t sourceWidth : sourceWidths) {
    const std::vector<std::uint8_t> source =
        RandomBytes(3 * std::size_t{sourceWidth}, sourceWidth + 17);
    for (std::uint32_t destinationWidth : destinationWidths) {
      SCOPED_TRACE(::testing::Message() << sourceWidth << " -> " << destinationWidth);
      const auto filter = orvik::conversion::MakeHorizontalFilter(destinationWidth, sourceWidth);
      for (const orvik::conversion::HorizontalGroup& group : filter.groups) {
        seen[group.gather == orvik::conversion::GroupGather::PerPixel][group.nearRowEnd] = true;
      }
      for (const orvik::conversion::WideHorizontalGroup& group : filter.wideGroups) {
        wideSeen[group.fits] = true;
      }
      ExpectScaledAsReference(fast, source, filter);
      if (HasFatalFailure()) return;
    }
  }
  EXPECT_TRUE(seen[0][0] && seen[0][1] && seen[1][0] && seen[1][1]);
  EXPECT_TRUE(wideSeen[0] && wideSeen[1]);
}

INSTANTIATE_TEST_SUITE_P(FasterSets, KernelSetMatchesReference,
                         ::testing::ValuesIn(FasterKernelSets()), SetName);
// On a processor without any vector set there is nothing to compare.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(KernelSetMatchesReference);

TEST(KernelDispatch, ReferenceCanBeForcedAndTheBestRestored) {
  const std::string before = orvik::conversion::ActiveConversionKernels().name;
  ASSERT_TRUE(orvik::conversion::UseConversionKernels("reference"));
  EXPECT_EQ(&kReferenceKernels, &orvik::conversion::ActiveConversionKernels());
  EXPECT_FALSE(orvik::conversion::UseConversionKernels("no-such-set"));
  EXPECT_EQ(&kReferenceKernels, &orvik::conversion::ActiveConversionKernels());
  ASSERT_TRUE(orvik::conversion::UseConversionKernels("auto"));
  // "auto" picks the last (fastest) supported set.
  EXPECT_EQ(orvik::conversion::SupportedConversionKernels().back(),
            &orvik::conversion::ActiveConversionKernels());
  ASSERT_TRUE(orvik::conversion::UseConversionKernels(before));
}

// The start-up choice follows ORVIK_CONVERSION: every set this processor runs can be forced, and a
// name it cannot run (or no set at all) leaves the fastest. Each case starts a process of its own,
// since the choice is made once per process.
TEST(KernelDispatchDeathTest, EnvironmentForcesAnySupportedSetAtStartUp) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto startsWith = [](const char* requested, const std::string& expected) {
    ::setenv("ORVIK_CONVERSION", requested, 1);
    std::exit(expected == InitialiseFrameConversion() ? 0 : 1);
  };
  const std::vector<const ConversionKernels*> supported =
      orvik::conversion::SupportedConversionKernels();
  for (const ConversionKernels* kernels : supported) {
    EXPECT_EXIT(startsWith(kernels->name, kernels->name), ::testing::ExitedWithCode(0), "")
        << kernels->name;
  }
  const std::string fastest = supported.back()->name;
  EXPECT_EXIT(startsWith("no-such-set", fastest), ::testing::ExitedWithCode(0), "");
  for (const ConversionKernels* kernels : orvik::conversion::BuiltConversionKernels()) {
    if (!orvik::conversion::ProcessorRunsKernels(*kernels)) {
      EXPECT_EXIT(startsWith(kernels->name, fastest), ::testing::ExitedWithCode(0), "")
          << kernels->name;
    }
  }
}

}  // namespace
