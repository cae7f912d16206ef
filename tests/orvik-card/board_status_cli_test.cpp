// orvik-card status and the refusal of board changes that would not stick, as a user meets them:
// each command a separate process on this test's own rig and runtime folder, a real second process
// holding a board's lock, and the boards read back through their own registers.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "build_tree_paths.h"
#include "lock_holder.h"
#include "process_runner.h"
#include "sim/sim_control.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using orvik::sim::BoardView;
using orvik::sim::ScopedTestRig;
using orvik::test::LockHolder;
using orvik::test::ProcessResult;
using orvik::test::RunProcess;

constexpr const char* kRig = "4:0x10196500,4:0x10196500";
constexpr std::uint32_t kRegistersCompared = 512;

ProcessResult OrvikCard(const std::vector<std::string>& args) {
  return RunProcess(ORVIK_CARD_BINARY, args);
}

std::string CommandName(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// A second process that holds named locks until it is dropped.

class BoardStatusTest : public ::testing::Test {
 protected:
  BoardStatusTest() : rig_(kRig) {
    char pattern[] = "/tmp/orvik-status-XXXXXX";
    if (::mkdtemp(pattern) != nullptr) dir_ = pattern;
    ::setenv("ORVIK_RUNTIME_DIR", (dir_ / "runtime").c_str(), 1);
    ::setenv("ORVIK_REGISTRY_DIR", (dir_ / "registry").c_str(), 1);
  }
  ~BoardStatusTest() override {
    ::unsetenv("ORVIK_RUNTIME_DIR");
    ::unsetenv("ORVIK_REGISTRY_DIR");
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  static std::vector<std::uint32_t> Registers(std::uint32_t number) {
    const auto board = BoardView::Attach(4, number);
    std::vector<std::uint32_t> values;
    for (std::uint32_t reg = 0; reg < kRegistersCompared; ++reg)
      values.push_back(board->Register(reg));
    return values;
  }

  // The board's registers and a digest of its first frames, where a command draws or writes.
  static std::pair<std::vector<std::uint32_t>, std::size_t> BoardState(std::uint32_t number) {
    constexpr std::size_t kDigestBytes = 32u << 20;
    const auto board = BoardView::Attach(4, number);
    const auto memory = board->FrameMemory();
    const std::string_view bytes(reinterpret_cast<const char*>(memory.data()),
                                 std::min(memory.size(), kDigestBytes));
    return {Registers(number), std::hash<std::string_view>{}(bytes)};
  }

  static json Status() {
    const ProcessResult status = OrvikCard({"status", "--json"});
    EXPECT_EQ(status.exitCode, 0) << status.err;
    return json::parse(status.out, nullptr, false);
  }

  // A statistics record of board 0 as its writer left it, straight into that writer's file.
  void WriteRecord(std::uint32_t writerPid, std::uint64_t sequence, std::uint64_t written,
                   std::int64_t lastOfferedNs = 0, std::uint32_t writerState = 1) {
    std::array<std::uint64_t, 32> words{};
    words[72 / 8] = written;  // offered
    words[144 / 8] = static_cast<std::uint64_t>(lastOfferedNs);
    words[0] = 0x5346524Fu | (std::uint64_t{1} << 32) | (std::uint64_t{256} << 48);
    words[1] = sequence;
    words[2] = writerPid | (std::uint64_t{writerState} << 32);  // writer pid, 1 live, 2 ended
    words[80 / 8] = written;
    const std::string rigId = ::getenv("ORVIK_SIM_ID");
    fs::create_directories(dir_ / "runtime");
    std::ofstream file(
        dir_ / "runtime" / ("frame-statistics." + rigId + ".4-0." + std::to_string(writerPid)),
        std::ios::binary);
    file.write(reinterpret_cast<const char*>(words.data()), sizeof words);
  }

  // The id of a process that has ended.
  static pid_t EndedProcess() {
    pid_t pid = 0;
    char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
    posix_spawn(&pid, "/bin/true", nullptr, nullptr, argv, environ);
    ::waitpid(pid, nullptr, 0);
    return pid;
  }

  ScopedTestRig rig_;
  fs::path dir_;
};

TEST_F(BoardStatusTest, StatusNamesTheHoldersOfEachLockAndWhatTheBoardPutsOut) {
  ASSERT_EQ(OrvikCard({"set", "format", "9", "--board", "1"}).exitCode, 0);
  const auto before = Registers(1);
  LockHolder holder({"TarsaCard1", "TarsaAudio0"});
  ASSERT_TRUE(holder.Holds());

  const json status = Status();
  ASSERT_FALSE(status.is_discarded());
  const json& boards = status["boards"];
  ASSERT_EQ(boards.size(), 2u);
  const json& board0 = boards[0];
  const json& board1 = boards[1];
  EXPECT_EQ(board1["position"], 1);
  EXPECT_EQ(board1["id"], "0x10196500");
  EXPECT_EQ(board1["locks"]["card"]["pid"], holder.Pid());
  EXPECT_EQ(board1["locks"]["card"]["command"], CommandName(holder.Pid()));
  EXPECT_TRUE(board1["locks"]["control"].is_null());
  EXPECT_TRUE(board1["locks"]["audio"].is_null());
  EXPECT_TRUE(board0["locks"]["card"].is_null());
  EXPECT_EQ(board0["locks"]["audio"]["pid"], holder.Pid());
  // Index 9 of the list is "1920x1080 @ 25.00p", video format 10.
  EXPECT_EQ(board1["videoFormat"]["code"], 10);
  EXPECT_EQ(board1["videoFormat"]["text"], "1920x1080 @ 25.00p");
  EXPECT_EQ(board1["outputFrame"], BoardView::Attach(4, 1)->Register(3));
  EXPECT_TRUE(board1["routing"].contains("sdi1"));
  EXPECT_TRUE(board1["statistics"].is_null());
  // Looking took no lock and wrote nothing.
  EXPECT_EQ(Registers(1), before);
  EXPECT_FALSE(LockHolder({"TarsaCard1"}).Holds());
  EXPECT_TRUE(LockHolder({"TarsaCard0", "TarsaControl1"}).Holds());

  const ProcessResult text = OrvikCard({"status"});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_NE(text.out.find("card held by process " + std::to_string(holder.Pid())),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("1920x1080 @ 25.00p (format 10)"), std::string::npos) << text.out;
}

TEST_F(BoardStatusTest, WatchRedrawsAsManyTimesAsAsked) {
  const ProcessResult watch = OrvikCard({"status", "--json", "--watch", "1", "--count=2"});
  ASSERT_EQ(watch.exitCode, 0) << watch.err;
  std::istringstream lines(watch.out);
  int documents = 0;
  for (std::string line; std::getline(lines, line);) {
    const json page = json::parse(line, nullptr, false);
    ASSERT_FALSE(page.is_discarded()) << line;
    EXPECT_EQ(page["boards"].size(), 2u);
    ++documents;
  }
  EXPECT_EQ(documents, 2);
  // SECONDS may be left out wherever --watch stands: the help's default (1) is taken.
  const std::vector<std::vector<std::string>> withoutSeconds = {
      {"status", "--json", "--watch", "--count", "2"},
      {"status", "--json", "--count=2", "--watch"},
      {"status", "--watch", "--json", "--count", "2"},
  };
  for (const auto& args : withoutSeconds) {
    const ProcessResult run = OrvikCard(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 2) << run.out;
  }
  EXPECT_EQ(OrvikCard({"status", "3"}).exitCode, 2);
  EXPECT_EQ(OrvikCard({"status", "--watch", "0"}).exitCode, 2);
  EXPECT_EQ(OrvikCard({"status", "--count=2"}).exitCode, 2);
}

// A record left odd by a writer that died mid-update shows no numbers; one whose writer is gone
// shows its last numbers marked stale; neither counts as a plug-in driving the board.
TEST_F(BoardStatusTest, TornAndStaleRecordsNeverShowAsCurrentNumbers) {
  const pid_t gone = EndedProcess();
  WriteRecord(static_cast<std::uint32_t>(gone), 7, 0xDEADBEEF);
  json statistics = Status()["boards"][0]["statistics"];
  EXPECT_EQ(statistics["state"], "torn");
  EXPECT_EQ(statistics["writerPid"], gone);
  EXPECT_FALSE(statistics.contains("written"));
  EXPECT_NE(OrvikCard({"status"}).out.find("not shown"), std::string::npos);

  WriteRecord(static_cast<std::uint32_t>(gone), 8, 12);
  statistics = Status()["boards"][0]["statistics"];
  EXPECT_EQ(statistics["state"], "stale");
  EXPECT_EQ(statistics["written"], 12);
  EXPECT_EQ(OrvikCard({"set", "format", "9"}).exitCode, 0);
}

// A live plug-in that has offered a board frames drives it between frames, when its card lock is
// free, however long ago its last frame came: the record alone is enough to refuse. Once its
// record is ended it drives nothing.
TEST_F(BoardStatusTest, ALivePluginSendingFramesDrivesTheBoardWithoutHoldingItsLock) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const std::int64_t nowNs = std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
  const auto self = static_cast<std::uint32_t>(::getpid());
  WriteRecord(self, 2, 10, nowNs);
  const auto before = Registers(0);
  const ProcessResult refused = OrvikCard({"set", "format", "9"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("process " + std::to_string(self) + " (" + CommandName(::getpid()) +
                             "), whose output engine is sending it frames"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(Registers(0), before);
  EXPECT_EQ(Status()["boards"][0]["statistics"]["state"], "live");
  // The last frame came ten seconds ago (a slow play, or a paused one): still driven.
  WriteRecord(self, 4, 10, nowNs - 10'000'000'000);
  EXPECT_EQ(OrvikCard({"set", "format", "9"}).exitCode, 1);
  EXPECT_EQ(Registers(0), before);
  // The manager closed its cards: the record is ended and the board free.
  WriteRecord(self, 6, 10, nowNs - 10'000'000'000, 2);
  EXPECT_EQ(Status()["boards"][0]["statistics"]["state"], "ended");
  EXPECT_EQ(OrvikCard({"set", "format", "9"}).exitCode, 0);
}

struct ChangeCase {
  const char* name;
  std::vector<std::string> args;
};

// Every command that changes a board stops, names the process and leaves the board alone while
// another process holds the board's card lock; with --force it goes ahead and says so.
TEST_F(BoardStatusTest, ChangesRefuseABoardAnotherProcessHoldsAndForceOverrides) {
  const std::string frame = (dir_ / "frame.raw").string();
  std::ofstream(frame, std::ios::binary) << std::string(4096, '\x40');
  // A board that runs a format, as one does once anything has used it.
  ASSERT_EQ(OrvikCard({"set", "format", "9"}).exitCode, 0);
  const ChangeCase cases[] = {
      {"timing", {"timing", "0", "1"}},  // 1 is the highest vertical offset of 1080p25
      {"set", {"set", "format", "22"}},
      {"write", {"write", frame, "--partial"}},
      {"pattern", {"pattern", "0"}},
      {"fbf", {"fbf", "1", "1"}},
      {"format", {"format", "22"}},
      {"converter", {"converter", "1"}},
      {"regs write", {"regs", "write", "14", "5"}},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = BoardState(0);
    {
      LockHolder holder({"TarsaCard0"});
      ASSERT_TRUE(holder.Holds());
      const ProcessResult refused = OrvikCard(c.args);
      EXPECT_EQ(refused.exitCode, 1);
      EXPECT_NE(refused.err.find("process " + std::to_string(holder.Pid()) + " (" +
                                 CommandName(holder.Pid()) + ")"),
                std::string::npos)
          << refused.err;
      EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
      EXPECT_EQ(BoardState(0), before);

      std::vector<std::string> forced = c.args;
      forced.push_back("--force");
      const ProcessResult done = OrvikCard(forced);
      EXPECT_EQ(done.exitCode, 0) << done.err;
      EXPECT_NE(done.err.find("may undo"), std::string::npos) << done.err;
      EXPECT_NE(BoardState(0), before);
    }
    // Released: the same command goes through without --force.
    EXPECT_EQ(OrvikCard(c.args).exitCode, 0);
  }
  // Reading is never refused.
  LockHolder holder({"TarsaCard0"});
  EXPECT_EQ(OrvikCard({"format"}).exitCode, 0);
  EXPECT_EQ(OrvikCard({"regs", "read", "14"}).exitCode, 0);
  // Only the board the holder holds is refused.
  EXPECT_EQ(OrvikCard({"format", "22", "--board", "1"}).exitCode, 0);
}

TEST_F(BoardStatusTest, ChangesRefuseARuntimeFolderTheLocksCannotLiveIn) {
  const std::string frame = (dir_ / "frame.raw").string();
  std::ofstream(frame, std::ios::binary) << std::string(4096, '\x40');
  ASSERT_EQ(OrvikCard({"set", "format", "9"}).exitCode, 0);
  std::ofstream(dir_ / "a-file") << "not a folder";
  fs::create_directories(dir_ / "elsewhere");
  fs::create_symlink(dir_ / "elsewhere", dir_ / "a-link");
  const std::string unusable[] = {(dir_ / "a-file" / "runtime").string(),
                                  (dir_ / "a-link").string()};
  const ChangeCase cases[] = {
      {"set", {"set", "format", "22"}},
      {"write", {"write", frame, "--partial"}},
      {"pattern", {"pattern", "0"}},
      {"regs write", {"regs", "write", "14", "5"}},
  };
  for (const std::string& folder : unusable) {
    ::setenv("ORVIK_RUNTIME_DIR", folder.c_str(), 1);
    for (const ChangeCase& c : cases) {
      SCOPED_TRACE(folder + ": " + c.name);
      const auto before = BoardState(0);
      const ProcessResult refused = OrvikCard(c.args);
      EXPECT_EQ(refused.exitCode, 1);
      EXPECT_NE(refused.err.find("the runtime folder " + folder), std::string::npos) << refused.err;
      EXPECT_NE(refused.err.find("Nothing was changed"), std::string::npos) << refused.err;
      EXPECT_EQ(BoardState(0), before);
    }
    // Reading needs no lock.
    EXPECT_EQ(OrvikCard({"regs", "read", "14"}).exitCode, 0);
  }
  // --force goes ahead, saying what could not be told.
  const auto before = BoardState(0);
  const ProcessResult forced = OrvikCard({"set", "format", "22", "--force"});
  EXPECT_EQ(forced.exitCode, 0) << forced.err;
  EXPECT_NE(forced.err.find("cannot be told"), std::string::npos) << forced.err;
  EXPECT_NE(BoardState(0), before);
  ::setenv("ORVIK_RUNTIME_DIR", (dir_ / "runtime").c_str(), 1);
}

TEST_F(BoardStatusTest, RegsWriteSaysWhenTheBoardKeptAnotherValue) {
  const ProcessResult readOnly = OrvikCard({"regs", "write", "50", "0"});
  EXPECT_EQ(readOnly.exitCode, 1);
  EXPECT_NE(readOnly.err.find("kept 0x10196500 instead of 0x00000000"), std::string::npos)
      << readOnly.err;
  EXPECT_EQ(readOnly.out.find("<-"), std::string::npos) << readOnly.out;
  EXPECT_EQ(BoardView::Attach(4, 0)->Register(50), 0x10196500u);

  const ProcessResult masked = OrvikCard({"regs", "write", "20", "0x1A5", "0xFF00", "8"});
  EXPECT_EQ(masked.exitCode, 0) << masked.err;
  // Only the field's 8 bits are asked for, and read back.
  EXPECT_NE(masked.out.find("<- 0x000000A5"), std::string::npos) << masked.out;
  EXPECT_NE(masked.out.find("read back"), std::string::npos) << masked.out;
  EXPECT_EQ(BoardView::Attach(4, 0)->Register(20) & 0xFF00u, 0xA500u);
}

// The current item of one catalogue in `set --json` output.
int Current(const json& settings, const char* catalogue) {
  return settings[catalogue]["current"]["index"].get<int>();
}

TEST_F(BoardStatusTest, SetTakesSeveralChoicesInTheOrderTheBoardAppliesThem) {
  const ProcessResult inOrder = OrvikCard({"set", "format", "9", "sdi1", "1", "--json"});
  ASSERT_EQ(inOrder.exitCode, 0) << inOrder.err;
  const auto registersInOrder = Registers(0);
  // Given the other way round, the format still goes first: it re-derives the outputs, and would
  // otherwise undo the SDI1 choice.
  const ProcessResult reversed = OrvikCard({"set", "sdi1", "1", "format", "9", "--json"});
  ASSERT_EQ(reversed.exitCode, 0) << reversed.err;
  EXPECT_EQ(Registers(0), registersInOrder);
  const json settings = json::parse(reversed.out, nullptr, false);
  ASSERT_FALSE(settings.is_discarded());
  EXPECT_EQ(Current(settings, "videoFormats"), 9);
  EXPECT_EQ(Current(settings, "sdi1Outputs"), 1);
  EXPECT_EQ(reversed.out, inOrder.out);
  // Each current choice is shown by its catalogue's own text.
  for (const auto& [key, catalogue] : settings.items()) {
    if (!catalogue.is_object() || !catalogue.contains("current")) continue;
    SCOPED_TRACE(key);
    const json& entries = catalogue["entries"];
    const auto index = catalogue["current"]["index"].get<std::size_t>();
    const json& shown = catalogue["current"]["text"];
    if (index < entries.size()) {
      EXPECT_EQ(shown, entries[index]["text"]);
    } else {
      EXPECT_EQ(shown, catalogue["default"]["text"]);  // an empty list: the text it has for none
    }
  }
  // The choices are printed once.
  EXPECT_EQ(reversed.out.find("\"videoFormats\""), reversed.out.rfind("\"videoFormats\""));

  // A value among no choices is a usage mistake, found before anything reaches the board.
  const ProcessResult failing = OrvikCard({"set", "format", "9", "reference", "99"});
  EXPECT_EQ(failing.exitCode, 2);
  EXPECT_NE(failing.err.find("reference=99 is refused"), std::string::npos) << failing.err;
  EXPECT_NE(failing.err.find("Nothing was changed."), std::string::npos) << failing.err;
  EXPECT_TRUE(failing.out.empty()) << failing.out;
  EXPECT_EQ(Registers(0), registersInOrder);

  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"set", "format", "9", "sdi1"},
        std::vector<std::string>{"set", "format", "9", "format", "8"},
        std::vector<std::string>{"set", "format", "9", "colour", "1"}}) {
    EXPECT_EQ(OrvikCard(bad).exitCode, 2);
  }
}

}  // namespace
