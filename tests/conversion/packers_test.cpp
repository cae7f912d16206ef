// The four packers: hand-worked values (checked under every kernel set), placement in the staging
// frame, and refusal of bad geometry.
#include "conversion_test_support.h"
#include "frame_conversion.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

using orvik::conversion::testing::ScopedKernels;
using orvik::conversion::testing::SupportedVariantNames;
using orvik::conversion::testing::UniformRow;
using orvik::conversion::testing::WordAt;

constexpr std::uint8_t kUntouched = 0xEE;

class PackerValues : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override { ASSERT_TRUE(kernels_.ok()) << GetParam(); }

  // Packs one row into a staging row prefilled with kUntouched.
  template <typename Packer>
  std::vector<std::uint8_t> PackRow(Packer pack, const std::vector<std::uint8_t>& row,
                                    std::size_t stagingBytes) {
    std::vector<std::uint8_t> staging(stagingBytes, kUntouched);
    const auto width = static_cast<std::int32_t>(row.size() / 3);
    EXPECT_EQ(kConversionOk, pack(staging, 0, static_cast<std::int32_t>(stagingBytes), row,
                                  static_cast<std::int32_t>(row.size()), width, 1));
    return staging;
  }

 private:
  ScopedKernels kernels_{GetParam()};
};

TEST_P(PackerValues, Yuv10BlackGroupsAreZeroLumaAndNeutralChroma) {
  const std::vector<std::uint8_t> staging = PackRow(PackYuv10, UniformRow(48, 0, 0, 0), 8 * 16);
  for (std::size_t group = 0; group < 8; ++group) {
    SCOPED_TRACE(group);
    EXPECT_EQ(0x1FF001FFu, WordAt(staging, 16 * group + 0));
    EXPECT_EQ(0x0007FC00u, WordAt(staging, 16 * group + 4));
    EXPECT_EQ(0x1FF001FFu, WordAt(staging, 16 * group + 8));
    EXPECT_EQ(0x0007FC00u, WordAt(staging, 16 * group + 12));
  }
}

TEST_P(PackerValues, Yuv10WhiteLumaIs875AndTopBitsAreClear) {
  const std::vector<std::uint8_t> staging =
      PackRow(PackYuv10, UniformRow(36, 255, 255, 255), 6 * 16);
  for (std::size_t group = 0; group < 6; ++group) {
    SCOPED_TRACE(group);
    const std::uint32_t w0 = WordAt(staging, 16 * group + 0);
    const std::uint32_t w1 = WordAt(staging, 16 * group + 4);
    const std::uint32_t w2 = WordAt(staging, 16 * group + 8);
    const std::uint32_t w3 = WordAt(staging, 16 * group + 12);
    EXPECT_EQ(875u, (w0 >> 10) & 0x3FF);  // Y0
    EXPECT_EQ(875u, w1 & 0x3FF);          // Y1
    EXPECT_EQ(875u, (w1 >> 20) & 0x3FF);  // Y2
    EXPECT_EQ(875u, (w2 >> 10) & 0x3FF);  // Y3
    EXPECT_EQ(875u, w3 & 0x3FF);          // Y4
    EXPECT_EQ(875u, (w3 >> 20) & 0x3FF);  // Y5
    for (std::uint32_t word : {w0, w1, w2, w3}) {
      EXPECT_EQ(0u, word >> 30);
    }
  }
}

TEST_P(PackerValues, Yuv10ChromaComesFromTheFirstPixelOfEachPair) {
  // Pixels 0, 2, 4 black (chroma 511), pixels 1, 3, 5 pure blue: blue's chroma must not show.
  std::vector<std::uint8_t> row;
  for (int pair = 0; pair < 6; ++pair) {
    row.insert(row.end(), {0, 0, 0, 0, 0, 255});
  }
  const std::vector<std::uint8_t> staging = PackRow(PackYuv10, row, 2 * 16);
  for (std::size_t group = 0; group < 2; ++group) {
    const std::uint32_t w0 = WordAt(staging, 16 * group + 0);
    const std::uint32_t w1 = WordAt(staging, 16 * group + 4);
    const std::uint32_t w2 = WordAt(staging, 16 * group + 8);
    const std::uint32_t w3 = WordAt(staging, 16 * group + 12);
    EXPECT_EQ(511u, w0 & 0x3FF);          // Cb0
    EXPECT_EQ(511u, (w0 >> 20) & 0x3FF);  // Cr0
    EXPECT_EQ(511u, (w1 >> 10) & 0x3FF);  // Cb2
    EXPECT_EQ(511u, w2 & 0x3FF);          // Cr2
    EXPECT_EQ(511u, (w2 >> 20) & 0x3FF);  // Cb4
    EXPECT_EQ(511u, (w3 >> 10) & 0x3FF);  // Cr4
    // Blue luma: 0.098 * 255/256 * 1023 = 99.86, truncated.
    EXPECT_EQ(99u, w1 & 0x3FF);
  }
}

TEST_P(PackerValues, Yuv10Row1280WritesOnly213Groups) {
  // 1280 = 213 * 6 + 2: the last two pixels have no whole group and stay as the staging holds them.
  const std::vector<std::uint8_t> row = orvik::conversion::testing::RandomBytes(1280 * 3, 1280);
  std::vector<std::uint8_t> staging(1280 * 4, 0);
  ASSERT_EQ(kConversionOk, PackYuv10(staging, 0, 1280 * 4, row, 1280 * 3, 1280, 1));
  for (std::size_t group = 0; group < 213; ++group) {
    EXPECT_NE(0u, WordAt(staging, 16 * group)) << group;  // Cb0 of a real pixel is never 0
  }
  for (std::size_t i = 213 * 16; i < staging.size(); ++i) {
    ASSERT_EQ(0, staging[i]) << i;
  }
}

TEST_P(PackerValues, Rgb10Words) {
  struct Case {
    std::array<std::uint8_t, 3> rgb;
    std::uint32_t word;
  };
  const Case cases[] = {
      {{255, 0, 0}, 0xC00003FCu},
      {{0, 0, 0}, 0xC0000000u},
      {{0, 255, 0}, 0xC00FF000u},
      {{0, 0, 255}, 0xFFC00000u},
      {{1, 2, 3}, 0xC0000000u | 12u << 20 | 8u << 10 | 4u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << int{c.rgb[0]} << "," << int{c.rgb[1]} << "," << int{c.rgb[2]});
    const std::vector<std::uint8_t> staging =
        PackRow(PackRgb10, UniformRow(21, c.rgb[0], c.rgb[1], c.rgb[2]), 21 * 4);
    for (std::size_t x = 0; x < 21; ++x) {
      ASSERT_EQ(c.word, WordAt(staging, 4 * x)) << x;
    }
  }
}

TEST_P(PackerValues, Bgra8BytesAreBlueGreenRedOpaque) {
  const std::vector<std::uint8_t> staging = PackRow(PackBgra8, UniformRow(19, 10, 20, 30), 19 * 4);
  for (std::size_t x = 0; x < 19; ++x) {
    SCOPED_TRACE(x);
    EXPECT_EQ(30, staging[4 * x + 0]);
    EXPECT_EQ(20, staging[4 * x + 1]);
    EXPECT_EQ(10, staging[4 * x + 2]);
    EXPECT_EQ(255, staging[4 * x + 3]);
  }
}

// Red, blue, green, white, then a lone black pixel.
//   Y:  red 82, blue 41, green 145, white 235, black 16.
//   Pair (red, blue), row start so no previous pixel:
//     Cb = ((-2473245 >> 1) + (7336350 >> 2) + 0 + 0x807FFF) >> 16 = 9018839 >> 16 = 137
//     Cr = ((7336350 >> 1) + (-1186515 >> 2) + 0 + 0x807FFF) >> 16 = 11792921 >> 16 = 179
//   Pair (green, white), previous pixel blue:
//     Cb = ((-4863105 >> 1) + (0 >> 2) + (7336350 >> 2) + 0x807FFF) >> 16 = 7823909 >> 16 = 119
//     Cr = ((-6149835 >> 1) + (0 >> 2) + (-1186515 >> 2) + 0x807FFF) >> 16 = 5049828 >> 16 = 77
//   Lone black: Cb = (0 + 0x808000) >> 16 = 128 and its Y; no Cr.
TEST_P(PackerValues, Uyvy8WorkedRowWithChromaFilterAndOddWidth) {
  const std::vector<std::uint8_t> row = {255, 0, 0, 0, 0, 255, 0, 255, 0, 255, 255, 255, 0, 0, 0};
  const std::vector<std::uint8_t> staging = PackRow(PackUyvy8, row, 12);
  const std::vector<std::uint8_t> expected = {137, 82,  179, 41, 119,        145,
                                              77,  235, 128, 16, kUntouched, kUntouched};
  EXPECT_EQ(expected, staging);
}

TEST_P(PackerValues, Uyvy8LongRowRepeatsTheWorkedPairs) {
  // The same four pixels 9 times and a lone black one: white before every (red, blue) pair has no
  // chroma, so each repetition gives the row-start values again. Long enough for every vector path.
  std::vector<std::uint8_t> row;
  for (int i = 0; i < 9; ++i) {
    row.insert(row.end(), {255, 0, 0, 0, 0, 255, 0, 255, 0, 255, 255, 255});
  }
  row.insert(row.end(), {0, 0, 0});
  const std::vector<std::uint8_t> staging = PackRow(PackUyvy8, row, 37 * 2 + 2);
  for (std::size_t i = 0; i < 9; ++i) {
    SCOPED_TRACE(i);
    const std::vector<std::uint8_t> four(staging.begin() + 8 * i, staging.begin() + 8 * i + 8);
    EXPECT_EQ((std::vector<std::uint8_t>{137, 82, 179, 41, 119, 145, 77, 235}), four);
  }
  EXPECT_EQ(128, staging[72]);
  EXPECT_EQ(16, staging[73]);
  EXPECT_EQ(kUntouched, staging[74]);
  EXPECT_EQ(kUntouched, staging[75]);
}

TEST_P(PackerValues, Uyvy8PreviousPairTermCrossesEveryPixelBoundary) {
  // Pairs alternate (black, black) and (black, blue). A blue second pixel counts a quarter in its
  // own pair and a quarter in the next: Cb = (0 + (7336350 >> 2) + 0x807FFF) >> 16 = 156 both
  // times; only the first pair, with nothing before it, stays at 128. A lost carry shows as 128.
  std::vector<std::uint8_t> row;
  for (int pair = 0; pair < 20; ++pair) {
    const bool blue = pair % 2 == 1;
    row.insert(row.end(), {0, 0, 0, 0, 0, static_cast<std::uint8_t>(blue ? 255 : 0)});
  }
  const std::vector<std::uint8_t> staging = PackRow(PackUyvy8, row, 80);
  for (std::size_t pair = 0; pair < 20; ++pair) {
    SCOPED_TRACE(pair);
    // Odd pairs hold the blue pixel themselves (quarter weight), even pairs follow one.
    EXPECT_EQ(pair == 0 ? 128 : 156, staging[4 * pair]);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryKernelSet, PackerValues, ::testing::ValuesIn(SupportedVariantNames()),
                         orvik::conversion::testing::VariantTestName);

// ---------------------------------------------------------------------------------------------

TEST(PackerPlacement, RowsLandAtOffsetPlusRowTimesRowBytes) {
  // 7 x 3 picture, 4-byte pixels, at offset 10 in rows of 40 bytes: everything else stays.
  const std::vector<std::uint8_t> image = orvik::conversion::testing::RandomBytes(3 * 7 * 3, 3);
  std::vector<std::uint8_t> staging(10 + 40 * 3, kUntouched);
  ASSERT_EQ(kConversionOk, PackBgra8(staging, 10, 40, image, 21, 7, 3));
  for (std::size_t i = 0; i < staging.size(); ++i) {
    const bool inPicture = i >= 10 && (i - 10) % 40 < 28;
    if (!inPicture) {
      ASSERT_EQ(kUntouched, staging[i]) << i;
      continue;
    }
    const std::size_t row = (i - 10) / 40;
    const std::size_t pixel = ((i - 10) % 40) / 4;
    const std::size_t byte = (i - 10) % 4;
    const std::uint8_t expected = byte == 3 ? 255 : image[row * 21 + pixel * 3 + (2 - byte)];
    ASSERT_EQ(expected, staging[i]) << i;
  }
}

TEST(PackerPlacement, SourcePitchSkipsRowPadding) {
  // Rows of 2 pixels stored 8 bytes apart: the 2 padding bytes are never read as pixels.
  const std::vector<std::uint8_t> image = {1, 2, 3, 4, 5, 6, 99, 99, 7, 8, 9, 10, 11, 12};
  std::vector<std::uint8_t> staging(16, 0);
  ASSERT_EQ(kConversionOk, PackRgb10(staging, 0, 8, image, 8, 2, 2));
  EXPECT_EQ(0xC0000000u | 12u << 20 | 8u << 10 | 4u, WordAt(staging, 0));
  EXPECT_EQ(0xC0000000u | 36u << 20 | 32u << 10 | 28u, WordAt(staging, 8));
  EXPECT_EQ(0xC0000000u | 48u << 20 | 44u << 10 | 40u, WordAt(staging, 12));
}

// ---------------------------------------------------------------------------------------------

using Packer = std::int32_t (*)(std::span<std::uint8_t>, std::uint32_t, std::int32_t,
                                std::span<const std::uint8_t>, std::int32_t, std::int32_t,
                                std::int32_t);

struct NamedPacker {
  const char* name;
  Packer pack;
  std::uint32_t bytesPerPixel;  // for the row-bytes cases (10-bit 4:2:2 is checked separately)
};

const NamedPacker kPackers[] = {
    {"PackYuv10", PackYuv10, 0},
    {"PackUyvy8", PackUyvy8, 2},
    {"PackBgra8", PackBgra8, 4},
    {"PackRgb10", PackRgb10, 4},
};

struct BadGeometry {
  const char* what;
  std::uint32_t offset;
  std::int32_t rowBytes;
  std::int32_t pitch;
  std::int32_t width;
  std::int32_t height;
  std::size_t stagingBytes;
  std::size_t imageBytes;
};

// A valid baseline is 12 x 4 pixels, rows of 64 bytes, exactly fitting spans.
const BadGeometry kBadGeometries[] = {
    {"zero width", 0, 64, 36, 0, 4, 256, 144},
    {"zero height", 0, 64, 36, 12, 0, 256, 144},
    {"negative width", 0, 64, 36, -12, 4, 256, 144},
    {"negative height", 0, 64, 36, 12, -4, 256, 144},
    {"zero row bytes", 0, 0, 36, 12, 4, 256, 144},
    {"negative row bytes", 0, -64, 36, 12, 4, 256, 144},
    {"source pitch shorter than a row", 0, 64, 35, 12, 4, 256, 144},
    {"negative source pitch", 0, 64, -36, 12, 4, 256, 144},
    {"image one byte short", 0, 64, 36, 12, 4, 256, 143},
    {"staging too small for the last row", 0, 64, 36, 12, 4, 3 * 64, 144},
    {"offset pushes the last row out", 200, 64, 36, 12, 4, 256, 144},
    {"offset wraps 32 bits", 0xFFFFFFF0u, 64, 36, 12, 4, 256, 144},
    {"row bytes times height overflow 32 bits", 0, 0x7FFFFFFF, 36, 12, 4, 256, 144},
    {"pitch times height overflow 32 bits", 0, 64, 0x7FFFFFFF, 12, 4, 256, 144},
};

TEST(PackerGeometry, BaselineIsAccepted) {
  for (const NamedPacker& packer : kPackers) {
    std::vector<std::uint8_t> staging(256, 0);
    const std::vector<std::uint8_t> image(144, 7);
    EXPECT_EQ(kConversionOk, packer.pack(staging, 0, 64, image, 36, 12, 4)) << packer.name;
  }
}

TEST(PackerGeometry, BadGeometryIsRefusedAndNothingIsWritten) {
  for (const NamedPacker& packer : kPackers) {
    for (const BadGeometry& bad : kBadGeometries) {
      SCOPED_TRACE(::testing::Message() << packer.name << ": " << bad.what);
      std::vector<std::uint8_t> staging(bad.stagingBytes, kUntouched);
      const std::vector<std::uint8_t> image(bad.imageBytes, 7);
      EXPECT_EQ(kConversionFailed, packer.pack(staging, bad.offset, bad.rowBytes, image, bad.pitch,
                                               bad.width, bad.height));
      EXPECT_EQ(std::vector<std::uint8_t>(bad.stagingBytes, kUntouched), staging);
    }
  }
}

TEST(PackerGeometry, RowBytesShorterThanThePackedRowIsRefused) {
  const std::vector<std::uint8_t> image(3 * 12, 7);
  for (const NamedPacker& packer : kPackers) {
    SCOPED_TRACE(packer.name);
    const std::int32_t needed =
        packer.bytesPerPixel == 0 ? 32 : static_cast<std::int32_t>(12 * packer.bytesPerPixel);
    std::vector<std::uint8_t> staging(256, kUntouched);
    EXPECT_EQ(kConversionFailed, packer.pack(staging, 0, needed - 1, image, 36, 12, 1));
    EXPECT_EQ(std::vector<std::uint8_t>(256, kUntouched), staging);
    EXPECT_EQ(kConversionOk, packer.pack(staging, 0, needed, image, 36, 12, 1));
  }
}

TEST(PackerGeometry, Yuv10RowWithoutAWholeGroupWritesNothing) {
  const std::vector<std::uint8_t> image(3 * 5, 200);
  std::vector<std::uint8_t> staging(64, kUntouched);
  EXPECT_EQ(kConversionOk, PackYuv10(staging, 0, 16, image, 15, 5, 1));
  EXPECT_EQ(std::vector<std::uint8_t>(64, kUntouched), staging);
}

}  // namespace
