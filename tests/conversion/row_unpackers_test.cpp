// The row unpackers and the 4:2:2 decoders: the reference ones against the written layouts' own
// words, and every faster set against the reference, byte for byte, on exactly sized rows (so a
// kernel that reads or writes past its row trips the address sanitizer build).
#include "conversion_kernels.h"
#include "conversion_test_support.h"
#include "cpu_dispatch.h"
#include "frame_conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

namespace {

using orvik::conversion::ConversionKernels;
using orvik::conversion::kReferenceKernels;
using orvik::conversion::RowUnpacker;
using orvik::conversion::UnpackedPlanes;
using orvik::conversion::testing::RandomBytes;

// These are the format values whose written layouts the cases below use: 10-bit 4:2:2 words, 8-bit
// Cb Y Cr Y bytes, B G R A bytes and 10-bit RGB words.
constexpr std::uint32_t kWrittenFormats[] = {0, 1, 2, 4};

std::vector<std::byte> AsBytes(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::byte> out(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) out[i] = static_cast<std::byte>(bytes[i]);
  return out;
}

// Each word is laid out lowest byte first, so 0x1FF001FF becomes FF 01 F0 1F.
std::vector<std::byte> Words(std::initializer_list<std::uint32_t> words) {
  std::vector<std::byte> out;
  for (const std::uint32_t word : words) {
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::byte>(word >> (8 * b)));
  }
  return out;
}

// Planes of a row of `width` pixels in `format`, each exactly as long as the format fills it,
// prefilled with a value no unpacker writes (above 10 bits).
struct Planes {
  std::array<std::vector<std::uint16_t>, 4> plane;

  // A layout whose sample list contains Y is 4:2:2 and gets half-width chroma planes, rounded up:
  // width 5 gives 3. The fourth plane is empty unless the layout has four components.
  Planes(std::uint32_t format, std::uint32_t width) {
    const RowLayout layout = FrameBufferFormatFactsOf(format).layout;
    const bool fourTwoTwo = layout.samples.find('Y') != std::string_view::npos;
    plane[0].assign(width, 0xA5A5);
    plane[1].assign(fourTwoTwo ? (width + 1) / 2 : width, 0xA5A5);
    plane[2].assign(plane[1].size(), 0xA5A5);
    plane[3].assign(ComponentCount(layout) == 4 ? width : 0, 0xA5A5);
  }
  UnpackedPlanes Spans() { return {{plane[0], plane[1], plane[2], plane[3]}}; }
};

// The format's written layout chooses a pointer to member, which then picks that layout's unpacker
// out of the given kernel set.
RowUnpacker UnpackerIn(const ConversionKernels& kernels, std::uint32_t format) {
  return kernels.*orvik::conversion::UnpackerOf(FrameBufferFormatFactsOf(format).written);
}

// Words and bytes of each written layout as the card documents them, and the codes they hold.
TEST(ReferenceUnpackers, GiveTheCodesTheWrittenWordsHold) {
  struct Case {
    const char* name;
    std::uint32_t format;
    std::uint32_t width;
    std::vector<std::byte> row;
    std::array<std::vector<std::uint16_t>, 4> expected;
  };
  // 10-bit words split into three fields, lowest first. 8-bit values come back shifted left by 2:
  // 235 gives 940, 16 gives 64 and 240 gives 960. In the red RGB word, the two top bits of
  // 0xC00003FC do not show in any plane.
  const Case cases[] = {
      {"a black 10-bit 4:2:2 group",
       0,
       6,
       Words({0x1FF001FF, 0x0007FC00, 0x1FF001FF, 0x0007FC00}),
       {{{0, 0, 0, 0, 0, 0}, {511, 511, 511}, {511, 511, 511}, {}}}},
      {"a 10-bit 4:2:2 group of distinct codes",
       0,
       6,
       Words({1 | 2 << 10 | 3 << 20, 4 | 5 << 10 | 6 << 20, 7 | 8 << 10 | 9 << 20,
              10 | 11 << 10 | 1023u << 20}),
       {{{2, 4, 6, 8, 10, 1023}, {1, 5, 9}, {3, 7, 11}, {}}}},
      {"8-bit Cb, Y, Cr, Y",
       1,
       4,
       AsBytes({16, 235, 240, 17, 128, 0, 255, 1}),
       {{{940, 68, 0, 4}, {64, 512}, {960, 1020}, {}}}},
      {"B, G, R, A bytes", 2, 1, AsBytes({30, 20, 10, 255}), {{{40}, {80}, {120}, {1020}}}},
      {"a 10-bit RGB word of red", 4, 1, Words({0xC00003FC}), {{{1020}, {0}, {0}, {}}}},
      {"a 10-bit RGB word of distinct codes",
       4,
       1,
       Words({1 | 2u << 10 | 1023u << 20}),
       {{{1}, {2}, {1023}, {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Planes planes(c.format, c.width);
    UnpackerIn(kReferenceKernels, c.format)(c.row, c.width, planes.Spans());
    // Whole vectors are compared, so a wrong plane length or a slot still holding 0xA5A5 fails.
    for (std::size_t p = 0; p < 4; ++p) EXPECT_EQ(planes.plane[p], c.expected[p]) << "plane " << p;
  }
}

// Every written format's unpacker through the dispatcher is the active set's.
TEST(ReferenceUnpackers, TheDispatcherAnswersOnlyWrittenFormats) {
  // Every value the format field can take is tried. A non-null unpacker must come back exactly for
  // the written formats.
  for (std::uint32_t format = 0; format < kFrameBufferFormatFieldValues; ++format) {
    const RowUnpacker unpacker = orvik::conversion::ActiveRowUnpacker(format);
    EXPECT_EQ(unpacker != nullptr, IsWrittenFrameBufferFormat(format)) << "format " << format;
  }
}

// What the packers write, the unpackers read back: the reference's R, G, B words and bytes.
TEST(ReferenceUnpackers, ReadBackWhatTheRgbPackersWrite) {
  const std::uint32_t width = 37;
  const std::vector<std::uint8_t> source = RandomBytes(3 * width, 7);
  for (const std::uint32_t format : {2u, 4u}) {
    std::vector<std::uint8_t> packed(4 * width);
    const auto packer =
        format == 2 ? kReferenceKernels.packBgra8Row : kReferenceKernels.packRgb10Row;
    // The packers take the 8-bit R, G, B source, the output bytes and the width.
    packer(source, packed, width);
    Planes planes(format, width);
    UnpackerIn(kReferenceKernels, format)(AsBytes(packed), width, planes.Spans());
    for (std::uint32_t x = 0; x < width; ++x) {
      for (std::size_t c = 0; c < 3; ++c) {
        // Reading back must give each source byte times 4. A red byte of 255 is written as 0x3FC,
        // which unpacks to 1020.
        EXPECT_EQ(planes.plane[c][x], source[3 * x + c] << 2) << "format " << format << " x " << x;
      }
    }
  }
}

class FasterSetMatchesReference : public ::testing::TestWithParam<const ConversionKernels*> {
 protected:
  void SetUp() override {
    // Sets built for instructions this processor lacks are skipped rather than run.
    if (!orvik::conversion::ProcessorRunsKernels(*GetParam())) {
      GTEST_SKIP() << "this processor cannot run the " << GetParam()->name << " kernels";
    }
  }
};

std::vector<std::uint32_t> EdgeWidths() {
  std::vector<std::uint32_t> widths;
  // Every width from 1 to 100 covers each remainder a vector block can leave, and the listed
  // widths cover common video lines and one less.
  for (std::uint32_t w = 1; w <= 100; ++w) widths.push_back(w);
  for (std::uint32_t w : {719u, 720u, 1279u, 1280u, 1919u, 1920u}) widths.push_back(w);
  return widths;
}

TEST_P(FasterSetMatchesReference, UnpackersOnRandomRowsOfEveryWidth) {
  for (const std::uint32_t format : kWrittenFormats) {
    for (const std::uint32_t width : EdgeWidths()) {
      const std::size_t rowBytes = LayoutRowBytes(FrameBufferFormatFactsOf(format).layout, width);
      // The seed varies with width and format, so each combination gets different bytes.
      const std::vector<std::byte> row = AsBytes(RandomBytes(rowBytes, width * 31 + format));
      Planes expected(format, width);
      Planes actual(format, width);
      UnpackerIn(kReferenceKernels, format)(row, width, expected.Spans());
      UnpackerIn(*GetParam(), format)(row, width, actual.Spans());
      // The prefill is compared too, so a faster set that writes a slot the reference leaves alone
      // fails.
      ASSERT_EQ(expected.plane, actual.plane) << "format " << format << ", width " << width;
    }
  }
}

// Coefficients of the BT.709 studio-range decode, as the monitor makes them.
orvik::conversion::YCbCrFixedCoefficients Bt709Coefficients() {
  // A level per code becomes a fixed-point gain with kYCbCrFixedBits fraction bits, rounded to
  // nearest.
  const auto fixed = [](double levelPerCode) {
    return static_cast<std::int32_t>(
        std::llround(levelPerCode * static_cast<double>(1 << orvik::conversion::kYCbCrFixedBits)));
  };
  const double kr = 0.2126, kb = 0.0722, kg = 1 - kr - kb;
  // 10-bit studio luma spans 876 codes and chroma 896 codes. These gains stretch them onto 0..255,
  // and the green terms follow from kr and kb through kg.
  const double red = 255.0 * 2 * (1 - kr) / 896, blue = 255.0 * 2 * (1 - kb) / 896;
  return {fixed(255.0 / 876), fixed(red), fixed(-kr * red / kg), fixed(-kb * blue / kg),
          fixed(blue)};
}

TEST_P(FasterSetMatchesReference, FourTwoTwoDecodersOnRandomLines) {
  const auto k = Bt709Coefficients();
  for (const std::uint32_t format : {0u, 1u}) {
    // Widths sit on and around multiples of 24, plus an empty line.
    for (const std::uint32_t width : {0u, 23u, 24u, 25u, 48u, 71u, 72u, 96u, 1920u}) {
      const std::size_t rowBytes = LayoutRowBytes(FrameBufferFormatFactsOf(format).layout, width);
      const std::vector<std::byte> line = AsBytes(RandomBytes(rowBytes, width * 17 + format));
      struct Result {
        std::vector<std::uint8_t> rgb;
        std::vector<std::uint32_t> undecided;
        std::vector<std::uint16_t> luma, cells, lumaOnly, cellsOnly;
        std::uint32_t decoded = 0, unpacked = 0;
      };
      // Each output is prefilled, and both the decoder and the code-only unpacker run on the same
      // line. Every result, including untouched prefill, can then be compared between sets.
      const auto run = [&](const ConversionKernels& kernels) {
        Result r;
        r.rgb.assign(3 * std::size_t{width}, 0x5A);
        r.luma.assign(width, 0xA5A5);
        r.cells.assign((width + 1) / 2, 0xA5A5);
        r.lumaOnly = r.luma;
        r.cellsOnly = r.cells;
        r.decoded = kernels.decodeYCbCrRow(line, format, width, k, r.rgb.data(), r.undecided,
                                           r.luma.data(), r.cells.data());
        r.unpacked =
            kernels.unpackYCbCrCodes(line, format, width, r.lumaOnly.data(), r.cellsOnly.data());
        return r;
      };
      const Result expected = run(kReferenceKernels);
      const Result actual = run(*GetParam());
      SCOPED_TRACE("format " + std::to_string(format) + ", width " + std::to_string(width));
      // The decoder's count is the width rounded down to a multiple of 24: 71 gives 48, 25 gives
      // 24 and 23 gives 0.
      EXPECT_EQ(expected.decoded, width / 24 * 24);
      EXPECT_EQ(expected.decoded, actual.decoded);
      EXPECT_EQ(expected.unpacked, actual.unpacked);
      EXPECT_EQ(expected.rgb, actual.rgb);
      // Both sets must also agree on the undecided list.
      EXPECT_EQ(expected.undecided, actual.undecided);
      EXPECT_EQ(expected.luma, actual.luma);
      EXPECT_EQ(expected.cells, actual.cells);
      EXPECT_EQ(expected.lumaOnly, actual.lumaOnly);
      EXPECT_EQ(expected.cellsOnly, actual.cellsOnly);
    }
  }
}

std::vector<const ConversionKernels*> FasterSets() {
  std::vector<const ConversionKernels*> sets;
  for (const ConversionKernels* kernels : orvik::conversion::BuiltConversionKernels()) {
    // The reference set is what the others are checked against, so it is left out of the
    // parameters.
    if (kernels != &kReferenceKernels) sets.push_back(kernels);
  }
  return sets;
}

INSTANTIATE_TEST_SUITE_P(FasterSets, FasterSetMatchesReference, ::testing::ValuesIn(FasterSets()),
                         [](const ::testing::TestParamInfo<const ConversionKernels*>& set) {
                           return std::string(set.param->name);
                         });
// A build with no kernel set but the reference leaves this suite without parameters, which must
// not count as an error.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FasterSetMatchesReference);

}  // namespace
