// PackComponentLine against values worked out by hand from the packing rules: bit positions of the
// 10-bit format, the byte order of the 8-bit one, and the fixed-point matrices of the RGB formats
// with their chroma averaging, rounding and clamping.
#include "testpattern/component_packing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Four pixels: pair 0 (Y 502, 600; Cb 600, Cr 400), pair 1 (Y 700, 4; Cb 401, Cr 801).
ComponentLine FourPixelLine() {
  ComponentLine line(4);
  line.SetChroma(0, 600, 400);
  line.SetY(0, 502);
  line.SetY(1, 600);
  line.SetChroma(2, 401, 801);
  line.SetY(2, 700);
  line.SetY(3, 4);
  return line;
}

TEST(PackComponentLine, TenBitYCbCrPutsSixPixelsInFourWords) {
  ComponentLine line(6);
  // Cb0 Y0 Cr0 Y1 Cb2 Y2 Cr2 Y3 Cb4 Y4 Cr4 Y5
  line.SetChroma(0, 100, 300);
  line.SetY(0, 200);
  line.SetY(1, 400);
  line.SetChroma(2, 500, 700);
  line.SetY(2, 600);
  line.SetY(3, 800);
  line.SetChroma(4, 900, 64);
  line.SetY(4, 1000);
  line.SetY(5, 128);
  std::array<std::uint32_t, 5> packed{};
  packed[4] = 0xDEADBEEF;
  ASSERT_TRUE(PackComponentLine(line, 6, 0, false, packed));
  EXPECT_EQ(packed[0], 0x12C32064u);  // 100 | 200 << 10 | 300 << 20
  EXPECT_EQ(packed[1], 0x2587D190u);  // 400 | 500 << 10 | 600 << 20
  EXPECT_EQ(packed[2], 0x384C82BCu);  // 700 | 800 << 10 | 900 << 20
  EXPECT_EQ(packed[3], 0x080103E8u);  // 1000 | 64 << 10 | 128 << 20
  EXPECT_EQ(packed[4], 0xDEADBEEFu) << "one group of six pixels is four words, no more";
}

TEST(PackComponentLine, TenBitYCbCrPadsAPartGroupWithBlack) {
  ComponentLine line(8);
  line.Fill(0, 8, {940, 448, 960});
  std::array<std::uint32_t, 8> packed{};
  ASSERT_EQ(PackedLineWords(0, 8), 8u);
  ASSERT_TRUE(PackComponentLine(line, 8, 0, false, packed));
  // Second group: pixels 6, 7 carry the line, 8 to 11 are past it and black.
  EXPECT_EQ(packed[4], 448u | 940u << 10 | 960u << 20);
  EXPECT_EQ(packed[5], 940u | 512u << 10 | 64u << 20);
  EXPECT_EQ(packed[6], 512u | 64u << 10 | 512u << 20);
  EXPECT_EQ(packed[7], 64u | 512u << 10 | 64u << 20);
}

TEST(PackComponentLine, EightBitYCbCrKeepsTheTopEightBitsInComponentOrder) {
  std::array<std::uint32_t, 2> packed{};
  ASSERT_TRUE(PackComponentLine(FourPixelLine(), 4, 1, false, packed));
  // Cb 600 >> 2 = 150, Y 502 >> 2 = 125, Cr 400 >> 2 = 100, Y 600 >> 2 = 150
  EXPECT_EQ(packed[0], 150u | 125u << 8 | 100u << 16 | 150u << 24);
  // Cb 401 >> 2 = 100, Y 700 >> 2 = 175, Cr 801 >> 2 = 200, Y 4 >> 2 = 1
  EXPECT_EQ(packed[1], 100u | 175u << 8 | 200u << 16 | 1u << 24);
}

struct RgbCase {
  const char* name;
  std::uint32_t format;
  bool standardDefinition;
  std::array<std::uint32_t, 4> words;
};

class PackRgb : public ::testing::TestWithParam<RgbCase> {};

// Pixel 1 takes the mean chroma of pairs 0 and 1 (Cb 500, Cr 600); pixel 3 is in the last pair and
// keeps its own. Pixel 3's Y 4 is below black: green and blue go negative and clamp to 0.
TEST_P(PackRgb, FollowsTheMatrixWithMeanChromaOnTheSecondPixel) {
  const RgbCase& c = GetParam();
  std::array<std::uint32_t, 4> packed{};
  ASSERT_TRUE(PackComponentLine(FourPixelLine(), 4, c.format, c.standardDefinition, packed));
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_EQ(packed[i], c.words[i]) << "pixel " << i << std::hex << " got 0x" << packed[i];
}

INSTANTIATE_TEST_SUITE_P(
    Matrices, PackRgb,
    ::testing::Values(
        // B | G << 8 | R << 16 | A << 24; pixel 0: R 75.37, G 138.33, B 175.46; pixel 2: R 255.9
        // clamps to 255.
        RgbCase{"BgraHd", 2, false, {0xFF4B8AAF, 0xFFC69196, 0xFFFF987D, 0xFF760000}},
        RgbCase{"BgraSd", 2, true, {0xFF538EAC, 0xFFBF8B96, 0xFFFF8981, 0xFF620000}},
        // B << 20 | G << 10 | R; pixel 2's red clamps to 1023.
        RgbCase{"Rgb10Hd", 4, false, {0x2BE8A52D, 0x25891316, 0x1F6983FF, 0x000001D7}},
        RgbCase{"Rgb10Sd", 4, true, {0x2B08DD4B, 0x2588B6FD, 0x205897FF, 0x00000187}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(PackComponentLine, RoundsHalvesAwayFromZero) {
  // HD red of Y 348, Cr 445: (19123 × 284 + 30684 × -67) / 65536 = 51.5 exactly.
  ComponentLine line(2);
  line.Fill(0, 2, {348, 512, 445});
  std::array<std::uint32_t, 2> packed{};
  ASSERT_TRUE(PackComponentLine(line, 2, 2, false, packed));
  EXPECT_EQ((packed[0] >> 16) & 0xFF, 52u);
}

TEST(PackComponentLine, RefusesOtherFormatsAndShortLinesWithoutTouchingThem) {
  const ComponentLine line(12);
  for (const std::uint32_t format : {3u, 5u, 8u, 10u, 23u, 24u}) {
    std::vector<std::uint32_t> packed(64, 0x5A5A5A5A);
    EXPECT_FALSE(PackComponentLine(line, 12, format, false, packed)) << format;
    EXPECT_EQ(packed, std::vector<std::uint32_t>(64, 0x5A5A5A5A)) << format;
  }
  std::vector<std::uint32_t> tooShort(11, 0x5A5A5A5A);  // 12 pixels of format 2 need 12 words
  EXPECT_FALSE(PackComponentLine(line, 12, 2, false, tooShort));
  EXPECT_EQ(tooShort, std::vector<std::uint32_t>(11, 0x5A5A5A5A));
}

TEST(UnpackFormat0Line, GivesBackWhatWasPacked) {
  ComponentLine line(1280);
  for (std::uint32_t x = 0; x < 1280; ++x)
    line.SetPixel(x, {static_cast<std::uint16_t>(64 + x % 877),
                      static_cast<std::uint16_t>(64 + (x * 7) % 897),
                      static_cast<std::uint16_t>(960 - x % 897)});
  std::vector<std::uint32_t> packed(864, 0);
  ASSERT_TRUE(PackComponentLine(line, 1280, 0, false, packed));
  ComponentLine back(1280);
  UnpackFormat0Line(packed, 1280, back);
  EXPECT_TRUE(std::ranges::equal(back.Values(), line.Values()));
}

TEST(SineLevel, TruncatesTheScaledSine) {
  EXPECT_EQ(SineLevel(0.0, SineComponent::kLuma), 502);
  EXPECT_EQ(SineLevel(0.0, SineComponent::kChroma), 512);
  EXPECT_EQ(SineLevel(1.5707963267948966, SineComponent::kLuma), 787);     // 502.5 + 284.7
  EXPECT_EQ(SineLevel(-1.5707963267948966, SineComponent::kChroma), 221);  // 512.5 - 291.2
}

}  // namespace
