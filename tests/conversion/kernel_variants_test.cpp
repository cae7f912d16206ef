// Every faster kernel set against the reference, byte for byte, on random and edge rows. Row kernels
// get buffers exactly as long as the row, so a kernel that reads or writes past its row trips the
// address sanitizer build.
#include "conversion_kernels.h"
#include "conversion_test_support.h"
#include "cpu_dispatch.h"
#include "frame_conversion.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using orvik::conversion::ConversionKernels;
using orvik::conversion::kReferenceKernels;
using orvik::conversion::testing::RandomBytes;
using orvik::conversion::testing::ScopedKernels;

std::vector<const ConversionKernels*> FasterKernelSets()
{
    std::vector<const ConversionKernels*> sets;
    for (const ConversionKernels* kernels : orvik::conversion::SupportedConversionKernels()) {
        if (kernels != &kReferenceKernels) {
            sets.push_back(kernels);
        }
    }
    return sets;
}

std::string SetName(const ::testing::TestParamInfo<const ConversionKernels*>& info)
{
    return info.param->name;
}

// Widths that fall on and around every vector step (4, 5, 6, 8, 12, 16, 32 pixels), 1-pixel rows,
// and the frame widths the cards use.
std::vector<uint32_t> EdgeWidths()
{
    std::vector<uint32_t> widths;
    for (uint32_t w = 1; w <= 100; ++w) {
        widths.push_back(w);
    }
    for (uint32_t w : {127u, 128u, 129u, 719u, 720u, 1279u, 1280u, 1281u, 1919u, 1920u}) {
        widths.push_back(w);
    }
    return widths;
}

// Random rows plus flat black, flat white, and a row alternating the extremes.
std::vector<std::vector<uint8_t>> RowsFor(uint32_t width)
{
    const std::size_t bytes = 3 * std::size_t{width};
    std::vector<std::vector<uint8_t>> rows;
    for (uint32_t seed = 0; seed < 3; ++seed) {
        rows.push_back(RandomBytes(bytes, width * 7 + seed));
    }
    rows.emplace_back(bytes, 0);
    rows.emplace_back(bytes, 255);
    std::vector<uint8_t> alternating(bytes);
    for (std::size_t i = 0; i < bytes; ++i) {
        alternating[i] = (i / 3) % 2 == 0 ? 255 : 0;
    }
    rows.push_back(alternating);
    return rows;
}

using RowPacker = void (*)(std::span<const uint8_t>, std::span<uint8_t>, uint32_t);

struct PackerUnderTest {
    const char* name;
    RowPacker ConversionKernels::*packer;
    uint64_t (*rowBytes)(uint64_t);
};

const PackerUnderTest kRowPackers[] = {
    {"packYuv10Row", &ConversionKernels::packYuv10Row, orvik::conversion::Yuv10RowBytes},
    {"packUyvy8Row", &ConversionKernels::packUyvy8Row, orvik::conversion::Uyvy8RowBytes},
    {"packBgra8Row", &ConversionKernels::packBgra8Row, orvik::conversion::Bgra8RowBytes},
    {"packRgb10Row", &ConversionKernels::packRgb10Row, orvik::conversion::Rgb10RowBytes},
};

class KernelSetMatchesReference : public ::testing::TestWithParam<const ConversionKernels*> {};

TEST_P(KernelSetMatchesReference, PackersOnRandomAndEdgeRows)
{
    const ConversionKernels& fast = *GetParam();
    for (const PackerUnderTest& packer : kRowPackers) {
        for (uint32_t width : EdgeWidths()) {
            const std::size_t outputBytes = packer.rowBytes(width);
            if (outputBytes == 0) {
                continue;
            }
            for (const std::vector<uint8_t>& row : RowsFor(width)) {
                // Exactly sized heap buffers, prefilled alike: untouched bytes must match too.
                std::vector<uint8_t> expected(outputBytes, 0x5A);
                std::vector<uint8_t> actual(outputBytes, 0x5A);
                const std::vector<uint8_t> input = row;
                (kReferenceKernels.*packer.packer)(input, expected, width);
                (fast.*packer.packer)(input, actual, width);
                ASSERT_EQ(expected, actual) << packer.name << " width " << width;
            }
        }
    }
}

TEST_P(KernelSetMatchesReference, SwapOnRandomAndEdgeRows)
{
    const ConversionKernels& fast = *GetParam();
    for (uint32_t width : EdgeWidths()) {
        for (const std::vector<uint8_t>& row : RowsFor(width)) {
            std::vector<uint8_t> expected = row;
            std::vector<uint8_t> actual = row;
            kReferenceKernels.swapRedBlueRow(expected, width);
            fast.swapRedBlueRow(actual, width);
            ASSERT_EQ(expected, actual) << "width " << width;
        }
    }
}

// Every 8-bit R, G, B triple through the two 4:2:2 packers: the floating-point one must round
// identically in every set, the fixed-point one must filter identically.
TEST_P(KernelSetMatchesReference, FourTwoTwoPackersOverEveryColour)
{
    const ConversionKernels& fast = *GetParam();
    constexpr uint32_t kWidth = 65536;  // all green and blue values for one red value
    std::vector<uint8_t> row(3 * kWidth);
    std::vector<uint8_t> expected;
    std::vector<uint8_t> actual;
    for (uint32_t red = 0; red < 256; ++red) {
        for (uint32_t i = 0; i < kWidth; ++i) {
            row[3 * i] = static_cast<uint8_t>(red);
            row[3 * i + 1] = static_cast<uint8_t>(i >> 8);
            row[3 * i + 2] = static_cast<uint8_t>(i);
        }
        for (const PackerUnderTest& packer : {kRowPackers[0], kRowPackers[1]}) {
            expected.assign(packer.rowBytes(kWidth), 0);
            actual.assign(packer.rowBytes(kWidth), 0);
            (kReferenceKernels.*packer.packer)(row, expected, kWidth - 1);  // odd width: the lone pixel too
            (fast.*packer.packer)(row, actual, kWidth - 1);
            ASSERT_EQ(expected, actual) << packer.name << " red " << red;
        }
    }
}

TEST_P(KernelSetMatchesReference, ScaledFramesOnRandomImages)
{
    struct Size {
        int w, h;
    };
    const std::pair<Size, Size> cases[] = {
        {{1, 1}, {5, 3}},         {{3, 2}, {1, 1}},        {{7, 5}, {1920, 3}},   {{1280, 6}, {1920, 9}},
        {{1920, 9}, {1280, 6}},   {{1920, 8}, {640, 3}},   {{720, 7}, {1920, 16}}, {{33, 17}, {17, 33}},
        {{6, 4}, {7, 4}},         {{100, 3}, {100, 7}},    {{1279, 5}, {1921, 4}}, {{16, 2}, {64, 2}},
    };
    for (const auto& [from, to] : cases) {
        SCOPED_TRACE(::testing::Message() << from.w << "x" << from.h << " -> " << to.w << "x" << to.h);
        const std::vector<uint8_t> source =
            RandomBytes(static_cast<std::size_t>(from.w * from.h * 3), static_cast<uint32_t>(from.w + to.w));
        auto scaleWith = [&](const char* set) {
            ScopedKernels kernels(set);
            EXPECT_TRUE(kernels.ok());
            std::vector<uint8_t> destination(static_cast<std::size_t>(to.w * to.h * 3), 0);
            EXPECT_EQ(kConversionOk,
                      ScaleImage(destination, to.w * 3, to.w, to.h, source, from.w * 3, from.w, from.h));
            return destination;
        };
        ASSERT_EQ(scaleWith("reference"), scaleWith(GetParam()->name));
    }
}

TEST_P(KernelSetMatchesReference, ScaleKernelsOnExactRows)
{
    // The horizontal pass gets its source row exactly sized and its output row with the stated slack.
    const ConversionKernels& fast = *GetParam();
    for (const auto& [sourceWidth, destinationWidth] :
         {std::pair{1u, 9u}, std::pair{5u, 8u}, std::pair{6u, 16u}, std::pair{720u, 1920u}, std::pair{1280u, 1920u},
          std::pair{1920u, 1280u}, std::pair{1921u, 640u}, std::pair{17u, 69u}}) {
        SCOPED_TRACE(::testing::Message() << sourceWidth << " -> " << destinationWidth);
        const auto filter = orvik::conversion::MakeHorizontalFilter(destinationWidth, sourceWidth);
        const std::vector<uint8_t> source = RandomBytes(3 * std::size_t{sourceWidth}, sourceWidth);
        const std::size_t outputBytes = 3 * std::size_t{destinationWidth} + orvik::conversion::kScaledRowSlack;
        std::vector<uint8_t> expected(outputBytes, 0);
        std::vector<uint8_t> actual(outputBytes, 0);
        kReferenceKernels.scaleRowHorizontal(source, expected, filter);
        fast.scaleRowHorizontal(source, actual, filter);
        ASSERT_TRUE(std::equal(expected.begin(), expected.begin() + 3 * destinationWidth, actual.begin()));
    }
    for (std::size_t bytes : {1u, 31u, 32u, 33u, 100u, 5760u}) {
        const std::vector<uint8_t> upper = RandomBytes(bytes, 1);
        const std::vector<uint8_t> lower = RandomBytes(bytes, 2);
        for (int fraction = 0; fraction < 128; ++fraction) {
            std::vector<uint8_t> expected(bytes);
            std::vector<uint8_t> actual(bytes);
            kReferenceKernels.blendRows(upper, lower, expected, static_cast<uint8_t>(fraction));
            fast.blendRows(upper, lower, actual, static_cast<uint8_t>(fraction));
            ASSERT_EQ(expected, actual) << bytes << " bytes, fraction " << fraction;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FasterSets, KernelSetMatchesReference, ::testing::ValuesIn(FasterKernelSets()), SetName);
// On a processor without any vector set there is nothing to compare.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(KernelSetMatchesReference);

TEST(KernelDispatch, ReferenceCanBeForcedAndTheBestRestored)
{
    const std::string before = orvik::conversion::ActiveConversionKernels().name;
    ASSERT_TRUE(orvik::conversion::UseConversionKernels("reference"));
    EXPECT_EQ(&kReferenceKernels, &orvik::conversion::ActiveConversionKernels());
    EXPECT_FALSE(orvik::conversion::UseConversionKernels("no-such-set"));
    EXPECT_EQ(&kReferenceKernels, &orvik::conversion::ActiveConversionKernels());
    ASSERT_TRUE(orvik::conversion::UseConversionKernels("auto"));
    // "auto" picks the last (fastest) supported set.
    EXPECT_EQ(orvik::conversion::SupportedConversionKernels().back(), &orvik::conversion::ActiveConversionKernels());
    ASSERT_TRUE(orvik::conversion::UseConversionKernels(before));
}

}  // namespace
