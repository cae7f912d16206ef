// LUT files of the formats OpenColorIO reads, against ".lut" files of the same curves written
// here: the same hardware image, channel for channel; 3D LUTs and channel mixing refused or taken
// along the grey axis; hostile files refused with their name (and line) in the message.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "boardsettings/lut_file.h"
#include "boardsettings/lut_file_formats.h"

namespace {

using Curve = std::function<double(double)>;  // value 0..1 in, value out

double Gamma22(double x) { return std::pow(x, 1.0 / 2.2); }
double Identity(double x) { return x; }
double Inverted(double x) { return 1.0 - x; }
double Quarter(double x) { return 0.25 + 0.5 * x; }

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

// A ".lut" file of three curves sampled at the board's 1024 codes, rounded as a colourist's tool
// writes them.
std::string SystemLutText(const Curve& red, const Curve& green, const Curve& blue) {
  std::string text = "# written by the test\nLUT: 3 1024\n";
  for (const Curve* curve : {&red, &green, &blue}) {
    for (int i = 0; i < 1024; ++i) {
      text += std::to_string(std::lround(1023.0 * (*curve)(i / 1023.0))) + "\n";
    }
  }
  return text;
}

std::string Cube1dText(int size, const Curve& red, const Curve& green, const Curve& blue) {
  std::string text = "TITLE \"test\"\nLUT_1D_SIZE " + std::to_string(size) + "\n";
  for (int i = 0; i < size; ++i) {
    const double x = static_cast<double>(i) / (size - 1);
    text += Number(red(x)) + " " + Number(green(x)) + " " + Number(blue(x)) + "\n";
  }
  return text;
}

// A 3D LUT whose every output channel depends on its own input channel only.
std::string Cube3dText(int size, const Curve& red, const Curve& green, const Curve& blue) {
  std::string text = "LUT_3D_SIZE " + std::to_string(size) + "\n";
  for (int b = 0; b < size; ++b) {
    for (int g = 0; g < size; ++g) {
      for (int r = 0; r < size; ++r) {  // red runs fastest in a .cube
        auto at = [&](int i) { return static_cast<double>(i) / (size - 1); };
        text += Number(red(at(r))) + " " + Number(green(at(g))) + " " + Number(blue(at(b))) + "\n";
      }
    }
  }
  return text;
}

std::string Spi1dText(const Curve& curve) {
  std::string text = "Version 1\nFrom 0.0 1.0\nLength 1024\nComponents 1\n{\n";
  for (int i = 0; i < 1024; ++i) text += "  " + Number(curve(i / 1023.0)) + "\n";
  return text + "}\n";
}

class ColourLutFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("orvik-colour-lut-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path Write(const std::string& name, const std::string& text) {
    const std::filesystem::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // The hardware image of a file, read as the card output reads it.
  LutFileLoad Load(const std::filesystem::path& path, LutImage& image,
                   ChannelMixing mixing = ChannelMixing::Refuse) {
    LutChannel t0{}, t1{}, t2{};
    LutFileLoad load = LoadLutFileOfAnyFormat(path.wstring(), t0, t1, t2, mixing);
    if (load.result == kLutFileOk) PackLUT(&t0, &t1, &t2, image);
    return load;
  }
  LutImage ImageOf(const std::filesystem::path& path,
                   ChannelMixing mixing = ChannelMixing::Refuse) {
    LutImage image{};
    const LutFileLoad load = Load(path, image, mixing);
    EXPECT_EQ(load.result, kLutFileOk) << path << ": " << load.error;
    return image;
  }

  std::filesystem::path dir_;
};

// Entry `entry` of hardware channel `channel` (0 = A, 1 = B, 2 = C), read from the packed image.
std::uint32_t Entry(const LutImage& image, int channel, int entry) {
  const std::uint32_t word =
      __builtin_bswap32(image[static_cast<std::size_t>(channel * 512 + entry / 2)]);
  return entry % 2 == 0 ? (word >> 6) & 0x3FF : word >> 22;
}

struct SameCurveCase {
  const char* name;
  std::string (*colourFile)();
  Curve red, green, blue;
};

TEST_F(ColourLutFiles, LoadToTheSameImageAsTheEquivalentLutFile) {
  const SameCurveCase kCases[] = {
      {"identity.cube", [] { return Cube1dText(1024, Identity, Identity, Identity); }, Identity,
       Identity, Identity},
      {"gamma.cube", [] { return Cube1dText(1024, Gamma22, Gamma22, Gamma22); }, Gamma22, Gamma22,
       Gamma22},
      {"identity.spi1d", [] { return Spi1dText(Identity); }, Identity, Identity, Identity},
      {"gamma.spi1d", [] { return Spi1dText(Gamma22); }, Gamma22, Gamma22, Gamma22},
      // Each channel its own curve: red, green and blue land where a .lut file's blocks 0, 1, 2 do.
      {"channels.cube", [] { return Cube1dText(1024, Gamma22, Inverted, Quarter); }, Gamma22,
       Inverted, Quarter},
      // Upper-case extension: still OpenColorIO's.
      {"GAMMA.CUBE", [] { return Cube1dText(1024, Gamma22, Gamma22, Gamma22); }, Gamma22, Gamma22,
       Gamma22},
  };
  for (const SameCurveCase& k : kCases) {
    SCOPED_TRACE(k.name);
    const LutImage colour = ImageOf(Write(k.name, k.colourFile()));
    const LutImage system = ImageOf(Write("same.lut", SystemLutText(k.red, k.green, k.blue)));
    EXPECT_EQ(colour, system);
    // Read back from the packed words, not from the files: channel A is the file's red (block 0),
    // channel B its blue (block 2), channel C its green (block 1).
    for (const int i : {0, 1, 100, 511, 512, 900, 1023}) {
      EXPECT_EQ(Entry(colour, 0, i), std::lround(1023.0 * k.red(i / 1023.0))) << i;
      EXPECT_EQ(Entry(colour, 1, i), std::lround(1023.0 * k.blue(i / 1023.0))) << i;
      EXPECT_EQ(Entry(colour, 2, i), std::lround(1023.0 * k.green(i / 1023.0))) << i;
    }
  }
}

TEST_F(ColourLutFiles, ShortCubeIsInterpolatedAndItsDomainApplied) {
  // Two entries over the domain 0..2: the board's codes 0..1023 are the values 0..1, so half of
  // the table's ramp 0..1 is used.
  const auto path =
      Write("wide.cube", "LUT_1D_SIZE 2\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 2 2 2\n0 0 0\n1 1 1\n");
  LutImage image{};
  const LutFileLoad load = Load(path, image);
  ASSERT_EQ(load.result, kLutFileOk) << load.error;
  ASSERT_TRUE(load.colour.has_value());
  EXPECT_EQ(load.colour->size, 2u);
  EXPECT_FALSE(load.colour->threeD);
  EXPECT_DOUBLE_EQ(load.colour->domainMin, 0.0);
  EXPECT_DOUBLE_EQ(load.colour->domainMax, 2.0);
  for (const int i : {0, 2, 512, 1023}) {
    EXPECT_EQ(Entry(image, 0, i), static_cast<std::uint32_t>(std::lround(i / 2.0))) << i;
  }
}

TEST_F(ColourLutFiles, TransformsThatMixChannelsAreRefusedSayingWhy) {
  struct Case {
    const char* name;
    std::string text;
    const char* words;
  };
  const Case kCases[] = {
      {"grade.cube", Cube3dText(17, Gamma22, Gamma22, Gamma22), "3D LUT, 17x17x17"},
      // A matrix that puts a tenth of green into red.
      {"mix.spimtx", "1 0.1 0 0\n0 1 0 0\n0 0 1 0\n", "mixes the colour channels"},
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.name);
    const auto path = Write(k.name, k.text);
    LutImage image{};
    const LutFileLoad load = Load(path, image);
    EXPECT_EQ(load.result, kLutFileBad);
    EXPECT_NE(load.error.find(path.string()), std::string::npos) << load.error;
    EXPECT_NE(load.error.find(k.words), std::string::npos) << load.error;
    EXPECT_NE(load.error.find("cannot hold"), std::string::npos) << load.error;
  }
}

TEST_F(ColourLutFiles, ApproximateTakesTheGreyAxisOfA3dLut) {
  // A 3D LUT that is a per-channel curve in disguise equals that curve as a 1D LUT of the same
  // nodes; each channel has its own curve so that a channel mix-up shows.
  const auto disguised = Write("disguised.cube", Cube3dText(17, Gamma22, Inverted, Quarter));
  const auto curve = Write("curve.cube", Cube1dText(17, Gamma22, Inverted, Quarter));
  LutImage approximated{};
  const LutFileLoad load = Load(disguised, approximated, ChannelMixing::GreyAxis);
  ASSERT_EQ(load.result, kLutFileOk) << load.error;
  ASSERT_TRUE(load.colour.has_value());
  EXPECT_TRUE(load.colour->threeD);
  EXPECT_TRUE(load.colour->approximated);
  EXPECT_EQ(load.colour->size, 17u);
  EXPECT_EQ(approximated, ImageOf(curve));
  EXPECT_EQ(Entry(approximated, 2, 0), 1023u);  // green inverted sits in channel C

  // A 1D file needs no approximation and says so.
  LutImage plain{};
  const LutFileLoad plainLoad = Load(curve, plain, ChannelMixing::GreyAxis);
  ASSERT_EQ(plainLoad.result, kLutFileOk);
  EXPECT_FALSE(plainLoad.colour->approximated);
}

TEST_F(ColourLutFiles, HostileFilesGiveClearErrors) {
  struct Case {
    const char* name;
    std::string text;
    std::int32_t result;
    const char* words;  // in the message besides the file's name
  };
  std::string binary;
  for (int i = 0; i < 4096; ++i) binary.push_back(static_cast<char>((i * 7919 + 13) & 0xFF));
  const Case kCases[] = {
      // A size beyond what the file can hold is refused before OpenColorIO sees the file (some of
      // its parsers reserve the table from the declared size); a file just short of its table is
      // OpenColorIO's to refuse.
      {"truncated.cube", "LUT_1D_SIZE 1024\n0 0 0\n0.1 0.1 0.1\n", kLutFileBad,
       "line 1: declares a table of 3072 values, more than its 35 bytes can hold"},
      {"short.cube", "LUT_1D_SIZE 4\n0 0 0\n0.1 0.1 0.1\n", kLutFileBad, "expected 4"},
      {"badline.cube", "LUT_1D_SIZE 3\n0 0 0\n0.5 x 0.5\n1 1 1\n", kLutFileBad, "line 3"},
      {"huge1d.cube", "LUT_1D_SIZE 2000000000\n0 0 0\n", kLutFileBad, "declares a table of"},
      {"huge3d.cube", "LUT_3D_SIZE 100000\n0 0 0\n", kLutFileBad, "declares a table of"},
      {"huge.vf", "#Inventor V2.1 ascii\ngrid_size 700 700 700\ndata\n0 0 0\n", kLutFileBad,
       "line 2: declares a table of 1029000000 values"},
      {"huge.m3d", "in 300000000\nout 4096\nvalues red green blue\n0 0 0 0\n", kLutFileBad,
       "line 1: declares"},
      {"huge.cub",
       "# Truelight Cube v2.0\n# lutLength 2\n# iDims 3\n# oDims 3\n"
       "# width 700 700 700\n\n# InputLUT\n0 0 0\n1 1 1\n",
       kLutFileBad, "line 5: declares"},
      {"bracket.cub",
       "# Truelight Cube v2.0\n# lutLength 2\n# iDims 3\n# oDims 3\n"
       "#] width 700 700 700\n\n# InputLUT\n0 0 0\n1 1 1\n",
       kLutFileBad, "line 5: declares"},  // the .cub parser reads any '#' word as the comment mark
      {"huge.unknown", "LUT_3D_SIZE 700\n0 0 0\n", kLutFileBad, "line 1: declares"},
      // The parsers take a size's leading digits whatever follows them (found by the fuzzer).
      {"garbage.cube", std::string("LUT_1D_SIZE 2000000000\x02") + "0;&a0\n", kLutFileBad,
       "line 1: declares a table of 6000000000 values"},
      {"negative.cube", "LUT_1D_SIZE -5\n0 0 0\n", kLutFileBad, "OpenColorIO"},
      {"huge.spi1d", "Version 1\nFrom 0 1\nLength 1000000000\nComponents 1\n{\n0\n}\n", kLutFileBad,
       "1000000000"},
      {"huge.spi3d", "SPILUT 1.0\n3 3\n2000 2000 2000\n0 0 0 0 0 0\n", kLutFileBad, "2000"},
      {"binary.cube", binary, kLutFileBad, "OpenColorIO"},
      {"binary.spi1d", binary, kLutFileBad, "OpenColorIO"},
      {"empty.csp", "", kLutFileBad, "OpenColorIO"},
      {"noextension", "LUT_1D_SIZE 2\n0 0 0\n1 1 1\n", kLutFileOk, ""},
      {"unknown.xyz", binary, kLutFileBad, "no format OpenColorIO knows"},
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.name);
    const auto path = Write(k.name, k.text);
    LutImage image{};
    const LutFileLoad load = Load(path, image);
    EXPECT_EQ(load.result, k.result) << load.error;
    if (k.result == kLutFileOk) continue;
    EXPECT_EQ(load.error.find(path.string()), 0u) << load.error;
    EXPECT_NE(load.error.find(k.words), std::string::npos) << load.error;
    for (const char c : load.error) {
      EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "unprintable byte in: " << load.error;
    }
  }
}

// A domain that is empty, reversed or no number, and a value that is no finite number, are refused
// with the file and the line that holds them: sampled, they made an all-zero or undefined table.
// The same files with sound numbers load, so each refusal is the number's.
TEST_F(ColourLutFiles, NonFiniteValuesAndEmptyOrReversedDomainsAreRefusedNamingTheLine) {
  const std::string ramp = "0 0 0\n0.25 0.25 0.25\n0.5 0.5 0.5\n1 1 1\n";
  const std::string spi1d = "Version 1\nComponents 1\nLength 4\n{\n0\n0.25\n";
  const std::string clf =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<ProcessList id=\"t\" compCLFversion=\"3.0\">\n"
      "  <LUT1D inBitDepth=\"32f\" outBitDepth=\"32f\">\n"
      "    <Array dim=\"4 3\">\n";
  const std::string clfEnd = "    </Array>\n  </LUT1D>\n</ProcessList>\n";
  struct Case {
    const char* name;
    std::string text;   // refused
    std::string sound;  // the same file with sound numbers, which loads
    const char* words;  // in the message after the file's name
  };
  const Case kCases[] = {
      {"empty.cube", "LUT_1D_SIZE 4\nDOMAIN_MIN 0.5 0 0\nDOMAIN_MAX 0.5 1 1\n" + ramp,
       "LUT_1D_SIZE 4\nDOMAIN_MIN 0.4 0 0\nDOMAIN_MAX 0.5 1 1\n" + ramp,
       ", line 3: the domain of red runs from 0.5 (DOMAIN_MIN) to 0.5 (DOMAIN_MAX), an empty "
       "range"},
      {"reversed.cube", "LUT_1D_SIZE 4\nDOMAIN_MAX 1 1 1\nDOMAIN_MIN 0 0 2\n" + ramp,
       "LUT_1D_SIZE 4\nDOMAIN_MAX 1 1 3\nDOMAIN_MIN 0 0 2\n" + ramp,
       ", line 3: the domain of blue runs from 2 (DOMAIN_MIN) to 1 (DOMAIN_MAX), reversed"},
      {"above-default.cube", "LUT_1D_SIZE 4\nDOMAIN_MIN 1 1 1\n" + ramp,
       "LUT_1D_SIZE 4\nDOMAIN_MIN 0.5 0.5 0.5\n" + ramp,
       ", line 2: the domain of red runs from 1 (DOMAIN_MIN) to 1 (the default 1)"},
      {"range.cube", "LUT_1D_SIZE 4\nLUT_1D_INPUT_RANGE 2 -1\n" + ramp,
       "LUT_1D_SIZE 4\nLUT_1D_INPUT_RANGE -1 2\n" + ramp, ", line 2: the domain of red"},
      {"nan-domain.cube", "LUT_1D_SIZE 4\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 NaN 1\n" + ramp,
       "LUT_1D_SIZE 4\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1 1\n" + ramp,
       ", line 3: DOMAIN_MAX \"NaN\" is no number (NaN)"},
      {"nan.cube", "LUT_1D_SIZE 4\n0 0 0\n0.25 nan 0.25\n0.5 0.5 0.5\n1 1 1\n",
       "LUT_1D_SIZE 4\n" + ramp, ", line 3: \"nan\" is no number (NaN)"},
      {"inf.cube", "LUT_1D_SIZE 4\n0 0 0\n0.25 0.25 0.25\n0.5 0.5 -inf\n1 1 1\n",
       "LUT_1D_SIZE 4\n" + ramp, ", line 4: \"-inf\" is infinite"},
      {"beyond-float.cube", "LUT_1D_SIZE 4\n0 0 0\n0.25 0.25 0.25\n0.5 0.5 0.5\n1 1e39 1\n",
       "LUT_1D_SIZE 4\n0 0 0\n0.25 0.25 0.25\n0.5 0.5 0.5\n1 1e38 1\n",
       ", line 5: \"1e39\" is infinite or beyond the range of a float"},
      {"reversed.spi1d", "Version 1\nFrom 1 0\nLength 4\nComponents 1\n{\n0\n0.25\n0.5\n1\n}\n",
       "Version 1\nFrom 0 1\nLength 4\nComponents 1\n{\n0\n0.25\n0.5\n1\n}\n",
       ", line 2: the domain of red runs from 1 (From) to 0 (From), reversed"},
      {"nan.spi1d", spi1d + "NAN\n1\n}\n", spi1d + "0.5\n1\n}\n", ", line 7: \"NAN\" is no number"},
      {"nan.clf", clf + "0 0 0\n0.25 0.25 0.25\n0.5 nan 0.5\n1 1 1\n" + clfEnd,
       clf + "0 0 0\n0.25 0.25 0.25\n0.5 0.5 0.5\n1 1 1\n" + clfEnd,
       ", line 7: \"nan\" is no number"},
      // A value on a line with markup is not looked into line by line; OpenColorIO's table is.
      {"tagged-nan.clf", clf + "0 0 0\n0.25 0.25 0.25\n0.5 0.5 0.5\n<!-- x --> 1 1 inf\n" + clfEnd,
       clf + "0 0 0\n0.25 0.25 0.25\n0.5 0.5 0.5\n<!-- x --> 1 1 1\n" + clfEnd,
       ": entry 3 of its 1D LUT is no finite number"},
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.name);
    LutImage image{};
    const auto path = Write(k.name, k.text);
    const LutFileLoad load = Load(path, image);
    EXPECT_EQ(load.result, kLutFileBad) << load.error;
    EXPECT_EQ(load.error.find(path.string() + k.words), 0u) << load.error;
    const auto soundPath = Write(std::string("sound-") + k.name, k.sound);
    const LutFileLoad sound = Load(soundPath, image);
    EXPECT_EQ(sound.result, kLutFileOk) << sound.error;
  }
}

TEST_F(ColourLutFiles, WhatIsNoFileOfSaneSizeIsNotHandedToOpenColorIO) {
  struct Case {
    std::filesystem::path path;
    const char* words;
  };
  const auto big = Write("big.cube", "LUT_1D_SIZE 2\n0 0 0\n1 1 1\n");
  std::filesystem::resize_file(big, kMaxColourLutFileBytes + 1);
  const auto folder = dir_ / "folder.cube";
  std::filesystem::create_directory(folder);
  const Case kCases[] = {
      {dir_ / "absent.cube", "no such file"},
      {big, "at most 32 MiB"},
      {folder, "is a folder"},
      {"/dev/zero", "not a regular file"},
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.path.string());
    LutImage image{};
    const LutFileLoad load = Load(k.path, image);
    EXPECT_EQ(load.result, kLutFileCannotOpen);
    EXPECT_EQ(load.error.find(k.path.string()), 0u) << load.error;
    EXPECT_NE(load.error.find(k.words), std::string::npos) << load.error;
  }
}

TEST_F(ColourLutFiles, AFileChangedOnDiskIsReadAgain) {
  const auto path = Write("grade.cube", Cube1dText(1024, Gamma22, Gamma22, Gamma22));
  const LutImage gamma = ImageOf(path);
  EXPECT_EQ(ImageOf(path), gamma);
  Write("grade.cube", Cube1dText(2, Identity, Identity, Identity));
  LutImage identity{};
  PackLUT(nullptr, nullptr, nullptr, identity);
  EXPECT_EQ(ImageOf(path), identity);
}

// A file of the system's format under another name loads as the system's reader always took it.
TEST_F(ColourLutFiles, ASystemLutUnderAnotherNameStillLoadsAsBefore) {
  const std::string text = SystemLutText(Gamma22, Inverted, Quarter);
  LutImage renamed{};
  const LutFileLoad load = Load(Write("grade.txt", "# graded\n" + text), renamed);
  ASSERT_EQ(load.result, kLutFileOk);
  EXPECT_FALSE(load.colour.has_value());
  EXPECT_EQ(renamed, ImageOf(Write("grade.lut", text)));
}

TEST(LutFileDispatch, OnlyTheLutExtensionGoesToTheSystemsReader) {
  EXPECT_TRUE(IsSystemLutFile(L"/grades/show.lut"));
  EXPECT_TRUE(IsSystemLutFile(L"SHOW.LUT"));
  EXPECT_TRUE(IsSystemLutFile(L"a.Lut"));
  EXPECT_FALSE(IsSystemLutFile(L"show.cube"));
  EXPECT_FALSE(IsSystemLutFile(L"show.lut.cube"));
  EXPECT_FALSE(IsSystemLutFile(L"lut"));
  EXPECT_FALSE(IsSystemLutFile(L"None"));
}

}  // namespace
