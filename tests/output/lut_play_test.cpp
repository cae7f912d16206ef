// A .cube LUT imported on the preferences page and played through the stand-in host in another
// process, as after a restart: the plug-in reloads the stored record, which names the file, reads
// the curve from it through OpenColorIO and loads it into the board's LUT registers with every
// frame. Read back from the board's register window and the registry, not from the card output.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "build_tree_paths.h"
#include "controls_test_rig.h"
#include "process_runner.h"

namespace {

constexpr std::size_t kLutWords = 1536;

std::string GammaCubeText() {
  std::string text = "TITLE \"gamma 2.2\"\nLUT_1D_SIZE 1024\n";
  for (int i = 0; i < 1024; ++i) {
    char line[64];
    const double v = std::pow(i / 1023.0, 1.0 / 2.2);
    std::snprintf(line, sizeof line, "%.9g %.9g %.9g\n", v, v, v);
    text += line;
  }
  return text;
}

// Channels A, B and C of the card's LUT words hold the same curve: entries 2m and 2m+1 at bits 6
// and 22.
std::vector<std::uint32_t> GammaLutWords() {
  auto code = [](std::uint32_t i) {
    return static_cast<std::uint32_t>(std::lround(1023.0 * std::pow(i / 1023.0, 1.0 / 2.2)));
  };
  std::vector<std::uint32_t> words;
  for (int channel = 0; channel < 3; ++channel) {
    for (std::uint32_t m = 0; m < 512; ++m) {
      words.push_back((code(2 * m + 1) << 22) + (code(2 * m) << 6));
    }
  }
  return words;
}

std::vector<std::uint32_t> BoardLutWindow(const orvik::sim::BoardView& view) {
  std::vector<std::uint32_t> words;
  for (std::uint32_t i = 0; i < kLutWords; ++i) {
    words.push_back(__builtin_bswap32(view.Register(kLutWindowRegister + i)));
  }
  return words;
}

class LutPlayTest : public OutputControlsTest {};

TEST_F(LutPlayTest, TheHostPlaysWithTheImportedCubeAfterARestart) {
  const std::filesystem::path cube = Root() / "gamma 2.2.cube";
  std::ofstream(cube) << GammaCubeText();
  {
    CardOutput& output = Open();
    ASSERT_EQ(output.SetLutEnabled(true), kCardOutputOk);
    ScriptedFileDialog dialog(cube.wstring());
    ASSERT_EQ(output.ImportLut(nullptr), kCardOutputOk);
    ASSERT_EQ(output.SaveSettings(), kCardOutputOk);
    ASSERT_EQ(BoardLutWindow(View()), GammaLutWords());
    Output().Close();
  }
  // Nothing of the import is left on the board: what the host's play shows is its own loading.
  for (std::uint32_t i = 0; i < kLutWords; ++i) View().SetRegister(kLutWindowRegister + i, 0);

  const std::filesystem::path plugins = Root() / "plugins";
  std::filesystem::create_directories(plugins);
  std::filesystem::create_symlink(ORVIK_PLUGIN_FILE,
                                  plugins / std::filesystem::path(ORVIK_PLUGIN_FILE).filename());
  const orvik::test::ProcessResult play = orvik::test::RunProcess(
      ORVIK_HOST_BINARY,
      {"play", "--frames", "3", "--fps", "50", "--size", "320x180", "--plugins", plugins.string()});
  ASSERT_EQ(play.exitCode, 0) << play.out << play.err;

  EXPECT_EQ(BoardLutWindow(View()), GammaLutWords());
  EXPECT_EQ((View().Register(68) >> 17) & 3u, 1u);  // the LUT stage is on

  // The stored record, as the host left it, still names the file.
  {
    CardOutput reader;
    ASSERT_EQ(reader.Open(Info(), 0), kCardOutputOk);
    EXPECT_EQ(RecordLutName(reader), cube.u16string());
    EXPECT_EQ(RecordByte(reader, kLutEnabledAt), 1);
    reader.Close();
  }
}

}  // namespace
