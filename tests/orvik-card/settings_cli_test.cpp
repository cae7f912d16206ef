// orvik-card settings and lut, run as a separate process on this test's own rig.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "build_tree_paths.h"
#include "catalogue_json.h"
#include "process_runner.h"
#include "sim/sim_control.h"

namespace {

using orvik::test::RunProcess;

// The text of one catalogue's JSON object, from its key to the next top-level key.

TEST(SettingsCommand, KeyerBoardJson) {
  orvik::sim::ScopedTestRig rig("4:0x10196500");
  const auto result = RunProcess(ORVIK_CARD_BINARY, {"settings", "--json"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::string formats = CatalogueJson(result.out, "videoFormats");
  // This board type lists 26 formats. The board used in the --board test lists 23, with a
  // different default index.
  EXPECT_NE(formats.find("\"count\": 26"), std::string::npos) << formats;
  EXPECT_NE(formats.find("\"default\": {\"index\": 13, \"text\": \"1920x1080 @ 29.97i\"}"),
            std::string::npos)
      << formats;
  // Each format entry carries its text, a code, its width and lines, and a values array.
  EXPECT_NE(formats.find("{\"text\": \"720x480 @ 29.97i\", \"code\": 32, \"width\": 720, "
                         "\"lines\": 480, \"values\": [32, 1, 30000, 1001]}"),
            std::string::npos);
  EXPECT_NE(CatalogueJson(result.out, "sdi1Outputs").find("\"count\": 4"), std::string::npos);
  const std::string limits = CatalogueJson(result.out, "videoLimits");
  EXPECT_NE(limits.find("{\"text\": \"Legal Broadcast\", \"values\": [2]}"), std::string::npos);
  // These catalogues only have to be present, and an empty text counts as missing.
  for (const char* key : {"converterFormats", "secondaryFormats", "convertModes", "sdi2Outputs",
                          "analogOutputs", "videoSyncOutputs", "videoInputs", "rgbLevels"}) {
    EXPECT_FALSE(CatalogueJson(result.out, key).empty()) << key;
  }
}

TEST(SettingsCommand, BoardOptionPicksTheScanPosition) {
  // The rig holds two boards, and "--board 1" picks the second scan position, which the listing
  // prints as "Board: 2".
  orvik::sim::ScopedTestRig rig("4:0x10196500,4:0x10184500");
  const auto result = RunProcess(ORVIK_CARD_BINARY, {"settings", "--board", "1"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("Board: 2 Type: "), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("Video formats: 23, default 10 \"1920x1080 @ 29.97i\""),
            std::string::npos)
      << result.out;

  // "--board 5" points at a position with no board, which is a failure (exit 1). A stray word is a
  // usage error (exit 2).
  const auto missing = RunProcess(ORVIK_CARD_BINARY, {"settings", "--board", "5"});
  EXPECT_EQ(missing.exitCode, 1);
  const auto bad = RunProcess(ORVIK_CARD_BINARY, {"settings", "extra"});
  EXPECT_EQ(bad.exitCode, 2);
}

class LutCommand : public ::testing::Test {
 protected:
  void TearDown() override { std::filesystem::remove(path); }
  // The process id in the name keeps parallel test processes from writing the same file.
  std::filesystem::path path = std::filesystem::temp_directory_path() /
                               ("orvik-settings-lut-" + std::to_string(::getpid()) + ".lut");
};

TEST_F(LutCommand, PacksTheFileBlocksIntoTheCardOrder) {
  {
    // The inner block closes the stream, so the file is flushed before the command reads it.
    std::ofstream out(path);
    out << "LUT: 3 1024\n";
    for (int block = 1; block <= 3; ++block) {
      // Each block holds 1024 copies of its own number, 1 to 3, so every block can be recognised
      // in the packed words.
      for (int i = 0; i < 1024; ++i) out << block << '\n';
    }
  }
  const auto result = RunProcess(ORVIK_CARD_BINARY, {"lut", path.string()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("format: LUT Setup (.lut), \"LUT: 3 1024\" on line 1"),
            std::string::npos)
      << result.out;
  // 3 blocks of 1024 values give 3072.
  EXPECT_NE(result.out.find("3072 values read"), std::string::npos) << result.out;
  // Block 0 feeds the first channel, block 2 the second and block 1 the third; each word holds
  // (odd << 22) + (even << 6), most significant byte first in memory.
  EXPECT_NE(result.out.find("channel 0: 0x40004000 0x40004000"), std::string::npos) << result.out;
  // For channel 1, which takes the values of 3, the word is (3 << 22) + (3 << 6) = 0x00C000C0. Its
  // bytes 00 C0 00 C0, read back low byte first, print as 0xC000C000.
  EXPECT_NE(result.out.find("channel 1: 0xC000C000"), std::string::npos) << result.out;
  // For channel 2, which takes the values of 2, the word is 0x00800080, and its bytes print as
  // 0x80008000.
  EXPECT_NE(result.out.find("channel 2: 0x80008000"), std::string::npos) << result.out;
}

TEST_F(LutCommand, SaysWhyTheReaderRefusedTheFile) {
  {
    std::ofstream out(path);
    // The file has no header line, so the reader gives up after scanning its first 100 lines.
    out << "not a lut\n";
  }
  auto result = RunProcess(ORVIK_CARD_BINARY, {"lut", path.string()});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find(path.string() + ": no line holds \"LUT: 3 1024\" within the first 100"),
            std::string::npos)
      << result.err;
  // A missing file, with an extension that is not .lut: OpenColorIO's reader says the same.
  for (const std::string& missing : {path.string() + ".missing", path.string() + ".missing.lut"}) {
    result = RunProcess(ORVIK_CARD_BINARY, {"lut", missing});
    EXPECT_EQ(result.exitCode, 1);
    // Both missing paths, with or without the .lut extension, get the same "no such file" message
    // prefixed by the path.
    EXPECT_NE(result.err.find(missing + ": no such file"), std::string::npos) << result.err;
  }
  // Leaving out the file argument is a usage error.
  EXPECT_EQ(RunProcess(ORVIK_CARD_BINARY, {"lut"}).exitCode, 2);
}

}  // namespace
