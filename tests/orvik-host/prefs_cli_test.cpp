// `orvik-host prefs get|set|export|import` as a script runs it: each test starts the host as a
// separate process on its own rig, registry and runtime folder, and reads the result back from the
// simulated board (its registers and frame memory), from `orvik-card`, and from the registry files
// byte for byte.
#include <gtest/gtest.h>

#include <OpenImageIO/imagebuf.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "build_tree_paths.h"
#include "host_process_test.h"
#include "process_runner.h"
#include "sim/sim_control.h"
#include "win/semaphores.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using orvik::sim::BoardView;
using orvik::sim::ScopedTestRig;
using orvik::test::ProcessResult;
using orvik::test::RunProcess;

constexpr char kOneBoard[] = "4:0x10196500";
// Scan order is by type: the type-2 board (Selka A2, no LUT, SD formats only) comes first.
constexpr char kTwoModels[] = "4:0x10196500,2:0x10183400";

// The registry's value file: a 16-byte header, then the value. In the card output's record
// "TarsaPreviewSettings" the board's BoardSettings start at 292.
constexpr std::size_t kValueHeader = 16;
constexpr std::size_t kBoardSettings = kValueHeader + 292;
constexpr std::size_t kVideoFormatIndex = kBoardSettings + 109;
constexpr std::size_t kAnalogOutputIndex = kBoardSettings + 285;
constexpr std::size_t kSdi1OutputIndex = kBoardSettings + 325;
constexpr std::size_t kReferenceIndex = kBoardSettings + 565;
constexpr std::size_t kLutImage = kBoardSettings + 698;
constexpr std::size_t kAutoResize = kValueHeader + 25733;
constexpr std::size_t kLutEnabled = kValueHeader + 26171;
// The board's LUT window: 1536 words of card registers from 512.
constexpr std::uint32_t kLutFirstRegister = 512;
constexpr std::uint32_t kLutWords = 1536;
constexpr std::uint32_t kCardRegisters = 4096;

using Bytes = std::vector<std::uint8_t>;

Bytes ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), {});
}

std::uint32_t WordAt(const Bytes& bytes, std::size_t offset) {
  std::uint32_t word = 0;
  for (int i = 3; i >= 0; --i) word = word << 8 | bytes.at(offset + static_cast<std::size_t>(i));
  return word;
}

std::vector<std::uint32_t> CardRegisters(int type, std::uint32_t number) {
  std::vector<std::uint32_t> registers;
  const auto board = BoardView::Attach(type, number);
  if (!board) return registers;
  for (std::uint32_t reg = 0; reg < kCardRegisters; ++reg)
    registers.push_back(board->Register(reg));
  return registers;
}

// Every byte of the board's frame memory, to tell that nothing was written to it.
Bytes FrameMemoryOf(int type, std::uint32_t number) {
  const auto board = BoardView::Attach(type, number);
  if (!board) return {};
  const auto memory = board->FrameMemory();
  Bytes bytes(memory.size());
  std::memcpy(bytes.data(), memory.data(), memory.size());
  return bytes;
}

class PrefsCliTest : public HostProcessTest {
 protected:
  // The key folder of the card output's record of the board at `scanPosition` (empty when there
  // is none yet).
  fs::path BoardKeyFolder(int scanPosition) const {
    const std::string prefix = "board%3A " + std::to_string(scanPosition + 1) + " ";
    for (const auto& entry : fs::recursive_directory_iterator(dir_ / "registry")) {
      if (entry.is_directory() && entry.path().filename().string().starts_with(prefix)) {
        return entry.path();
      }
    }
    return {};
  }

  // Every file of the registry store with its modification time, in nanoseconds.
  std::map<std::string, std::int64_t> StoredTimes() const {
    std::map<std::string, std::int64_t> times;
    for (const auto& entry : fs::recursive_directory_iterator(dir_ / "registry")) {
      struct stat status {};
      if (::lstat(entry.path().c_str(), &status) == 0) {
        times[entry.path().string()] =
            std::int64_t{status.st_mtim.tv_sec} * 1'000'000'000 + status.st_mtim.tv_nsec;
      }
    }
    return times;
  }

  Json GetJson(const std::string& board) {
    const ProcessResult result = Host({"prefs", "get", "--board", board, "--json"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const Json parsed = Json::parse(result.out, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << result.out;
    return parsed.is_discarded() ? Json{} : parsed["boards"][0];
  }

  // Every file of the registry store, by path, with its bytes.
  std::map<std::string, Bytes> StoredFiles() const {
    std::map<std::string, Bytes> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir_ / "registry")) {
      if (entry.is_regular_file()) files[entry.path().string()] = ReadFile(entry.path());
    }
    return files;
  }

  // The card output's stored record of the board the page names "Board: N+1 Type: <model>".
  Bytes StoredRecord(int scanPosition) const {
    const std::string prefix = "board%3A " + std::to_string(scanPosition + 1) + " ";
    for (const auto& entry : fs::recursive_directory_iterator(dir_ / "registry")) {
      const std::string folder = entry.path().parent_path().filename().string();
      if (entry.path().filename() == "=tarsapreviewsettings" && folder.starts_with(prefix)) {
        return ReadFile(entry.path());
      }
    }
    return {};
  }

  // An inverting LUT file: every channel maps v to 1023 - v.
  std::string WriteInvertingLut() const {
    const fs::path path = dir_ / "invert.lut";
    std::ofstream file(path);
    file << "LUT: 3 1024\n";
    for (int channel = 0; channel < 3; ++channel) {
      for (int v = 0; v < 1024; ++v) file << 1023 - v << '\n';
    }
    return path.string();
  }
};

// A solid RGB picture file for the play.
std::string WriteSolidImage(const fs::path& path, std::array<std::uint8_t, 3> colour) {
  namespace OIIO = OIIO_NAMESPACE;
  constexpr int kWidth = 160;
  constexpr int kHeight = 90;
  std::vector<std::uint8_t> pixels(std::size_t{kWidth} * kHeight * 3);
  for (std::size_t i = 0; i < pixels.size(); i += 3) std::memcpy(&pixels[i], colour.data(), 3);
  auto out = OIIO::ImageOutput::create(path.string());
  EXPECT_TRUE(out);
  if (!out) return path.string();
  EXPECT_TRUE(out->open(path.string(), OIIO::ImageSpec(kWidth, kHeight, 3, OIIO::TypeDesc::UINT8)));
  EXPECT_TRUE(out->write_image(OIIO::TypeDesc::UINT8, pixels.data()));
  out->close();
  return path.string();
}

// The whole chain a setup script relies on: the settings go in without the window, a play puts
// them on the board, another process reads the same back, and the window shows them.
TEST_F(PrefsCliTest, SetThenPlayShowsTheFormatTheSdi1ChoiceAndTheLut) {
  const ScopedTestRig rig(kOneBoard);
  const std::string lut = WriteInvertingLut();
  const ProcessResult set = Host(
      {"prefs", "set", "primary-format=1080p25", "sdi1-output=1", "lut=" + lut, "lut-enable=on"});
  ASSERT_EQ(set.exitCode, 0) << set.err;
  EXPECT_NE(set.out.find("scan position 0"), std::string::npos) << set.out;
  EXPECT_NE(set.out.find("\"Board: 1 "), std::string::npos) << set.out;
  EXPECT_NE(set.out.find("\"1920x1080 @ 25.00p\""), std::string::npos) << set.out;

  // The stored record holds the choices (the 10th format, the second SDI1 entry, the LUT on).
  const Bytes record = StoredRecord(0);
  ASSERT_EQ(record.size(), kValueHeader + 30268);
  EXPECT_EQ(WordAt(record, kVideoFormatIndex), 9u);
  EXPECT_EQ(WordAt(record, kSdi1OutputIndex), 1u);
  EXPECT_EQ(record[kLutEnabled], 1);
  // The board's LUT window holds the record's LUT image, which is not the identity ramp.
  std::vector<std::uint32_t> window = CardRegisters(4, 0);
  ASSERT_EQ(window.size(), kCardRegisters);
  for (std::uint32_t i = 0; i < kLutWords; ++i) {
    ASSERT_EQ(window[kLutFirstRegister + i], WordAt(record, kLutImage + 4 * std::size_t{i})) << i;
  }

  // A play puts the stored choices on the board; the monitor picture is 1920 x 1080.
  constexpr std::array<std::uint8_t, 3> kColour{30, 144, 255};
  const std::string file = WriteSolidImage(dir_ / "solid.png", kColour);
  std::vector<std::string> args{
      ORVIK_HOST_BINARY,          "play", file, "--frames", "100000", "--fps", "25", "--plugins",
      (dir_ / "plugins").string()};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t host = -1;
  ASSERT_EQ(posix_spawn(&host, ORVIK_HOST_BINARY, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  const std::array<std::byte, 4> wanted{std::byte{kColour[2]}, std::byte{kColour[1]},
                                        std::byte{kColour[0]}, std::byte{0xFF}};
  const auto frameShown = [&] {
    const auto board = BoardView::Attach(4, 0);
    const auto memory = board->FrameMemory();
    std::size_t count = 0;
    for (std::size_t at = 0; at + 4 <= memory.size(); at += 4) {
      count += std::memcmp(memory.data() + at, wanted.data(), 4) == 0 ? 1 : 0;
    }
    return count >= std::size_t{1920} * 1080;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!frameShown() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const std::string picture = (dir_ / "monitor.png").string();
  const ProcessResult capture = RunProcess(ORVIK_CARD_BINARY, {"capture", picture});
  const ProcessResult format = RunProcess(ORVIK_CARD_BINARY, {"format", "--json"});
  window = CardRegisters(4, 0);
  ::kill(host, SIGINT);
  int status = 0;
  ASSERT_EQ(::waitpid(host, &status, 0), host);

  ASSERT_EQ(capture.exitCode, 0) << capture.err;
  OIIO_NAMESPACE::ImageBuf shown(picture);
  ASSERT_TRUE(shown.read()) << shown.geterror();
  EXPECT_EQ(shown.roi().width(), 1920);
  EXPECT_EQ(shown.roi().height(), 1080);
  // Format code 10 is 1920 x 1080 at 25 frames progressive.
  ASSERT_EQ(format.exitCode, 0) << format.err;
  EXPECT_EQ(Json::parse(format.out, nullptr, false).value("format", -1), 10) << format.out;
  for (std::uint32_t i = 0; i < kLutWords; ++i) {
    ASSERT_EQ(window[kLutFirstRegister + i], WordAt(record, kLutImage + 4 * std::size_t{i})) << i;
  }

  // Another process reads the same choices.
  const Json state = GetJson("0");
  EXPECT_EQ(state["settings"]["primary-format"]["text"], "1920x1080 @ 25.00p");
  EXPECT_EQ(state["settings"]["sdi1-output"]["index"], 1);
  EXPECT_EQ(state["settings"]["lut"]["text"], lut);
  EXPECT_EQ(state["settings"]["lut-enable"]["text"], "on");
  EXPECT_EQ(state["board"]["scan-position"], 0);

  // Clearing the LUT puts another table into the window.
  ASSERT_EQ(Host({"prefs", "set", "lut=none"}).exitCode, 0);
  EXPECT_NE(CardRegisters(4, 0), window);
  EXPECT_EQ(GetJson("0")["settings"]["lut"]["text"], "None");

  // The window opened afterwards shows the page (looked at by eye when this was written).
  const ProcessResult screenshot = Host({"prefs", "--screenshot", (dir_ / "prefs.png").string()});
  EXPECT_EQ(screenshot.exitCode, 0) << screenshot.err;
}

// A change refused among several leaves everything as it was: the registry files byte for byte,
// the board's card registers, and the message says which key, which value and what would work.
TEST_F(PrefsCliTest, RefusedChangeAmongSeveralChangesNothing) {
  const ScopedTestRig rig(kOneBoard);
  struct Case {
    const char* name;
    std::vector<std::string> assignments;
    bool holdCardLock;
    std::vector<std::string> messageNames;
  };
  const std::vector<Case> cases{
      {"unknown key",
       {"primary-format=1080p25", "colour=red"},
       false,
       {"colour=red", "sdi1-output"}},
      {"bad value",
       {"primary-format=1080p25", "sdi1-output=Triple Link"},
       false,
       {"sdi1-output=Triple Link", "\"Dual Link SDI\""}},
      {"ambiguous short form",
       {"sdi1-output=1", "primary-format=1080i"},
       false,
       {"primary-format=1080i", "1080i59.94"}},
      // Valid until the new format is applied: the secondary list then offers one entry only, so
      // the board has already been written when the refusal comes.
      {"refused after an applied change",
       {"primary-format=1080p25", "secondary-format=2"},
       false,
       {"secondary-format=2", "\"Not Available\""}},
      {"board busy", {"primary-format=1080p25", "sdi1-output=1"}, true, {"busy", "TarsaCard0"}},
  };
  ASSERT_EQ(Host({"prefs", "set", "auto-resize=on"}).exitCode,
            0);  // the records exist from here on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto filesBefore = StoredFiles();
    const auto registersBefore = CardRegisters(4, 0);
    ASSERT_EQ(registersBefore.size(), kCardRegisters);
    orvik::win::Semaphore cardLock;
    if (c.holdCardLock) {
      cardLock = orvik::win::CreateNamedSemaphore("TarsaCard0");
      ASSERT_EQ(cardLock.Wait(0), orvik::win::WaitResult::Signaled);
    }
    std::vector<std::string> args{"prefs", "set"};
    args.insert(args.end(), c.assignments.begin(), c.assignments.end());
    const ProcessResult result = Host(args);
    if (c.holdCardLock) cardLock.Release();

    // A busy board is a failure (1); a key or value the board does not offer a usage mistake (2).
    EXPECT_EQ(result.exitCode, c.holdCardLock ? 1 : 2) << result.err;
    for (const std::string& name : c.messageNames) {
      EXPECT_NE(result.err.find(name), std::string::npos) << name << " in " << result.err;
    }
    EXPECT_NE(result.err.find("Nothing was changed"), std::string::npos) << result.err;
    EXPECT_EQ(StoredFiles(), filesBefore);
    EXPECT_EQ(CardRegisters(4, 0), registersBefore);
  }
  // The same format change alone does write the board: what was put back had been written.
  const auto registersBefore = CardRegisters(4, 0);
  ASSERT_EQ(Host({"prefs", "set", "primary-format=1080p25"}).exitCode, 0);
  EXPECT_NE(CardRegisters(4, 0), registersBefore);
}

// Index, exact text and short form name the same entry; checks take on and off.
TEST_F(PrefsCliTest, ValuesByIndexTextAndShortForm) {
  const ScopedTestRig rig(kOneBoard);
  struct Case {
    const char* value;
    int formatIndex;
  };
  constexpr Case kCases[] = {
      {"9", 9},           {"1920x1080 @ 25.00p", 9},
      {"1080p25", 9},     {"1080i59.94", 13},
      {"1080i29.97", 13}, {"720p50", 22},
      {"486i", 24},       {"1080PsF25", 17},
      {"576i50", 23},     {"2048x1080p23.98", 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.value);
    const ProcessResult result = Host({"prefs", "set", std::string("primary-format=") + c.value});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(WordAt(StoredRecord(0), kVideoFormatIndex),
              static_cast<std::uint32_t>(c.formatIndex));
  }
  for (const auto& [value, stored] : {std::pair{"off", 0}, std::pair{"on", 1}, std::pair{"0", 0}}) {
    SCOPED_TRACE(value);
    ASSERT_EQ(Host({"prefs", "set", std::string("auto-resize=") + value}).exitCode, 0);
    EXPECT_EQ(StoredRecord(0).at(kAutoResize), stored);
  }
}

// A setup moves by names: the choices the other model offers are taken, the others are named.
TEST_F(PrefsCliTest, ExportFromOneModelImportIntoAnother) {
  const ScopedTestRig rig(kTwoModels);
  // Scan position 1 is the Selka B1 (type 4); 0 the Selka A2 (type 2, no LUT, no dual link).
  const std::string lut = WriteInvertingLut();
  ASSERT_EQ(
      Host({"prefs", "set", "--board", "1", "primary-format=576i50", "analog-output=Component RGB",
            "sdi1-output=Dual Link SDI", "reference=External", "lut=" + lut})
          .exitCode,
      0);
  const fs::path exported = dir_ / "b1.json";
  const ProcessResult exportResult = Host({"prefs", "export", exported.string(), "--board", "1"});
  ASSERT_EQ(exportResult.exitCode, 0) << exportResult.err;
  const Json document = Json::parse(ReadFile(exported), nullptr, false);
  ASSERT_FALSE(document.is_discarded());
  const Json& settings = document["boards"][0]["settings"];
  EXPECT_EQ(settings["primary-format"], "720x576 @ 25.00i");
  EXPECT_EQ(settings["sdi1-output"], "Dual Link SDI");
  // The LUT travels as a path relative to the exported file's folder.
  EXPECT_EQ(settings["lut"], fs::path(lut).lexically_relative(exported.parent_path()).string());

  // Without --partial nothing changes on the A2.
  const auto filesBefore = StoredFiles();
  const auto registersBefore = CardRegisters(2, 0);
  const ProcessResult refused = Host({"prefs", "import", exported.string(), "--board", "0"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("Dual Link SDI"), std::string::npos) << refused.err;
  EXPECT_EQ(StoredFiles(), filesBefore);
  EXPECT_EQ(CardRegisters(2, 0), registersBefore);

  // With --partial the offered choices are taken and each of the others is named; the import is
  // still not a full success.
  const ProcessResult partial =
      Host({"prefs", "import", exported.string(), "--board", "0", "--partial"});
  EXPECT_EQ(partial.exitCode, 1);
  for (const std::string& named : {std::string("sdi1-output=Dual Link SDI"),
                                   std::string("\"Single Link SDI\""), "lut=" + lut}) {
    EXPECT_NE(partial.err.find(named), std::string::npos) << named << " in " << partial.err;
  }
  const Bytes record = StoredRecord(0);
  ASSERT_FALSE(record.empty());
  EXPECT_EQ(WordAt(record, kVideoFormatIndex), 0u);  // "720x576 @ 25.00i" on the A2
  EXPECT_EQ(WordAt(record, kReferenceIndex), 1u);    // "External"
  EXPECT_NE(CardRegisters(2, 0), registersBefore);
  // The A2's analog list at 576 lines has its own order: the stored index names the same text.
  const Json a2 = GetJson("0");
  const Json& analog = a2["settings"]["analog-output"];
  EXPECT_EQ(analog["choices"][WordAt(record, kAnalogOutputIndex)], "Component RGB") << analog;
  EXPECT_EQ(a2["board"]["page-name"].get<std::string>().rfind("Board: 1 ", 0), 0u);
}

TEST_F(PrefsCliTest, BoardsAreNamedByScanPosition) {
  const ScopedTestRig rig(kTwoModels);
  const ProcessResult all = Host({"prefs", "get", "--all", "--json"});
  ASSERT_EQ(all.exitCode, 0) << all.err;
  const Json boards = Json::parse(all.out)["boards"];
  ASSERT_EQ(boards.size(), 2u);
  for (int position = 0; position < 2; ++position) {
    const Json& board = boards[static_cast<std::size_t>(position)]["board"];
    EXPECT_EQ(board["scan-position"], position);
    // The page's own text counts from 1.
    EXPECT_EQ(board["page-name"].get<std::string>().rfind(
                  "Board: " + std::to_string(position + 1) + " ", 0),
              0u);
  }
  // The B1 has a LUT and the A2 none; board=1 makes the B1 the page's board.
  EXPECT_TRUE(boards[1]["settings"]["lut"]["available"].get<bool>());
  EXPECT_FALSE(boards[0]["settings"]["lut"]["available"].get<bool>());
  ASSERT_EQ(Host({"prefs", "set", "board=1"}).exitCode, 0);
  EXPECT_TRUE(GetJson("1")["board"]["selected-on-page"].get<bool>());
  const ProcessResult missing = Host({"prefs", "get", "--board", "5"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("scan position 5"), std::string::npos) << missing.err;
}

TEST_F(PrefsCliTest, ArgumentsThatMakeNoSenseAreUsageErrors) {
  const ScopedTestRig rig(kOneBoard);
  const std::vector<std::vector<std::string>> cases{
      {"prefs", "set"},
      {"prefs", "set", "primary-format"},
      {"prefs", "set", "sdi1-output=1", "sdi1-output=0"},
      {"prefs", "get", "--board", "-1"},
      {"prefs", "get", "--all", "--board", "0"},
      {"prefs", "get", "--partial"},
      {"prefs", "get", "--bogus"},
      {"prefs", "export"},
      {"prefs", "export", "x.json", "--json"},
      {"prefs", "--json"},
      {"prefs", "get", "--screenshot", "x.png"},
      {"prefs", "--screenshot", "x.unknownformat"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.back());
    const ProcessResult result = Host(args);
    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_FALSE(result.err.empty());
  }
}

// The screenshot is written in the format its extension names.
TEST_F(PrefsCliTest, ScreenshotIsWrittenInTheFormatOfItsExtension) {
  const ScopedTestRig rig(kOneBoard);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> magic;
  };
  const std::vector<Case> cases{
      {"shot.png", {0x89, 'P', 'N', 'G'}},
      {"shot.jpg", {0xFF, 0xD8, 0xFF}},
      {"shot.tif", {}},  // "II*" or "MM*", checked below
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path shot = dir_ / c.name;
    const ProcessResult result = Host({"prefs", "--screenshot", shot.string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const Bytes bytes = ReadFile(shot);
    ASSERT_GT(bytes.size(), 4u);
    if (c.magic.empty()) {
      EXPECT_TRUE((bytes[0] == 'I' && bytes[1] == 'I') || (bytes[0] == 'M' && bytes[1] == 'M'));
    } else {
      EXPECT_TRUE(std::equal(c.magic.begin(), c.magic.end(), bytes.begin()));
    }
  }
  const ProcessResult refused = Host({"prefs", "--screenshot", (dir_ / "shot.xyz").string()});
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_NE(refused.err.find("no image format"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(dir_ / "shot.xyz"));
}

// Without a display the window would wait for ever: the host says why and what to pass instead.
TEST_F(PrefsCliTest, WindowWithoutDisplaySaysWhatToPass) {
  const ScopedTestRig rig(kOneBoard);
  const ProcessResult result = Host({"prefs"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("no display"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("--screenshot"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("prefs set"), std::string::npos) << result.err;
}

// The plug-in drives the first eight boards of the scan; a ninth is named as not driven.
TEST_F(PrefsCliTest, BoardsBeyondTheEightDrivenAreNamed) {
  std::string nine;
  for (int i = 0; i < 9; ++i)
    nine += std::string(i ? "," : "") + (i < 8 ? "4:0x10196500" : "4:0x10184500");
  const ScopedTestRig rig(nine);
  const ProcessResult play = Host({"play", "--frames", "1", "--fps", "50", "--size", "64x36"});
  ASSERT_EQ(play.exitCode, 0) << play.err;
  EXPECT_NE(play.err.find("not driven"), std::string::npos) << play.err;
  EXPECT_NE(play.err.find("scan position 8"), std::string::npos) << play.err;
  EXPECT_NE(play.err.find("0x10184500"), std::string::npos) << play.err;
  EXPECT_EQ(play.err.find("scan position 7:"), std::string::npos) << play.err;
  const ProcessResult get = Host({"prefs", "get", "--board", "8"});
  EXPECT_EQ(get.exitCode, 1);
  EXPECT_NE(get.err.find("not driven"), std::string::npos) << get.err;
}

// A record that cannot be saved is not reported as saved: with the board's key folder (or the
// manager's, for a new board choice) replaced by a regular file or by a link to a folder, set and
// import exit 1 naming the folder and the cause, and the store, the board's registers and its
// frame memory are as they were; nothing is written through the link.
TEST_F(PrefsCliTest, ChangeThatCannotBeSavedChangesNothing) {
  const ScopedTestRig rig(kOneBoard);
  ASSERT_EQ(Host({"prefs", "set", "auto-resize=on"}).exitCode, 0);
  const fs::path boardKey = BoardKeyFolder(0);
  ASSERT_FALSE(boardKey.empty());
  const fs::path managerKey = boardKey.parent_path() / "df preview settings";
  ASSERT_TRUE(fs::is_directory(managerKey));
  const fs::path saved = dir_ / "saved";
  fs::create_directories(saved);
  fs::copy(boardKey, saved / "board");
  fs::copy(managerKey, saved / "manager");
  {
    std::ofstream exportFile(dir_ / "change.json");
    exportFile << R"({"boards": [{"scan-position": 0, "settings": {"primary-format": "720p50"}}]})";
  }
  struct Case {
    const char* name;
    bool manager;
    bool link;
    std::vector<std::string> command;
    const char* cause;
  };
  const std::vector<std::string> set{"prefs", "set", "primary-format=720p50"};
  const std::vector<Case> cases{{"file, set", false, false, set, "is not a folder"},
                                {"link, set", false, true, set, "is a symbolic link"},
                                {"file, import",
                                 false,
                                 false,
                                 {"prefs", "import", (dir_ / "change.json").string()},
                                 "is not a folder"},
                                {"manager's folder a link, board choice",
                                 true,
                                 true,
                                 {"prefs", "set", "board=0", "primary-format=720p50"},
                                 "is a symbolic link"}};
  const fs::path elsewhere = dir_ / "elsewhere";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const fs::path& folder : {boardKey, managerKey, elsewhere}) fs::remove_all(folder);
    fs::copy(saved / "board", boardKey);
    fs::copy(saved / "manager", managerKey);
    const fs::path target = c.manager ? managerKey : boardKey;
    fs::rename(target, elsewhere);
    if (c.link) {
      fs::create_directory_symlink(elsewhere, target);
    } else {
      std::ofstream(target) << "not a key";
    }
    const auto filesBefore = StoredFiles();
    std::map<std::string, Bytes> linkedBefore;
    for (const auto& entry : fs::directory_iterator(elsewhere))
      linkedBefore[entry.path().string()] = ReadFile(entry.path());
    const auto registersBefore = CardRegisters(4, 0);
    const Bytes framesBefore = FrameMemoryOf(4, 0);
    ASSERT_EQ(registersBefore.size(), kCardRegisters);

    const ProcessResult result = Host(c.command);
    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    EXPECT_NE(result.err.find("could not be saved"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("\"" + target.string() + "\""), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(c.cause), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("Nothing was changed"), std::string::npos) << result.err;
    EXPECT_EQ(result.out.find("720"), std::string::npos) << result.out;
    EXPECT_EQ(StoredFiles(), filesBefore);
    std::map<std::string, Bytes> linkedAfter;
    for (const auto& entry : fs::directory_iterator(elsewhere))
      linkedAfter[entry.path().string()] = ReadFile(entry.path());
    EXPECT_EQ(linkedAfter, linkedBefore);
    EXPECT_EQ(CardRegisters(4, 0), registersBefore);
    EXPECT_TRUE(FrameMemoryOf(4, 0) == framesBefore);
  }
  // With the folders back, the same change is saved.
  for (const fs::path& folder : {boardKey, managerKey}) fs::remove_all(folder);
  fs::copy(saved / "board", boardKey);
  fs::copy(saved / "manager", managerKey);
  EXPECT_EQ(Host({"prefs", "set", "board=0", "primary-format=720p50"}).exitCode, 0);
  EXPECT_EQ(WordAt(StoredRecord(0), kVideoFormatIndex), 22u);
}

// get and export only read: the store stays byte for byte with its modification times, whether
// it is empty, whole or damaged; a damaged record is named, and what the plug-in would use shown.
TEST_F(PrefsCliTest, ReadsLeaveTheStoreAsItWas) {
  const ScopedTestRig rig(kOneBoard);
  const std::vector<std::vector<std::string>> reads{
      {"prefs", "get"},
      {"prefs", "get", "--json", "--all"},
      {"prefs", "export", (dir_ / "out.json").string()}};
  for (const auto& read : reads) {
    const ProcessResult result = Host(read);
    EXPECT_EQ(result.exitCode, 0) << result.err;
  }
  EXPECT_TRUE(StoredFiles().empty());  // an empty store stays empty

  ASSERT_EQ(Host({"prefs", "set", "primary-format=720p50"}).exitCode, 0);
  const fs::path keyFolder = BoardKeyFolder(0);
  ASSERT_FALSE(keyFolder.empty());
  struct Damage {
    const char* name;
    const char* value;  // the value file replaced
    Bytes bytes;
    const char* named;  // what the message names
  };
  const std::vector<Damage> damages{
      {"whole", nullptr, {}, nullptr},
      {"torn magic", "=magicnumberns", {'x'}, "\"MagicNumberNS\""},
      {"short record", "=tarsapreviewsettings", Bytes(100, 0), "\"TarsaPreviewSettings\""}};
  std::map<fs::path, Bytes> whole;
  for (const auto& entry : fs::directory_iterator(keyFolder))
    whole[entry.path()] = ReadFile(entry.path());
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    for (const auto& [path, bytes] : whole) {
      std::ofstream file(path, std::ios::binary | std::ios::trunc);
      file.write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
    }
    if (damage.value != nullptr) {
      std::ofstream file(keyFolder / damage.value, std::ios::binary | std::ios::trunc);
      file.write(reinterpret_cast<const char*>(damage.bytes.data()),
                 static_cast<std::streamsize>(damage.bytes.size()));
    }
    const auto files = StoredFiles();
    const auto times = StoredTimes();
    for (const auto& read : reads) {
      const ProcessResult result = Host(read);
      EXPECT_EQ(result.exitCode, 0) << result.err;
      if (damage.named == nullptr) {
        EXPECT_EQ(result.err.find("damaged"), std::string::npos) << result.err;
      } else {
        EXPECT_NE(result.err.find("is damaged"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(damage.named), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(keyFolder.string()), std::string::npos) << result.err;
      }
    }
    EXPECT_EQ(StoredFiles(), files);
    EXPECT_EQ(StoredTimes(), times);
    // Whole, the record's format shows; damaged, the defaults the plug-in would take instead.
    EXPECT_EQ(GetJson("0")["settings"]["primary-format"]["text"] == "1280x720 @ 50.00p",
              damage.named == nullptr);
  }
}

// An export goes whole into a regular file (through a link, into its target) and never into a
// FIFO or a folder, which it refuses at once, leaving them as they were.
TEST_F(PrefsCliTest, ExportWritesARegularFileWholeAndRefusesAFifo) {
  const ScopedTestRig rig(kOneBoard);
  const fs::path fifo = dir_ / "pipe.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const ProcessResult toFifo = Host({"prefs", "export", fifo.string()});  // would hang before
  EXPECT_EQ(toFifo.exitCode, 1);
  EXPECT_NE(toFifo.err.find("not a regular file"), std::string::npos) << toFifo.err;
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
  const ProcessResult toFolder = Host({"prefs", "export", dir_.string()});
  EXPECT_EQ(toFolder.exitCode, 1);
  EXPECT_NE(toFolder.err.find("it is a folder"), std::string::npos) << toFolder.err;

  const fs::path target = dir_ / "target.json";
  std::ofstream(target) << "old";
  fs::create_symlink(target, dir_ / "link.json");
  const ProcessResult toLink = Host({"prefs", "export", (dir_ / "link.json").string()});
  EXPECT_EQ(toLink.exitCode, 0) << toLink.err;
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.json"));
  std::ifstream in(target);
  const nlohmann::json written = nlohmann::json::parse(in, nullptr, false);
  ASSERT_FALSE(written.is_discarded());
  EXPECT_EQ(written["boards"].size(), 1u);
  // Nothing is left beside the file.
  for (const auto& entry : fs::directory_iterator(dir_)) {
    EXPECT_EQ(entry.path().filename().string().find(".new."), std::string::npos) << entry.path();
  }
}

// `prefs import` refuses what is not a settings file of `prefs export` before anything is
// changed, at once (a FIFO does not hold it), in its own words and quoting short excerpts only.
TEST_F(PrefsCliTest, ImportRefusesFilesItCannotTake) {
  const ScopedTestRig rig(kOneBoard);
  ASSERT_EQ(Host({"prefs", "set", "auto-resize=on"}).exitCode, 0);
  const auto write = [&](const char* name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return (dir_ / name).string();
  };
  const fs::path fifo = dir_ / "fifo.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path big = dir_ / "big.json";
  { std::ofstream(big) << ""; }
  fs::resize_file(big, 100u << 20);
  const std::string hugeValue(20u << 20, 'x');
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> named;
  };
  const std::vector<Case> cases{
      {"fifo", fifo.string(), {"is a FIFO"}},
      {"folder", dir_.string(), {"is a folder"}},
      {"100 MB", big.string(), {"104857600 bytes", "at most 1048576"}},
      {"not JSON", write("text.json", "LUT: 3 1024\n"), {"not JSON"}},
      {"value of another type",
       write("number.json",
             R"({"boards": [{"scan-position": 0, "settings": {"primary-format": 7}}]})"),
       {"\"primary-format\" holds the number 7", "it takes a text"}},
      {"entry of another type",
       write("entry.json", R"({"boards": [[0]]})"),
       {"board entry 1 is a list"}},
      {"scan position out of range",
       write("far.json", R"({"boards": [{"scan-position": 1e10, "settings": {}}]})"),
       {"\"scan-position\" is the number", "out of range", "0 to 255"}},
      {"900 KB value",
       write("long.json", R"({"boards": [{"scan-position": 0, "settings": {"primary-format": ")" +
                              hugeValue.substr(0, 900000) + "\"}}]}"),
       {"xxxx... (900000 bytes)"}},
      {"20 MB file",
       write("huge.json", "{\"boards\": [\"" + hugeValue + "\"]}"),
       {"at most 1048576"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto filesBefore = StoredFiles();
    const auto registersBefore = CardRegisters(4, 0);
    const ProcessResult result = Host({"prefs", "import", c.file});
    EXPECT_EQ(result.exitCode, 1) << result.err;
    for (const std::string& name : c.named) {
      EXPECT_NE(result.err.find(name), std::string::npos) << name << " in " << result.err;
    }
    EXPECT_EQ(result.err.find("json.exception"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("basic_filebuf"), std::string::npos) << result.err;
    EXPECT_LT(result.err.size(), 2000u);
    EXPECT_EQ(StoredFiles(), filesBefore);
    EXPECT_EQ(CardRegisters(4, 0), registersBefore);
  }
}

// A change needs the board's card lock, which lives in the runtime folder: without a usable one,
// set says so (not "busy") and changes nothing.
TEST_F(PrefsCliTest, ChangeWithoutAUsableRuntimeFolderChangesNothing) {
  const ScopedTestRig rig(kOneBoard);
  ASSERT_EQ(Host({"prefs", "set", "auto-resize=on"}).exitCode, 0);
  const auto filesBefore = StoredFiles();
  const auto registersBefore = CardRegisters(4, 0);
  ::setenv("ORVIK_RUNTIME_DIR", "/dev/null/x", 1);
  const ProcessResult result = Host({"prefs", "set", "primary-format=720p50"});
  ::setenv("ORVIK_RUNTIME_DIR", (dir_ / "runtime").c_str(), 1);
  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_NE(result.err.find("the runtime folder /dev/null/x"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("Nothing was changed"), std::string::npos) << result.err;
  EXPECT_EQ(StoredFiles(), filesBefore);
  EXPECT_EQ(CardRegisters(4, 0), registersBefore);
}

}  // namespace
