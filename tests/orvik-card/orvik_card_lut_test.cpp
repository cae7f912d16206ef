// `orvik-card lut FILE` as a user runs it: what it read said in words (format, size, domain and
// the packed image), warnings for what the board will not take as the file meant it, and every
// refusal naming the file and the line, with exit 1.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "build_tree_paths.h"
#include "process_runner.h"

namespace {

using orvik::test::ProcessResult;
using orvik::test::RunProcess;

// Maps 0 to 1 onto 0 to 1, with Gamma22(0) = 0 and Gamma22(1) = 1.
double Gamma22(double x) { return std::pow(x, 1.0 / 2.2); }

// The header is followed by three blocks of 1024 integers, 3072 values in all. Entry i is
// lround(1023 × Gamma22(i / 1023)), so entry 0 is 0 and entry 1023 is 1023.
std::string GammaLutText() {
  std::string text = "LUT: 3 1024\n";
  for (int block = 0; block < 3; ++block) {
    for (int i = 0; i < 1024; ++i) {
      text += std::to_string(std::lround(1023.0 * Gamma22(i / 1023.0))) + "\n";
    }
  }
  return text;
}

// Both forms use node i at Gamma22(i / (size − 1)), printed with up to nine significant digits.
std::string GammaCubeText(int size, bool threeD) {
  auto value = [&](int i) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", Gamma22(static_cast<double>(i) / (size - 1)));
    return std::string(text);
  };
  std::string text = (threeD ? "LUT_3D_SIZE " : "LUT_1D_SIZE ") + std::to_string(size) + "\n";
  if (!threeD) {
    // In the 1D form each line repeats the same value for red, green and blue.
    for (int i = 0; i < size; ++i) text += value(i) + " " + value(i) + " " + value(i) + "\n";
    return text;
  }
  // In the 3D form there are size³ lines, with red varying fastest, then green, then blue.
  for (int b = 0; b < size; ++b) {
    for (int g = 0; g < size; ++g) {
      for (int r = 0; r < size; ++r) text += value(r) + " " + value(g) + " " + value(b) + "\n";
    }
  }
  return text;
}

std::string Values(int count, const std::string& value) {
  std::string text;
  for (int i = 0; i < count; ++i) text += value + "\n";
  return text;
}

// The "channel N:" lines, which hold the packed image.
std::string ChannelLines(const std::string& out) {
  // Only lines starting with "channel " are kept, so formats whose descriptive lines differ can
  // still be compared on the packed image alone.
  std::istringstream in(out);
  std::string lines;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("channel ", 0) == 0) lines += line + "\n";
  }
  return lines;
}

class LutCommandWords : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory is named after this process's id and is removed with everything written to it
    // in TearDown.
    dir_ =
        std::filesystem::temp_directory_path() / ("orvik-card-lut-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Write(const std::string& name, const std::string& text) {
    const auto path = dir_ / name;
    // Binary mode writes the text byte for byte, with no newline translation.
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  ProcessResult Lut(const std::vector<std::string>& args) {
    std::vector<std::string> all{"lut"};
    all.insert(all.end(), args.begin(), args.end());
    return RunProcess(ORVIK_CARD_BINARY, all);
  }
  std::filesystem::path dir_;
};

TEST_F(LutCommandWords, ACubeIsDescribedAndPacksLikeTheEquivalentLutFile) {
  const ProcessResult lut = Lut({Write("gamma.lut", GammaLutText())});
  const ProcessResult cube = Lut({Write("gamma.cube", GammaCubeText(1024, false))});
  ASSERT_EQ(lut.exitCode, 0) << lut.err;
  ASSERT_EQ(cube.exitCode, 0) << cube.err;
  EXPECT_NE(cube.out.find("format: iridas_cube or resolve_cube (.cube), read by OpenColorIO"),
            std::string::npos)
      << cube.out;
  EXPECT_NE(cube.out.find("size: 1D LUT, 1024 entries"), std::string::npos) << cube.out;
  EXPECT_NE(cube.out.find("domain: 0 to 1"), std::string::npos) << cube.out;
  EXPECT_NE(lut.out.find("format: LUT Setup (.lut)"), std::string::npos) << lut.out;
  EXPECT_NE(lut.out.find("3072 values read"), std::string::npos) << lut.out;
  EXPECT_EQ(ChannelLines(cube.out), ChannelLines(lut.out));
  // There are three channel lines, each made of "channel 0:" (10 characters), eight words of 11
  // characters each and a newline: 99 characters per line, 297 in all.
  EXPECT_EQ(ChannelLines(cube.out).size(), 3u * (std::string("channel 0:").size() + 8 * 11 + 1));
  EXPECT_EQ(cube.err, "");
  EXPECT_EQ(lut.err, "");
}

TEST_F(LutCommandWords, A3dLutIsRefusedAndApproximatedOnlyWhenAsked) {
  // A 17×17×17 cube must be refused with exit 1 and no stdout unless --approximate is given.
  const std::string grade = Write("grade.cube", GammaCubeText(17, true));
  const ProcessResult refused = Lut({grade});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.out, "");
  for (const char* words : {"grade.cube", "3D LUT, 17x17x17", "cannot hold it", "--approximate"}) {
    EXPECT_NE(refused.err.find(words), std::string::npos) << words << " in " << refused.err;
  }

  const ProcessResult approximated = Lut({grade, "--approximate"});
  ASSERT_EQ(approximated.exitCode, 0) << approximated.err;
  EXPECT_NE(approximated.err.find("approximated"), std::string::npos) << approximated.err;
  EXPECT_NE(approximated.err.find("grey axis"), std::string::npos) << approximated.err;
  // The same curve as a 1D LUT of the same nodes gives the same image.
  const ProcessResult curve = Lut({Write("curve.cube", GammaCubeText(17, false))});
  ASSERT_EQ(curve.exitCode, 0) << curve.err;
  // The gamma cube applies the same curve to each colour along its grey axis, so the approximation
  // is expected to match the 1D cube built on the same 17 nodes.
  EXPECT_EQ(ChannelLines(approximated.out), ChannelLines(curve.out));
}

TEST_F(LutCommandWords, RefusalsSayWhatIsWrongAndOnWhichLine) {
  struct Case {
    const char* name;
    std::string text;  // empty name text: the file is not written
    std::vector<std::string> words;
  };
  const Case kCases[] = {
      {"flat.lut",
       "LUT: 3 1023\n" + Values(3072, "1"),
       {"flat.lut", "no line holds \"LUT: 3 1024\"", "first 100 lines"}},
      {"late.lut",
       Values(100, "#") + "LUT: 3 1024\n" + Values(3072, "1"),
       {"late.lut, line 101", "within the first 100 lines"}},
      {"long.lut",
       "#\n" + std::string(5000, 'x') + "\nLUT: 3 1024\n",
       {"long.lut, line 2", "4095 characters"}},
      {"absent.lut", "", {"absent.lut: no such file"}},
      {"broken.cube",
       "LUT_1D_SIZE 3\n0 0 0\n0.5 x 0.5\n1 1 1\n",
       {"broken.cube, line 3", "OpenColorIO"}},
      {"short.cube", "LUT_1D_SIZE 1024\n0 0 0\n", {"short.cube, line 1", "3072 values"}},
      {"short.spi1d",
       "Version 1\nFrom 0 1\nLength 4\nComponents 1\n{\n0\n}\n",
       {"short.spi1d", "OpenColorIO"}},
      {"absent.cube", "", {"absent.cube: no such file"}},
      {"beyond-int.lut",
       "LUT: 3 1024\n" + Values(1500, "7") + "99999999999\n",
       {"beyond-int.lut, line 1502 \"99999999999\": beyond the range of an int"}},
      {"empty-domain.cube",
       "LUT_1D_SIZE 2\nDOMAIN_MIN 0.5 0.5 0.5\nDOMAIN_MAX 0.5 0.5 0.5\n0 0 0\n1 1 1\n",
       {"empty-domain.cube, line 3: the domain of red runs from 0.5 (DOMAIN_MIN) to 0.5 "
        "(DOMAIN_MAX), an empty range"}},
      {"reversed-domain.cube",
       "LUT_1D_SIZE 2\nDOMAIN_MIN 1 1 1\nDOMAIN_MAX 0 0 0\n0 0 0\n1 1 1\n",
       {"reversed-domain.cube, line 3:", "reversed"}},
      {"nan-domain.cube",
       "LUT_1D_SIZE 2\nDOMAIN_MIN nan 0 0\n0 0 0\n1 1 1\n",
       {"nan-domain.cube, line 2: DOMAIN_MIN \"nan\" is no number (NaN)"}},
      {"nan.cube", "LUT_1D_SIZE 2\n0 0 0\nnan 1 1\n", {"nan.cube, line 3: \"nan\" is no number"}},
      {"inf.cube", "LUT_1D_SIZE 2\n0 0 0\n1 inf 1\n", {"inf.cube, line 3: \"inf\" is infinite"}},
      {"reversed.spi1d",
       "Version 1\nFrom 1 0\nLength 2\nComponents 1\n{\n0\n1\n}\n",
       {"reversed.spi1d, line 2: the domain of red runs from 1 (From) to 0 (From), reversed"}},
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.name);
    // A case with empty text is never written, so the tool is given a path to a file that does not
    // exist.
    const std::string path = k.text.empty() ? (dir_ / k.name).string() : Write(k.name, k.text);
    const ProcessResult result = Lut({path});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.find("result:"), std::string::npos) << result.err;
    for (const std::string& words : k.words) {
      EXPECT_NE(result.err.find(words), std::string::npos) << words << " in " << result.err;
    }
  }
}

TEST_F(LutCommandWords, AShortLutFileLoadsWithAWarning) {
  const ProcessResult result =
      Lut({Write("short.lut", "LUT: 3 1024\n" + Values(11, "100") + "oops\n")});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("12 values read"), std::string::npos) << result.out;
  for (const char* words : {"warning", "short.lut", "holds 12 values", "needs 3072",
                            "block 0 from entry 12 on", "line 13 \"oops\": not a number"}) {
    EXPECT_NE(result.err.find(words), std::string::npos) << words << " in " << result.err;
  }
  // The load itself is the reader's: 11 values of 100, then zeros.
  EXPECT_NE(result.out.find("channel 0: 0x00190019 0x00190019"), std::string::npos) << result.out;
}

TEST_F(LutCommandWords, AnUnknownOptionIsAUsageError) {
  // An abbreviation of --approximate is not accepted: it is a usage error that exits 2 and names
  // the option.
  const ProcessResult result = Lut({Write("gamma.cube", GammaCubeText(2, false)), "--approx"});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_NE(result.err.find("--approx"), std::string::npos) << result.err;
}

}  // namespace
