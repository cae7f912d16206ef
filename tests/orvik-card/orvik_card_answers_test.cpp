// orvik-card's answers as a script reads them: every refusal exits 1 or 2 and names its cause,
// every success exits 0 and its --json parses; the results are read back from the simulated board.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "build_tree_paths.h"
#include "process_runner.h"
#include "sim/sim_control.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using orvik::sim::BoardView;
using orvik::sim::ScopedTestRig;
using orvik::test::ProcessResult;
using orvik::test::RunProcess;

ProcessResult OrvikCard(const std::vector<std::string>& args) {
  return RunProcess(ORVIK_CARD_BINARY, args);
}

// Each argument is followed by one space, so {"set", "format"} gives "set format " with a trailing
// space; it only labels SCOPED_TRACE output. Arguments holding spaces, such as "1920x1080 @
// 29.97i", are not quoted, so the label reads as more words.
std::string Joined(const std::vector<std::string>& args) {
  std::string joined;
  for (const std::string& arg : args) joined += arg + " ";
  return joined;
}

// A rig of one keyer board, with the tool's registry and runtime folders of its own.
class OrvikCardAnswers : public ::testing::Test {
 protected:
  // dir_ is declared after rig_ but is still set before this body runs, because members are
  // initialised first. The variables are set with overwrite 1, so a value left in the environment
  // by an earlier test is replaced.
  OrvikCardAnswers() {
    fs::create_directories(dir_ / "registry");
    fs::create_directories(dir_ / "runtime");
    ::setenv("ORVIK_REGISTRY_DIR", (dir_ / "registry").c_str(), 1);
    ::setenv("ORVIK_RUNTIME_DIR", (dir_ / "runtime").c_str(), 1);
  }
  // The error_code overload of remove_all keeps a failed removal from throwing out of a
  // destructor. rig_ is destroyed after this body, once the variables are gone.
  ~OrvikCardAnswers() override {
    ::unsetenv("ORVIK_REGISTRY_DIR");
    ::unsetenv("ORVIK_RUNTIME_DIR");
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Writes `bytes` copies of `fill` to dir_/name, truncating any existing file, and returns the
  // path. The temporary stream is flushed and closed at the end of the statement. With bytes 0 the
  // file is empty. Write failures are not checked.
  std::string File(const std::string& name, std::size_t bytes, char fill) const {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << std::string(bytes, fill);
    return path;
  }

  // The ID after the colon is the one the scan answer and BoardID() are checked against; board
  // type 4 is what BoardView::Attach(4, 0) opens.
  ScopedTestRig rig_{"4:0x10196500"};
  // The folder name carries the process ID, so concurrent test processes get separate folders.
  // Tests in one process reuse the path, which each fixture removes when it is destroyed.
  fs::path dir_ = fs::temp_directory_path() / ("orvik-card-answers-" + std::to_string(::getpid()));
};

// `saying` texts must all appear in the error stream and `notSaying` texts must not; notSaying
// defaults to empty.
struct Refusal {
  std::vector<std::string> args;
  int exitCode;
  std::vector<std::string> saying;  // each must be in the error stream
  std::vector<std::string> notSaying = {};
};

// Register 0 holds the format fields: a refusal must leave them, and so the board, as they were.
TEST_F(OrvikCardAnswers, RefusalsExitNonZeroNamingTheCauseAndChangeNothing) {
  // 100 bytes, far below the 5529600 bytes the write refusal below says a frame needs. The empty
  // LUT file only appears where the option itself is refused.
  const std::string shortFrame = File("short.bin", 100, '\x11');
  const std::string lut = File("grade.lut", 0, ' ');
  // In this table, exit 2 goes with malformed or meaningless arguments. Exit 1 goes with
  // well-formed commands the board's state or the file cannot satisfy.
  const Refusal refusals[] = {
      {{"nosuch"}, 2, {"unknown command 'nosuch'"}},
      {{"scan", "--board", "3"}, 2, {"--board means nothing to scan"}},
      {{"--board", "1", "status"}, 2, {"--board means nothing to status"}},
      {{"lut", lut, "--force"}, 2, {"--force means nothing to lut"}},
      {{"settings", "--force"}, 2, {"--force means nothing to settings"}},
      {{"fbf", "1", "--host", "127.0.0.1:9"}, 2, {"'fbf' works on this computer's boards only"}},
      {{"--host", "127.0.0.1:9", "fbf", "1"}, 2, {"'fbf' works on this computer's boards only"}},
      {{"--host", ":7474", "scan"}, 2, {"--host needs a host name"}},
      {{"--host", "studio:99999", "scan"}, 2, {"bad port '99999'"}},
      {{"scan", "--bogus"}, 2, {"--bogus"}},
      {{"--verbose", "scan"}, 2, {"--verbose"}},
      {{"regs", "read", "1", "--board", "x"}, 2, {"bad board position 'x'"}},
      {{"regs", "read", "1", "--board"}, 2, {"--board"}},
      {{"format", "--code", "31"}, 2, {"'31' is not a register format code", "set format"}},
      {{"format", "--code"}, 2, {"--code"}},
      {{"set", "format", "1080p"}, 2, {"\"1080p\" fits 10 formats", "(1080p25)"}},
      {{"set", "format", "1081p25"},
       2,
       {"no choice is named \"1081p25\"", "9 \"1920x1080 @ 25.00p\"", "Nothing was changed."}},
      {{"set", "format"}, 2, {"KEY VALUE"}},
      {{"write", shortFrame, "--format", "24"}, 2, {"frame-buffer formats are 0 to 23"}},
      {{"status", "--count", "2"}, 2, {"--count"}},
      // A fresh board holds register fields that form no format.
      {{"format"},
       1,
       {"orvik-card: format: no format: set one with `orvik-card set format 1080i50`",
        "`orvik-host prefs set primary-format=1080i50`", "`orvik-card format --code N`",
        "holds standard 0",
        "(the card says: \"Unsupported standard 1080 frame rate requested.\")"}},
      {{"write", shortFrame},
       1,
       {"holds 100 bytes", "\"1920x1080 @ 29.97i\" (the video format of the default settings",
        "needs 5529600 bytes", "--partial"}},
      // The driver's own line would only name its internal class.
      {{"timing"}, 1, {"no output timing", "'orvik-card set format 1080p25'"}, {"CVexo"}},
  };
  const auto board = BoardView::Attach(4, 0);
  ASSERT_TRUE(board);
  // Snapshot taken before any run; each refusal is compared against it, so the trace names the
  // first command that touched register 0.
  const std::uint32_t formatFields = board->Register(0);
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(Joined(refusal.args));
    const ProcessResult run = OrvikCard(refusal.args);
    EXPECT_EQ(run.exitCode, refusal.exitCode) << run.err;
    for (const std::string& text : refusal.saying) {
      EXPECT_NE(run.err.find(text), std::string::npos) << "missing \"" << text << "\" in\n"
                                                       << run.err;
    }
    for (const std::string& text : refusal.notSaying) {
      EXPECT_EQ(run.err.find(text), std::string::npos) << "\"" << text << "\" in\n" << run.err;
    }
    // Only exit-2 refusals must leave standard output empty; exit-1 ones are not checked there.
    if (refusal.exitCode == 2) {
      EXPECT_TRUE(run.out.empty()) << run.out;
    }
    EXPECT_EQ(board->Register(0), formatFields);
  }
}

struct Answer {
  std::vector<std::string> args;
  // A check of the parsed answer against the board; may be empty.
  std::function<void(const json&, const BoardView&)> check;
};

// Entries run in order and share the board, so later checks rely on earlier ones. `format --json`
// expects code 10 because the entry before set 1080p25. The 29.97i entry changes the format, and
// `--code 10` sets it back, so capture sees 1920x1080.
TEST_F(OrvikCardAnswers, EverySuccessExitsZeroAndItsJsonParses) {
  const std::string frame = File("start.bin", 64, '\x22');
  const std::string lut = File("grade.lut", 0, ' ');
  {
    // The file File made empty is reopened in text mode and filled with a "LUT: 3 1024" header and
    // three ramps of 0 to 1023. The stream closes at the end of the block, so the contents are
    // flushed before `lut` reads them.
    std::ofstream out(lut);
    out << "LUT: 3 1024\n";
    for (int i = 0; i < 3 * 1024; ++i) out << i % 1024 << '\n';
  }
  // All three capture entries write the picture to this same path, each overwriting the last.
  const std::string picture = (dir_ / "out.png").string();
  const Answer answers[] = {
      {{"--json", "scan"},
       [](const json& j, const BoardView& b) {
         ASSERT_EQ(j.size(), 1u);
         EXPECT_EQ(j[0]["id"], "0x10196500");
         EXPECT_EQ(b.BoardID(), 0x10196500u);
       }},
      // The catalogue's short form picks catalogue row 9; the board runs register format code 10.
      {{"set", "format", "1080p25", "--json"},
       [](const json& j, const BoardView& b) {
         EXPECT_EQ(j["videoFormats"]["current"]["index"], 9);
         EXPECT_EQ(j["videoFormats"]["current"]["text"], "1920x1080 @ 25.00p");
         EXPECT_EQ((b.Register(0) >> 7) & 7, 4u);  // standard 1080 progressive
       }},
      {{"format", "--json"},
       [](const json& j, const BoardView&) {
         EXPECT_EQ(j["format"], 10);
         EXPECT_EQ(j["text"], "1920x1080 @ 25.00p");
       }},
      {{"set", "format", "1920x1080 @ 29.97i", "--json"},
       [](const json& j, const BoardView&) {
         EXPECT_EQ(j["videoFormats"]["current"]["index"], 13);
       }},
      {{"--json", "format", "--code", "10"},
       [](const json& j, const BoardView& b) {
         EXPECT_EQ(j["format"], 10);
         EXPECT_EQ((b.Register(0) >> 7) & 7, 4u);
       }},
      {{"regs", "--json", "read", "14"},
       [](const json& j, const BoardView& b) {
         EXPECT_EQ(j["register"], 14);
         EXPECT_EQ(j["value"], b.Register(14));
       }},
      {{"regs", "write", "20", "0x1A5", "0xFF00", "8", "--json"},
       [](const json& j, const BoardView& b) {
         // The check expects the value 0x1A5 under mask 0xFF00 and shift 8 to keep only the mask's
         // bits: 0x1A5 << 8 = 0x1A500, & 0xFF00 = 0xA500, >> 8 = 0xA5.
         EXPECT_EQ(j["value"], 0xA5);
         EXPECT_EQ((b.Register(20) >> 8) & 0xFF, 0xA5u);
       }},
      {{"regs", "dump", "0", "4", "--json"},
       [](const json& j, const BoardView& b) {
         ASSERT_EQ(j.size(), 4u);
         EXPECT_EQ(j[3]["value"], b.Register(3));
       }},
      {{"timing", "--json"},
       [](const json& j, const BoardView&) {
         // On a fresh board `timing` is refused with "no output timing"; here it succeeds because
         // a format was set earlier in the table.
         EXPECT_EQ(j["horizontal"]["default"], 0);
         EXPECT_LT(j["vertical"]["lowest"], j["vertical"]["highest"]);
       }},
      // Global options before the command name as after it.
      {{"--board", "0", "fbf", "1", "--json"},
       [](const json& j, const BoardView&) {
         ASSERT_EQ(j.size(), 1u);
         EXPECT_EQ(j[0]["channel"], 1);
       }},
      {{"fbf", "--json"}, [](const json& j, const BoardView&) { EXPECT_EQ(j.size(), 4u); }},
      {{"converter", "--json"},
       [](const json& j, const BoardView&) { EXPECT_TRUE(j.contains("bitFile")); }},
      {{"settings", "--json"},
       [](const json& j, const BoardView&) { EXPECT_EQ(j["videoFormats"]["count"], 26); }},
      {{"lut", lut, "--json"},
       [](const json& j, const BoardView&) {
         EXPECT_EQ(j["firstPackedWords"].size(), 3u);
         EXPECT_NE(j["format"].get<std::string>().find(".lut"), std::string::npos);
       }},
      {{"pattern", "--json"}, [](const json& j, const BoardView&) { EXPECT_GT(j.size(), 5u); }},
      {{"pattern", "0", "--format", "0", "--json"},
       [](const json& j, const BoardView&) { EXPECT_EQ(j["pattern"], 0); }},
      {{"write", frame, "--partial", "--json"},
       [](const json& j, const BoardView&) {
         EXPECT_EQ(j["bytes"], 64);
         EXPECT_EQ(j["partial"], true);
         EXPECT_GT(j["frameBytes"], 64);
       }},
      {{"capture", picture, "--json"},
       [](const json& j, const BoardView&) {
         EXPECT_EQ(j["width"], 1920);
         EXPECT_EQ(j["height"], 1080);
       }},
      // --raw's value is the word after it, wherever it stands.
      {{"capture", "--raw", (dir_ / "out.bin").string(), picture, "--output", "framestore",
        "--json"},
       [](const json& j, const BoardView&) {
         // 1920 × 1080 × 8 / 3 = 5529600, the same frame size the write refusal and the
         // partial-write message state for 1080 formats.
         EXPECT_EQ(j["rawBytes"], 1920u * 1080u * 8u / 3u);
         EXPECT_EQ(j["formatName"], "10 Bit YCbCr");
       }},
      // The pattern's routing puts the frame store on SDI1: Y, Cb and Cr as 16-bit words.
      {{"capture", "--raw", (dir_ / "sdi1.bin").string(), picture, "--output=sdi1", "--json"},
       [](const json& j, const BoardView&) {
         // One 16-bit Y per pixel plus Cb and Cr at half width: (2073600 + 2 × 960 × 1080) × 2 =
         // 8294400 bytes.
         EXPECT_EQ(j["rawBytes"], (1920u * 1080u + 2u * 960u * 1080u) * 2u);
         EXPECT_EQ(j["carries"], "YCbCr 4:2:2 10-bit");
       }},
      {{"status", "--json"},
       [](const json& j, const BoardView&) { EXPECT_EQ(j["boards"].size(), 1u); }},
  };
  const auto board = BoardView::Attach(4, 0);
  ASSERT_TRUE(board);
  for (const Answer& answer : answers) {
    SCOPED_TRACE(Joined(answer.args));
    const ProcessResult run = OrvikCard(answer.args);
    // ASSERT ends the test at the first failing command, since later entries depend on the state
    // it would have set.
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // With no callback and exceptions off, bad JSON gives a discarded value instead of throwing,
    // so the next line can report the raw output.
    const json parsed = json::parse(run.out, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << run.out;
    // An ASSERT inside a check returns only from the lambda, and the loop goes on to the next
    // command.
    if (answer.check) answer.check(parsed, *board);
  }
}

// A partial frame overwrites its own bytes of the frame on output and leaves the rest.
TEST_F(OrvikCardAnswers, PartialWriteKeepsTheRestOfTheFrame) {
  // Setting 1080p25 first fixes the frame size at 5529600 bytes, the number the message below is
  // checked for.
  ASSERT_EQ(OrvikCard({"set", "format", "1080p25"}).exitCode, 0);
  auto board = BoardView::Attach(4, 0);
  ASSERT_TRUE(board);
  const auto memory = board->MutableFrameMemory();
  // Every byte of the board's frame memory starts as 0x5A, so any byte the write touches shows as
  // 0x3C.
  std::fill(memory.begin(), memory.end(), std::byte{0x5A});
  const std::string part = File("part.bin", 100, '\x3C');
  const ProcessResult run = OrvikCard({"write", part, "--partial"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("wrote 100 bytes"), std::string::npos) << run.out;
  // 5529600 − 100 = 5529500 bytes left untouched.
  EXPECT_NE(run.out.find("a frame needs 5529600 bytes: the last 5529500 bytes of the frame keep "
                         "their old content"),
            std::string::npos)
      << run.out;
  const auto frame = board->FrameMemory();
  // Where the output frame sits in frame memory is not fixed here, so the first 0x3C marks the
  // start of the write.
  const auto first = std::find(frame.begin(), frame.end(), std::byte{0x3C});
  ASSERT_NE(first, frame.end());
  const auto offset = static_cast<std::size_t>(first - frame.begin());
  // Makes room for the 0x5A check one byte past the written run.
  ASSERT_LE(offset + 101, frame.size());
  for (std::size_t i = 0; i < 100; ++i) ASSERT_EQ(frame[offset + i], std::byte{0x3C}) << i;
  EXPECT_EQ(frame[offset + 100], std::byte{0x5A});
  // Exactly 100 bytes of 0x3C in all of frame memory means nothing was written twice or elsewhere.
  EXPECT_EQ(std::count(frame.begin(), frame.end(), std::byte{0x3C}), 100);
}

TEST(OrvikCardHelp, VersionAndEveryCommandsHelpWithExamples) {
  const ProcessResult version = OrvikCard({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  // rfind from position 0 matches only at the start, so this is a prefix test.
  EXPECT_EQ(version.out.rfind("orvik-card ", 0), 0u) << version.out;
  const ProcessResult help = OrvikCard({"format", "--help"});
  EXPECT_EQ(help.exitCode, 0) << help.err;
  for (const char* text :
       {"--code N", "register format code", "examples:", "orvik-card format --code"}) {
    EXPECT_NE(help.out.find(text), std::string::npos) << text << " missing in\n" << help.out;
  }
  const ProcessResult named = OrvikCard({"help", "write"});
  EXPECT_EQ(named.exitCode, 0);
  EXPECT_NE(named.out.find("--partial"), std::string::npos) << named.out;
}

// The command names of the help's "NAME: summary" lines.
std::set<std::string> HelpCommands(const std::string& help) {
  std::set<std::string> names;
  std::istringstream in(help.substr(help.find("Commands:")));
  for (std::string line; std::getline(in, line);) {
    const std::size_t colon = line.find(": ");
    // The "Commands:" heading itself has no ": " and is skipped, as are indented continuation
    // lines and blank lines.
    if (line.empty() || line[0] == ' ' || colon == std::string::npos) continue;
    const std::string name = line.substr(0, colon);
    // Only single-word names before ": " count as commands.
    if (name.find(' ') == std::string::npos) names.insert(name);
  }
  return names;
}

// The first word of every command row of README.md's board-tool table.
std::set<std::string> ReadmeCommands() {
  // If the README cannot be opened, the set comes back empty and every help command is reported as
  // missing from the table.
  std::ifstream in(ORVIK_README);
  std::set<std::string> names;
  bool inSection = false;
  for (std::string line; std::getline(in, line);) {
    // Every "## " heading resets the flag, which is true only under the exact "## The board tool"
    // heading. "### " subheadings do not start with "## ", so they stay in the section.
    if (line.starts_with("## ")) inSection = line == "## The board tool";
    if (!inSection || !line.starts_with("| `")) continue;
    // Takes the text between "| `" and the next backtick, for example "regs read N", and keeps its
    // first word.
    const std::string cell = line.substr(3, line.find('`', 3) - 3);
    names.insert(cell.substr(0, cell.find(' ')));
  }
  return names;
}

TEST(OrvikCardHelp, ReadmeTableAndHelpListTheSameCommands) {
  const ProcessResult help = OrvikCard({"--help"});
  ASSERT_EQ(help.exitCode, 0);
  const std::set<std::string> inHelp = HelpCommands(help.out);
  const std::set<std::string> inReadme = ReadmeCommands();
  // At least 13 names guards against the parse finding almost nothing, which would make the
  // two-way comparison pass vacuously.
  EXPECT_GE(inHelp.size(), 13u) << help.out;
  for (const std::string& name : inReadme)
    EXPECT_TRUE(inHelp.contains(name)) << name << " only in README.md";
  for (const std::string& name : inHelp)
    EXPECT_TRUE(inReadme.contains(name)) << name << " missing in README.md's table";
}

}  // namespace
