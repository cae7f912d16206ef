// orvik-host as a user runs it: each test starts the host as a separate process on its own rig,
// registry and runtime folder, and reads what reached the board back from the simulated board.
#include <gtest/gtest.h>

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <OpenImageIO/imageio.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "build_tree_paths.h"
#include "host_process_test.h"
#include "process_runner.h"
#include "sim/sim_control.h"

namespace {

namespace fs = std::filesystem;
namespace OIIO = OIIO_NAMESPACE;
using orvik::sim::BoardView;
using orvik::sim::ScopedTestRig;
using orvik::test::ProcessResult;
using orvik::test::RunProcess;

constexpr int kBoardType = 4;

struct Rgb {
  std::uint8_t red, green, blue;
};

class HostAppTest : public HostProcessTest {
 protected:
  // A solid-colour RGB picture file, written the way any other program would write one.
  std::string WriteSolidImage(const std::string& name, Rgb colour, int width = 160,
                              int height = 90) {
    const std::string path = (dir_ / name).string();
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height) * 3);
    for (std::size_t i = 0; i < pixels.size(); i += 3) {
      pixels[i] = colour.red;
      pixels[i + 1] = colour.green;
      pixels[i + 2] = colour.blue;
    }
    auto out = OIIO::ImageOutput::create(path);
    EXPECT_TRUE(out);
    if (!out) return path;
    const OIIO::ImageSpec layout(width, height, 3, OIIO::TypeDesc::UINT8);
    EXPECT_TRUE(out->open(path, layout));
    EXPECT_TRUE(out->write_image(OIIO::TypeDesc::UINT8, pixels.data()));
    out->close();
    return path;
  }

  // Pixels of the board's frame memory that hold `colour` in the 8-bit RGBA frame-buffer format
  // (B, G, R, A bytes, alpha 255).
  static std::size_t PixelsOfColour(Rgb colour) {
    const auto board = BoardView::Attach(kBoardType, 0);
    if (!board) return 0;
    const std::array<std::byte, 4> wanted{std::byte{colour.blue}, std::byte{colour.green},
                                          std::byte{colour.red}, std::byte{0xFF}};
    const auto memory = board->FrameMemory();
    std::size_t count = 0;
    for (std::size_t at = 0; at + 4 <= memory.size(); at += 4) {
      if (std::memcmp(memory.data() + at, wanted.data(), 4) == 0) ++count;
    }
    return count;
  }

  ScopedTestRig rig_;
};

// The range picks frames of the file list: only the picked file's colour reaches the board.
TEST_F(HostAppTest, PlaysTheFilesOfTheRangeIntoTheBoardsFrameMemory) {
  constexpr std::array<Rgb, 3> kColours{{{200, 30, 40}, {20, 180, 60}, {10, 40, 220}}};
  std::vector<std::string> files;
  for (std::size_t i = 0; i < kColours.size(); ++i) {
    files.push_back(WriteSolidImage("frame" + std::to_string(i) + ".png", kColours[i]));
  }
  // A 160 x 90 picture fills at least its own pixels of a frame, whatever the scaling.
  constexpr std::size_t kAtLeast = 160 * 90;
  for (std::size_t picked = 0; picked < kColours.size(); ++picked) {
    SCOPED_TRACE("range " + std::to_string(picked));
    ScopedTestRig freshBoard;
    std::vector<std::string> args{"play"};
    args.insert(args.end(), files.begin(), files.end());
    args.insert(args.end(), {"--range", std::to_string(picked), std::to_string(picked + 1),
                             "--frames", "3", "--fps", "50"});
    const ProcessResult result = Host(args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("3 frames sent"), std::string::npos) << result.out;
    for (std::size_t other = 0; other < kColours.size(); ++other) {
      if (other == picked) {
        EXPECT_GE(PixelsOfColour(kColours[other]), kAtLeast);
      } else {
        EXPECT_EQ(PixelsOfColour(kColours[other]), 0U) << "colour of frame " << other;
      }
    }
  }
}

// What a monitor shows while the host plays: a solid picture played through the plug-in (in the
// default pixel choice, 8-bit RGBA) comes back from `orvik-card capture` as that colour. The host
// is interrupted afterwards, which still cleans it up.
TEST_F(HostAppTest, CaptureWhilePlayingShowsThePlayedColour) {
  constexpr Rgb kColour{30, 144, 255};
  const std::string file = WriteSolidImage("solid.png", kColour);
  const std::string plugins = (dir_ / "plugins").string();
  std::vector<std::string> args{ORVIK_HOST_BINARY, "play", file,        "--frames", "100000",
                                "--fps",           "25",   "--plugins", plugins};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t host = -1;
  ASSERT_EQ(posix_spawn(&host, ORVIK_HOST_BINARY, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);

  // The whole 1920 x 1080 frame of the default format holds the colour once a frame is out.
  constexpr std::size_t kFramePixels = 1920 * 1080;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (PixelsOfColour(kColour) < kFramePixels && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const std::string picture = (dir_ / "monitor.png").string();
  const ProcessResult capture = RunProcess(ORVIK_CARD_BINARY, {"capture", picture});

  ::kill(host, SIGINT);
  int status = 0;
  ASSERT_EQ(::waitpid(host, &status, 0), host);
  EXPECT_TRUE(WIFEXITED(status)) << status;

  ASSERT_EQ(capture.exitCode, 0) << capture.err;
  OIIO::ImageBuf shown(picture);
  ASSERT_TRUE(shown.read(0, 0, true, OIIO::TypeDesc::UINT8)) << shown.geterror();
  ASSERT_EQ(shown.roi().width(), 1920);
  ASSERT_EQ(shown.roi().height(), 1080);
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{960, 540}, std::pair{1919, 1079}}) {
    float pixel[3] = {};
    shown.getpixel(x, y, pixel, 3);
    EXPECT_EQ(std::lround(pixel[0] * 255.0f), kColour.red) << x << "," << y;
    EXPECT_EQ(std::lround(pixel[1] * 255.0f), kColour.green) << x << "," << y;
    EXPECT_EQ(std::lround(pixel[2] * 255.0f), kColour.blue) << x << "," << y;
  }
}

TEST_F(HostAppTest, GeneratedClipReachesTheBoard) {
  const ProcessResult result = Host({"play", "--frames", "2", "--fps", "50", "--size", "640x360"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("2 frames sent"), std::string::npos) << result.out;
  // The clip's first bar is 75 % white; the counter's dots are full white.
  EXPECT_GT(PixelsOfColour({191, 191, 191}), 0U);
  EXPECT_GT(PixelsOfColour({255, 255, 255}), 0U);
}

// Libraries that are not plug-ins are reported by name and skipped; the host still plays.
TEST_F(HostAppTest, ForeignLibrariesInThePluginFolderAreSkipped) {
  std::ofstream(dir_ / "plugins" / "text.so") << "this is not a shared library\n";
  fs::copy_file(ORVIK_FOREIGN_LIBRARY, dir_ / "plugins" / "another_kind.so");
  const ProcessResult result =
      Host({"play", WriteSolidImage("red.png", {255, 0, 0}), "--frames", "1", "--fps", "50"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.err.find("skipped \"text.so\": it does not load"), std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("skipped \"another_kind.so\": it registers no host classes"),
            std::string::npos)
      << result.err;
  // One frame reads as one, in the announcement and the summary alike.
  EXPECT_NE(result.out.find("Playing 1 frame ("), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("\n1 frame sent."), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("1 frames"), std::string::npos) << result.out;
  EXPECT_GT(PixelsOfColour({255, 0, 0}), 0U);
}

TEST_F(HostAppTest, WithoutBoardsPlaySaysWhatToCheckAndFails) {
  orvik::sim::FailOpens(true);
  const ProcessResult result = Host({"play", "--frames", "1"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("no board found"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("ORVIK_SIM_RIG"), std::string::npos) << result.err;
  EXPECT_EQ(result.out.find(" sent. The preview class"), std::string::npos) << result.out;
}

TEST_F(HostAppTest, FolderWithoutPluginsFails) {
  fs::remove(dir_ / "plugins" / fs::path(ORVIK_PLUGIN_FILE).filename());
  const ProcessResult result = Host({"play", "--frames", "1"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("no plug-in found"), std::string::npos) << result.err;
}

TEST_F(HostAppTest, ArgumentsThatMakeNoSenseAreUsageErrors) {
  const std::string file = WriteSolidImage("one.png", {1, 2, 3});
  const std::vector<std::vector<std::string>> cases{
      {"play", "--fps", "0"},
      {"play", "--fps", "fast"},
      {"play", "--frames", "0"},
      {"play", "--range", "5", "2"},
      {"play", file, "--range", "0", "2"},  // past the one-frame clip
      {"play", "--size", "1920"},
      {"play", "--loop"},
      {"prefs", "--screenshot"},
      {"dance"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.back());
    const ProcessResult result = RunProcess(ORVIK_HOST_BINARY, args);
    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_FALSE(result.err.empty());
  }
}

// A rate beyond what any board shows, or so slow it is no play, is refused with the range that is
// accepted, before a board is touched; the edge of the range plays.
TEST_F(HostAppTest, RatesOutsideTheAcceptedRangeAreRefusedWithTheRange) {
  for (const char* rate : {"120.5", "1000", "0.09", "0", "-25", "nan", "inf"}) {
    SCOPED_TRACE(rate);
    const ProcessResult result = Host({"play", "--fps", rate, "--frames", "2", "--size", "64x36"});
    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_NE(result.err.find("--fps needs a rate from 0.1 to 120 frames a second"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(result.out.find("Playing"), std::string::npos) << result.out;
  }
  const ProcessResult edge = Host({"play", "--fps", "120", "--frames", "2", "--size", "64x36"});
  EXPECT_EQ(edge.exitCode, 0) << edge.err;
  EXPECT_NE(edge.out.find("at 120 fps"), std::string::npos) << edge.out;
}

TEST_F(HostAppTest, UnreadableFileFailsBeforeAnythingIsSent) {
  std::ofstream(dir_ / "broken.png") << "no picture here";
  const ProcessResult result = Host({"play", (dir_ / "broken.png").string()});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("cannot read"), std::string::npos) << result.err;
  EXPECT_EQ(result.out.find(" sent. The preview class"), std::string::npos) << result.out;
}

// CRC-32 of the IEEE polynomial, as PNG chunks carry it.
std::uint32_t PngCrc(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char byte : bytes) {
    crc ^= static_cast<std::uint8_t>(byte);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A PNG file of a few dozen bytes whose header claims width x height pixels (and no pixel data).
std::string PngClaiming(std::uint32_t width, std::uint32_t height) {
  const auto be32 = [](std::uint32_t value) {
    return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                       static_cast<char>(value >> 8), static_cast<char>(value)};
  };
  const auto chunk = [&](const std::string& type, const std::string& data) {
    const std::string typed = type + data;
    return be32(static_cast<std::uint32_t>(data.size())) + typed + be32(PngCrc(typed));
  };
  const std::string header = be32(width) + be32(height) + std::string("\x08\x02\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", "") +
         chunk("IEND", "");
}

// Files that are not what a play can show: each fails with the file's name and the reason, and a
// non-zero exit, without waiting on the file or allocating what its header claims.
TEST_F(HostAppTest, FilesThatAreNotPlayablePicturesFailWithTheReason) {
  const std::string fifo = (dir_ / "fifo.png").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::ofstream(dir_ / "huge.png", std::ios::binary) << PngClaiming(20000, 20000);
  std::ofstream(dir_ / "widest.png", std::ios::binary) << PngClaiming(32767, 32767);
  // Whole pictures, then cut to half their length. (A cut-short PNG fails alike, but OpenImageIO
  // 2.4 leaks a few bytes on it, as fuzz/image_file notes, which a leak-checking build reports.)
  for (const char* name : {"cut.tif", "cut.dpx"}) {
    const fs::path path = WriteSolidImage(name, {10, 200, 30});
    fs::resize_file(path, fs::file_size(path) / 2);
  }
  struct Case {
    std::string file;
    const char* reason;
  };
  const Case cases[] = {
      {fifo, "is a FIFO, not a regular file"},
      {"/dev/zero", "is a character device, not a regular file"},
      {(dir_ / "huge.png").string(),
       "claims 20000 x 20000 = 400000000 pixels, more than the limit of 67108864 (--max-pixels)"},
      {(dir_ / "widest.png").string(), "claims 32767 x 32767"},
      {(dir_ / "cut.tif").string(), ""},
      {(dir_ / "cut.dpx").string(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const ProcessResult result = Host({"play", c.file, "--fps", "50"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("cannot read " + c.file + ": "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
    // Nothing was sent: a cut-short file fails as the play reaches it, a refused one before.
    EXPECT_EQ(result.out.find("\n1 frame sent."), std::string::npos) << result.out;
  }
}

// OpenEXR files play, one part or several; a header that declares an attribute larger than the
// whole file is refused before OpenEXR reserves what it declares (1.6 GB here, from a fuzzed file).
TEST_F(HostAppTest, OpenExrFilesPlayAndAHeaderThatOverstatesAnAttributeIsRefused) {
  const std::string single = WriteSolidImage("solid.exr", {200, 100, 50});
  const std::string twoParts = (dir_ / "two-parts.exr").string();
  {
    auto out = OIIO::ImageOutput::create(twoParts);
    ASSERT_TRUE(out && out->supports("multiimage"));
    OIIO::ImageSpec specs[2] = {OIIO::ImageSpec(64, 36, 3, OIIO::TypeDesc::HALF),
                                OIIO::ImageSpec(32, 18, 3, OIIO::TypeDesc::HALF)};
    // The parts of one file need names of their own and one display window.
    specs[0].attribute("oiio:subimagename", "first");
    specs[1].attribute("oiio:subimagename", "second");
    specs[1].full_width = specs[0].full_width;
    specs[1].full_height = specs[0].full_height;
    std::vector<float> pixels(64 * 36 * 3, 0.5f);
    ASSERT_TRUE(out->open(twoParts, 2, specs)) << out->geterror();
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, pixels.data()));
    ASSERT_TRUE(out->open(twoParts, specs[1], OIIO::ImageOutput::AppendSubimage));
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, pixels.data()));
    out->close();
  }
  for (const std::string& file : {single, twoParts}) {
    const ProcessResult played = Host({"play", file, "--frames", "2", "--fps", "50"});
    EXPECT_EQ(played.exitCode, 0) << file << ": " << played.err;
  }

  // Magic, version 2, then a string attribute "capDate" that declares 1644167187 bytes.
  const std::string overstated = (dir_ / "overstated.exr").string();
  {
    std::string bytes("\x76\x2f\x31\x01\x02\x00\x00\x00", 8);
    bytes += std::string("capDate\0string\0", 15) + std::string("\x13\x00\x00\x62", 4);
    bytes += std::string(100, 'x');
    std::ofstream(overstated, std::ios::binary) << bytes;
  }
  const ProcessResult refused = Host({"play", overstated, "--fps", "50"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("cannot read " + overstated +
                             ": its OpenEXR header declares a 1644167187-byte \"capDate\" "
                             "attribute, more than the 127 bytes of the file can hold"),
            std::string::npos)
      << refused.err;
}

TEST_F(HostAppTest, PixelLimitIsAnOption) {
  const std::string file = WriteSolidImage("small.png", {1, 2, 3}, 160, 90);
  const ProcessResult refused = Host({"play", file, "--max-pixels", "14399", "--fps", "50"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("claims 160 x 90 = 14400 pixels, more than the limit of 14399"),
            std::string::npos)
      << refused.err;
  const ProcessResult played = Host({"play", file, "--max-pixels", "14400", "--fps", "50"});
  EXPECT_EQ(played.exitCode, 0) << played.err;
  for (const char* bad : {"0", "-5", "lots"}) {
    const ProcessResult result = Host({"play", file, "--max-pixels", bad});
    EXPECT_EQ(result.exitCode, 2) << bad;
    EXPECT_NE(result.err.find("--max-pixels needs"), std::string::npos) << result.err;
  }
}

TEST_F(HostAppTest, MalformedRigStopsThePlayWithWhatIsWrong) {
  const ScopedTestRig rig("4:zzz");
  const ProcessResult result = Host({"play", "--frames", "1"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("ORVIK_SIM_RIG \"4:zzz\" is malformed: entry 1 \"4:zzz\": board ID"),
            std::string::npos)
      << result.err;
}

// The preferences window lists the page by its path and grabs itself offscreen.
TEST_F(HostAppTest, PrefsScreenshotShowsTheWindowWithThePage) {
  const fs::path shot = dir_ / "prefs.png";
  const ProcessResult result = Host({"prefs", "--screenshot", shot.string()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("I/O\\Orvik Preview"), std::string::npos) << result.out;
  OIIO::ImageBuf picture(shot.string());
  ASSERT_TRUE(picture.read()) << picture.geterror();
  // Wider than the page alone (266 dialog units) since the tree sits beside it.
  EXPECT_GT(picture.roi().width(), 400);
  EXPECT_GT(picture.roi().height(), 500);
  // Not one flat colour: the tree and the page's controls are drawn.
  const OIIO::ImageBufAlgo::PixelStats stats = OIIO::ImageBufAlgo::computePixelStats(picture);
  EXPECT_LT(stats.min[0], stats.max[0]);
}

// README.md's table of the stand-in host and its --help describe the same commands: every form in
// the table is a usage form of the help, and every option the table names is on that form's line.
TEST(HostAppHelp, ReadmeTableAndHelpDescribeTheSameCommands) {
  const ProcessResult help = RunProcess(ORVIK_HOST_BINARY, {"--help"});
  ASSERT_EQ(help.exitCode, 0) << help.err;
  // The usage block, each form on one line (continuation lines joined to the form above them).
  std::vector<std::string> forms;
  std::istringstream usage(help.out.substr(0, help.out.find("\n\n")));
  for (std::string line; std::getline(usage, line);) {
    const std::size_t tool = line.find("orvik-host ");
    if (tool != std::string::npos) {
      forms.push_back(line.substr(tool + std::string("orvik-host ").size()));
    } else if (!forms.empty()) {
      forms.back() += " " + line;
    }
  }
  const auto commandOf = [](const std::string& form) {
    std::string words;
    std::istringstream in(form);
    for (std::string word; in >> word && word[0] != '[' && word != "...";) {
      words += (words.empty() ? "" : " ") + word;
    }
    return words;
  };
  std::map<std::string, std::string> helpForms;
  for (const std::string& form : forms) helpForms[commandOf(form)] = form;

  std::ifstream readme(ORVIK_README);
  std::set<std::string> readmeCommands;
  bool inSection = false;
  for (std::string line; std::getline(readme, line);) {
    if (line.starts_with("## ")) inSection = line == "## The stand-in host";
    if (!inSection || !line.starts_with("| `")) continue;
    std::string cell = line.substr(3, line.find('`', 3) - 3);
    for (std::size_t bar; (bar = cell.find("\\|")) != std::string::npos;) cell.erase(bar, 1);
    const std::string command = commandOf(cell);
    readmeCommands.insert(command);
    ASSERT_TRUE(helpForms.contains(command))
        << "README.md's \"" << command << "\" is not in --help";
    std::istringstream words(cell);
    for (std::string word; words >> word;) {
      const std::size_t option = word.find("--");
      if (option == std::string::npos) continue;
      std::string name = word.substr(option);
      name = name.substr(0, name.find_first_of(" ]"));
      EXPECT_NE(helpForms[command].find(name), std::string::npos)
          << name << " of README.md's \"" << command << "\" is not in its --help form";
    }
  }
  for (const auto& [command, form] : helpForms) {
    EXPECT_TRUE(readmeCommands.contains(command))
        << "\"" << command << "\" is missing in README.md's table";
  }
  EXPECT_GE(helpForms.size(), 3u) << help.out;
}

// Both tools name the product's version from the build, in the same words.
TEST(HostAppVersion, PrintsTheProductVersionAsTheBoardToolDoes) {
  const ProcessResult host = RunProcess(ORVIK_HOST_BINARY, {"--version"});
  EXPECT_EQ(host.exitCode, 0) << host.err;
  EXPECT_TRUE(std::regex_match(host.out, std::regex(R"(orvik-host \d+\.\d+\.\d+\n)"))) << host.out;
  const ProcessResult card = RunProcess(ORVIK_CARD_BINARY, {"--version"});
  EXPECT_EQ(card.exitCode, 0) << card.err;
  EXPECT_EQ(card.out.substr(card.out.find(' ')), host.out.substr(host.out.find(' '))) << card.out;
}

}  // namespace
