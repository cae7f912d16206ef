/*
 * Checks the frame-buffer-format tables. Every value below kNamedFrameBufferFormats must have a
 * non-empty name that no other value shares. Values from there up to
 * kFrameBufferFormatFieldValues, and beyond, have no name. ColourKindOfFrameBufferFormat sorts
 * values into YCbCr, RGB, DVCPro/HDV and QRez kinds.
 */
#include "cardmodel/frame_buffer_formats.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(FrameBufferFormatName, NamesEveryFormatOfTheFieldOnce) {
  EXPECT_EQ(FrameBufferFormatName(kFbf10BitYCbCr), "10 Bit YCbCr");
  EXPECT_EQ(FrameBufferFormatName(kFbf8BitYCbCrUYVY), "8 Bit YCbCr - UYVY");
  EXPECT_EQ(FrameBufferFormatName(kFbf8BitARGB), "8 Bit ARGB");
  EXPECT_EQ(FrameBufferFormatName(kFbf10BitRGB), "10 Bit RGB");
  EXPECT_EQ(FrameBufferFormatName(kFbf10BitRGBDpxLittleEndian), "10 Bit RGB - DPX Little Endian");
  EXPECT_EQ(FrameBufferFormatName(kFbf10BitYCbCrDVCProCompressed),
            "10 Bit YCbCr DVCPro - Compressed");
  EXPECT_EQ(FrameBufferFormatName(kFbf10BitYCbCrOffset), "10 Bit YCbCr - Offset");

  // Names go into a set, so a duplicate leaves the set smaller than kNamedFrameBufferFormats and
  // fails the final check.
  std::set<std::string> names;
  for (std::uint32_t f = 0; f < kNamedFrameBufferFormats; ++f) {
    EXPECT_FALSE(FrameBufferFormatName(f).empty()) << f;
    names.emplace(FrameBufferFormatName(f));
  }
  EXPECT_EQ(names.size(), kNamedFrameBufferFormats);
}

TEST(FrameBufferFormatName, UnnamedFieldValuesAreEmpty) {
  for (std::uint32_t f = kNamedFrameBufferFormats; f < kFrameBufferFormatFieldValues; ++f)
    EXPECT_TRUE(FrameBufferFormatName(f).empty()) << f;
  // A value far outside the field is also expected to have no name.
  EXPECT_TRUE(FrameBufferFormatName(0xFFFFFFFF).empty());
}

TEST(ColourKindOfFrameBufferFormat, SplitsYCbCrRgbAndCompressedPaths) {
  using K = FrameBufferColourKind;
  // Values outside the RGB and compressed lists are expected as YCbCr, including 31 and 1000,
  // which lie past the named formats.
  for (std::uint32_t f : {0u, 1u, 5u, 8u, 14u, 17u, 18u, 19u, 23u, 24u, 31u, 1000u})
    EXPECT_EQ(ColourKindOfFrameBufferFormat(f), K::YCbCr) << f;
  for (std::uint32_t f : {2u, 3u, 4u, 6u, 7u, 12u, 13u, 15u, 16u, 20u, 21u, 22u})
    EXPECT_EQ(ColourKindOfFrameBufferFormat(f), K::RGB) << f;
  EXPECT_EQ(ColourKindOfFrameBufferFormat(9), K::DVCProOrHDV);
  EXPECT_EQ(ColourKindOfFrameBufferFormat(11), K::DVCProOrHDV);
  EXPECT_EQ(ColourKindOfFrameBufferFormat(10), K::QRez);
}

}  // namespace
