// The board guard, met by every tool as a user runs them beside a play on an isolated two-board
// rig: what only reads leaves the play's statistics records and its summary alone; what changes a
// board is refused, naming the play, with the board's registers and the stored records as they
// were, and goes through with --force; a second play leaves the boards another play drives alone,
// however slowly that play sends its frames.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host_process_test.h"
#include "sim/sim_control.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using orvik::sim::BoardView;
using orvik::sim::ScopedTestRig;
using Clock = std::chrono::steady_clock;

// A tool that has not finished by then is stalled; a play not seen by then never started.
constexpr auto kStallGuard = std::chrono::seconds(60);
constexpr std::array<std::uint32_t, 2> kBoards{0, 1};

std::string ReadText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

struct Finished {
  bool inTime = false;
  int exitCode = -1;
  std::string out;
  std::string err;
};

// The card registers 0 to 4095 of a board.
using Registers = std::vector<std::uint32_t>;

class BoardGuardTest : public HostProcessTest {
 protected:
  BoardGuardTest() : rig_("4:0x10196500,4:0x10184500") {}

  void TearDown() override {
    for (const pid_t pid : started_) {
      if (::kill(pid, 0) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
    }
    HostProcessTest::TearDown();
  }

  pid_t Start(const std::vector<std::string>& args, const std::string& name) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (dir_ / (name + ".out")).c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (dir_ / (name + ".err")).c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (std::string& arg : copy) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (pid > 0) started_.push_back(pid);
    return pid;
  }

  Finished Wait(pid_t pid, const std::string& name) {
    Finished result;
    const Clock::time_point guard = Clock::now() + kStallGuard;
    int status = 0;
    pid_t waited = 0;
    while ((waited = ::waitpid(pid, &status, WNOHANG)) == 0 && Clock::now() < guard) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (waited == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    } else {
      result.inTime = true;
      result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    result.out = ReadText(dir_ / (name + ".out"));
    result.err = ReadText(dir_ / (name + ".err"));
    return result;
  }

  Finished Card(const std::vector<std::string>& args) {
    std::vector<std::string> line{ORVIK_CARD_BINARY};
    line.insert(line.end(), args.begin(), args.end());
    return Wait(Start(line, "card"), "card");
  }

  Finished HostRun(const std::vector<std::string>& args, const std::string& name = "host") {
    return Wait(StartHost(args, name), name);
  }

  pid_t StartHost(const std::vector<std::string>& args, const std::string& name) {
    std::vector<std::string> line{ORVIK_HOST_BINARY};
    line.insert(line.end(), args.begin(), args.end());
    line.insert(line.end(), {"--plugins", (dir_ / "plugins").string()});
    return Start(line, name);
  }

  pid_t StartPlay(const std::string& fps, const std::string& name = "play") {
    return StartHost({"play", "--frames", "1000", "--fps", fps, "--size", "320x180"}, name);
  }

  json Status() {
    const Finished status = Card({"status", "--json"});
    EXPECT_EQ(status.exitCode, 0) << status.err;
    return json::parse(status.out, nullptr, false);
  }

  // Board `position`'s record as status shows it, when it is `writer`'s live one.
  std::optional<json> LiveRecordOf(pid_t writer, std::uint32_t position) {
    const json answer = Status();
    if (answer.is_discarded()) return std::nullopt;
    const json& s = answer["boards"][position]["statistics"];
    if (!s.is_object() || s.value("state", "") != "live" || s.value("writerPid", 0) != writer) {
      return std::nullopt;
    }
    return s;
  }

  // Waits until the play has written at least `frames` frames to every board.
  void AwaitPlaying(pid_t play, std::uint64_t frames) {
    const Clock::time_point guard = Clock::now() + kStallGuard;
    for (bool playing = false; !playing && Clock::now() < guard;) {
      playing = true;
      for (const std::uint32_t board : kBoards) {
        const auto record = LiveRecordOf(play, board);
        playing = playing && record && record->value("written", 0u) >= frames;
      }
      if (!playing) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (const std::uint32_t board : kBoards) {
      const auto record = LiveRecordOf(play, board);
      ASSERT_TRUE(record.has_value()) << "board " << board << ": " << Status().dump();
      ASSERT_GE(record->value("written", 0u), frames) << record->dump();
    }
  }

  // Every file of the registry store with its bytes.
  std::map<std::string, std::string> StoredRecords() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir_ / "registry")) {
      if (entry.is_regular_file()) files[entry.path().string()] = ReadText(entry.path());
    }
    return files;
  }

  static Registers RegistersOf(std::uint32_t board) {
    const auto view = BoardView::Attach(4, board);
    Registers values;
    for (std::uint32_t reg = 0; reg < 4096; ++reg) values.push_back(view->Register(reg));
    return values;
  }

  static std::size_t OutputSwitches(std::uint32_t board) {
    return BoardView::Attach(4, board)->OutputFrameSwitches().size();
  }

  // The records in the runtime folder written by process `writer`.
  std::vector<std::string> RecordsOf(pid_t writer) const {
    std::vector<std::string> names;
    const std::string suffix = "." + std::to_string(writer);
    for (const auto& entry : fs::directory_iterator(dir_ / "runtime")) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("frame-statistics.") && name.ends_with(suffix)) names.push_back(name);
    }
    return names;
  }

  // A live record of board `board` as an engine of process `writer` publishes it, straight into
  // that writer's file.
  void WriteLiveRecord(std::uint32_t board, pid_t writer) {
    std::array<std::uint64_t, 32> words{};
    words[0] = 0x5346524Fu | (std::uint64_t{1} << 32) | (std::uint64_t{256} << 48);
    words[1] = 2;                                                              // sequence, even
    words[2] = static_cast<std::uint32_t>(writer) | (std::uint64_t{1} << 32);  // live
    words[4] = 0x10184500u | (std::uint64_t{4} << 32);                         // board ID, type
    words[5] = board | (std::uint64_t{board} << 32);                           // number, position
    words[72 / 8] = 3;                                                         // offered
    words[80 / 8] = 3;                                                         // written
    std::string id = rig_.id();
    for (char& c : id) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') c = '_';
    }
    std::ofstream file(dir_ / "runtime" /
                           ("frame-statistics." + id + ".4-" + std::to_string(board) + "." +
                            std::to_string(writer)),
                       std::ios::binary);
    file.write(reinterpret_cast<const char*>(words.data()), sizeof words);
  }

  // Ends a play as Ctrl-C does and answers what it printed.
  Finished Interrupt(pid_t play, const std::string& name = "play") {
    ::kill(play, SIGINT);
    return Wait(play, name);
  }

  ScopedTestRig rig_;
  std::vector<pid_t> started_;
};

// The registers of both boards that the play leaves as they are between its frames.
struct SteadyRegisters {
  std::array<Registers, 2> values;
  std::array<std::vector<bool>, 2> steady;
};

struct ToolCase {
  const char* name;
  bool host;  // orvik-host, else orvik-card
  std::vector<std::string> args;
  bool changes;  // a writer: refused without --force
};

// Every reader and writer of a board, one at a time, beside a play that drives both boards.
TEST_F(BoardGuardTest, ReadersLeaveAPlayAloneAndWritersAreRefusedUnlessForced) {
  const std::string exported = (dir_ / "board0.json").string();
  const std::vector<ToolCase> cases = {
      {"prefs get", true, {"prefs", "get", "--board", "0"}, false},
      {"prefs export", true, {"prefs", "export", exported, "--board", "0"}, false},
      {"status", false, {"status"}, false},
      {"capture",
       false,
       {"capture", (dir_ / "shown.png").string(), "--output", "framestore", "--board", "1"},
       false},
      {"monitor", false, {"monitor", "--all", "--after", "2"}, false},
      {"prefs set", true, {"prefs", "set", "primary-format=1080p25", "--board", "0"}, true},
      {"prefs import", true, {"prefs", "import", exported, "--board", "0"}, true},
      {"set", false, {"set", "format", "9"}, true},
      {"pattern", false, {"pattern", "1", "--board", "1"}, true},
  };
  const pid_t play = StartPlay("5");
  ASSERT_GT(play, 0);
  AwaitPlaying(play, 2);

  // What the play keeps steady between its frames, seen over a few of them.
  SteadyRegisters board;
  for (const std::uint32_t b : kBoards) {
    board.values[b] = RegistersOf(b);
    board.steady[b].assign(board.values[b].size(), true);
  }
  for (int look = 0; look < 3; ++look) {
    const std::uint64_t written = LiveRecordOf(play, 0)->value("written", 0u);
    for (const Clock::time_point guard = Clock::now() + kStallGuard;
         LiveRecordOf(play, 0)->value("written", 0u) < written + 2 && Clock::now() < guard;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Quick looks too, for what the board changes by itself within a frame (field bits).
    for (int quick = 0; quick < 20; ++quick) {
      for (const std::uint32_t b : kBoards) {
        const Registers now = RegistersOf(b);
        for (std::size_t reg = 0; reg < now.size(); ++reg) {
          if (now[reg] != board.values[b][reg]) board.steady[b][reg] = false;
        }
        board.values[b] = now;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(7));
    }
  }

  for (const ToolCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::map<std::string, std::string> storedBefore = StoredRecords();
    std::array<std::uint64_t, 2> writtenBefore{};
    for (const std::uint32_t b : kBoards) {
      writtenBefore[b] = LiveRecordOf(play, b)->value("written", 0u);
    }
    const Finished run = c.host ? HostRun(c.args) : Card(c.args);
    ASSERT_TRUE(run.inTime);
    for (const std::uint32_t b : kBoards) {
      const Registers now = RegistersOf(b);
      for (std::size_t reg = 0; reg < now.size(); ++reg) {
        if (board.steady[b][reg]) {
          EXPECT_EQ(now[reg], board.values[b][reg]) << "board " << b << " register " << reg;
        }
      }
    }
    EXPECT_EQ(StoredRecords(), storedBefore);
    if (c.changes) {
      EXPECT_EQ(run.exitCode, 1) << run.err;
      EXPECT_NE(run.err.find("is driven by process " + std::to_string(play) + " (orvik-host)"),
                std::string::npos)
          << run.err;
      EXPECT_NE(run.err.find("--force"), std::string::npos) << run.err;
    } else {
      EXPECT_EQ(run.exitCode, 0) << run.err;
    }
    // The play's records are its own still, and their counts go on rising.
    for (const std::uint32_t b : kBoards) {
      std::optional<json> record;
      for (const Clock::time_point guard = Clock::now() + kStallGuard; Clock::now() < guard;
           std::this_thread::sleep_for(std::chrono::milliseconds(50))) {
        record = LiveRecordOf(play, b);
        if (!record || record->value("written", 0u) > writtenBefore[b]) break;
      }
      ASSERT_TRUE(record.has_value()) << "board " << b << ": " << Status().dump();
      EXPECT_GT(record->value("written", 0u), writtenBefore[b]);
      EXPECT_EQ(record->value("skippedBusy", 0u), 0u) << record->dump();
    }
    // No tool made a record of its own: every record is the play's.
    for (const auto& entry : fs::directory_iterator(dir_ / "runtime")) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("frame-statistics.")) {
        EXPECT_TRUE(name.ends_with("." + std::to_string(play))) << name;
      }
    }
  }

  // Forced, every writer goes through and says whose board it changed.
  for (const ToolCase& c : cases) {
    if (!c.changes) continue;
    SCOPED_TRACE(std::string(c.name) + " --force");
    std::vector<std::string> args = c.args;
    args.emplace_back("--force");
    const Finished run = c.host ? HostRun(args) : Card(args);
    ASSERT_TRUE(run.inTime);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("--force: board"), std::string::npos) << run.err;
  }

  // The play's summary has both boards, with the counts its ended records keep.
  const Finished ended = Interrupt(play);
  ASSERT_TRUE(ended.inTime);
  const json last = Status();
  for (const std::uint32_t b : kBoards) {
    SCOPED_TRACE("board " + std::to_string(b));
    const json& s = last["boards"][b]["statistics"];
    ASSERT_TRUE(s.is_object()) << last.dump();
    EXPECT_EQ(s["state"], "ended");
    EXPECT_EQ(s["writerPid"], play);
    const std::string line = "Board " + std::to_string(b) + " (ID " +
                             (b == 0 ? "0x10196500" : "0x10184500") +
                             "): " + std::to_string(s["written"].get<std::uint64_t>()) + " written";
    EXPECT_NE(ended.out.find(line), std::string::npos) << ended.out;
  }
  EXPECT_EQ(ended.out.find("The statistics record of board"), std::string::npos) << ended.out;
}

// A play at a frame every four seconds drives its boards between frames: three seconds after a
// frame a change is refused, and a second play neither plays into its boards nor blanks them.
TEST_F(BoardGuardTest, ASlowPlayIsSeenBetweenItsFramesAndASecondPlayLeavesItsBoardsAlone) {
  const pid_t play = StartPlay("0.25");
  ASSERT_GT(play, 0);
  AwaitPlaying(play, 1);

  bool seenLate = false;
  for (int attempt = 0; attempt < 5 && !seenLate; ++attempt) {
    // Until three seconds have passed since the play's last frame to board 0.
    std::optional<json> record;
    for (const Clock::time_point guard = Clock::now() + kStallGuard; Clock::now() < guard;
         std::this_thread::sleep_for(std::chrono::milliseconds(100))) {
      record = LiveRecordOf(play, 0);
      ASSERT_TRUE(record.has_value());
      timespec now{};
      clock_gettime(CLOCK_REALTIME, &now);
      const std::int64_t nowMs = std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1'000'000;
      if (nowMs - record->value("lastWriteUnixMs", std::int64_t{0}) >= 3000) break;
    }
    const std::uint64_t written = record->value("written", 0u);
    const Registers before = RegistersOf(0);
    const Finished refused = Card({"set", "format", "9"});
    ASSERT_TRUE(refused.inTime);
    EXPECT_EQ(refused.exitCode, 1) << refused.err;
    EXPECT_NE(refused.err.find("process " + std::to_string(play) + " (orvik-host)"),
              std::string::npos)
        << refused.err;
    // Only a check made before the play's next frame shows what three quiet seconds do.
    const auto after = LiveRecordOf(play, 0);
    ASSERT_TRUE(after.has_value());
    if (after->value("written", 0u) == written) {
      seenLate = true;
      EXPECT_EQ(RegistersOf(0)[0], before[0]);  // the format register
    }
  }
  EXPECT_TRUE(seenLate) << "no check fell three seconds after a frame";

  // A second play into the same boards: refused, nothing sent, nothing blanked, no record.
  const std::map<std::string, std::string> storedBefore = StoredRecords();
  std::array<std::size_t, 2> switches{};
  std::array<std::uint64_t, 2> written{};
  for (const std::uint32_t b : kBoards) {
    written[b] = LiveRecordOf(play, b)->value("written", 0u);
    switches[b] = OutputSwitches(b);
  }
  const pid_t second = StartHost({"play", "--frames", "5", "--fps", "25"}, "second");
  const Finished refused = Wait(second, "second");
  ASSERT_TRUE(refused.inTime);
  EXPECT_EQ(refused.exitCode, 1) << refused.err;
  EXPECT_NE(refused.err.find("every board the play would drive is driven by another process"),
            std::string::npos)
      << refused.err;
  EXPECT_NE(
      refused.err.find("board 0 is driven by process " + std::to_string(play) + " (orvik-host)"),
      std::string::npos)
      << refused.err;
  EXPECT_EQ(refused.out.find("Playing"), std::string::npos) << refused.out;
  EXPECT_TRUE(RecordsOf(second).empty());
  EXPECT_EQ(StoredRecords(), storedBefore);
  for (const std::uint32_t b : kBoards) {
    SCOPED_TRACE("board " + std::to_string(b));
    // Every switch of the output frame since was one of the first play's frames.
    // A frame written shows at the board's next vertical interrupt: give the switch its time.
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    std::uint64_t writtenSince = 0;
    std::size_t switchesSince = 0;
    do {
      const auto record = LiveRecordOf(play, b);
      ASSERT_TRUE(record.has_value());
      writtenSince = record->value("written", 0u) - written[b];
      switchesSince = OutputSwitches(b) - switches[b];
      if (switchesSince == writtenSince) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (Clock::now() < deadline);
    EXPECT_EQ(switchesSince, writtenSince);
  }
  Interrupt(play);
}

// A play where another process's engine drives one board of two: it drives the other, names the
// one it leaves alone, and never writes to it, not even the black frame at its end. Forced, it
// plays into both.
TEST_F(BoardGuardTest, APlayDrivesTheBoardsNobodyElseDrivesAndNamesTheOthers) {
  // Board 1's picture, put there before anyone drives it.
  ASSERT_EQ(Card({"pattern", "2", "--board", "1"}).exitCode, 0);
  // A live process whose engine drives board 1, as its record says.
  const pid_t other = Start({"/bin/sleep", "60"}, "other");
  ASSERT_GT(other, 0);
  WriteLiveRecord(1, other);
  const std::size_t switches = OutputSwitches(1);

  const pid_t partial =
      StartHost({"play", "--frames", "5", "--fps", "25", "--size", "320x180"}, "partial");
  const Finished played = Wait(partial, "partial");
  ASSERT_TRUE(played.inTime);
  EXPECT_EQ(played.exitCode, 0) << played.err << played.out;
  EXPECT_NE(played.err.find("board 1 is driven by process " + std::to_string(other) + " (sleep)"),
            std::string::npos)
      << played.err;
  EXPECT_NE(played.err.find("leaves it alone"), std::string::npos) << played.err;
  EXPECT_NE(played.out.find("Board 0 (ID 0x10196500): 5 written"), std::string::npos) << played.out;
  EXPECT_EQ(played.out.find("Board 1 "), std::string::npos) << played.out;
  EXPECT_EQ(OutputSwitches(1), switches);
  const std::vector<std::string> records = RecordsOf(partial);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_NE(records.front().find(".4-0."), std::string::npos) << records.front();

  const pid_t forced =
      StartHost({"play", "--frames", "5", "--fps", "25", "--size", "320x180", "--force"}, "forced");
  const Finished both = Wait(forced, "forced");
  ASSERT_TRUE(both.inTime);
  EXPECT_EQ(both.exitCode, 0) << both.err << both.out;
  EXPECT_NE(both.err.find("--force: board 1 is driven by process " + std::to_string(other)),
            std::string::npos)
      << both.err;
  EXPECT_NE(both.out.find("Board 1 (ID 0x10184500): 5 written"), std::string::npos) << both.out;
  EXPECT_GT(OutputSwitches(1), switches);
  ::kill(other, SIGKILL);
  ::waitpid(other, nullptr, 0);
}

}  // namespace
