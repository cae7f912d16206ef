// The shared statistics record in a folder that other programs of the user can change, with real
// processes on an isolated rig: a FIFO in its place stalls no board tool, a link in its place is
// never followed, and a record truncated during a play ends nothing (the play goes on, its boards
// end black, its summary has the engine's own counts and names the lost record).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "build_tree_paths.h"
#include "host_process_test.h"
#include "sim/sim_control.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using orvik::sim::BoardView;
using orvik::sim::ScopedTestRig;
using Clock = std::chrono::steady_clock;

// A command that has not finished by then is stalled: the test fails and ends it.
constexpr auto kStallGuard = std::chrono::seconds(20);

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

class StatisticsRecordTest : public HostProcessTest {
 protected:
  // Process `writer`'s record of board 0, named as the engine names it for this rig (type 4,
  // number 0).
  fs::path RecordPath(pid_t writer) const {
    return dir_ / "runtime" / (RecordPrefix() + std::to_string(writer));
  }

  // Every record file of board 0 in the runtime folder, whoever wrote it.
  std::vector<fs::path> BoardRecords() const {
    std::vector<fs::path> records;
    for (const auto& entry : fs::directory_iterator(dir_ / "runtime")) {
      if (entry.path().filename().string().starts_with(RecordPrefix()))
        records.push_back(entry.path());
    }
    return records;
  }

  std::string RecordPrefix() const {
    std::string id = rig_.id();
    for (char& c : id) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') c = '_';
    }
    return "frame-statistics." + id + ".4-0.";
  }

  // Starts a program with its output in files of the test's folder.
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
    return pid;
  }

  // Waits for a started program; one still running at the guard is killed and not in time.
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

  Finished Card(const std::vector<std::string>& args, const std::string& name) {
    std::vector<std::string> line{ORVIK_CARD_BINARY};
    line.insert(line.end(), args.begin(), args.end());
    return Wait(Start(line, name), name);
  }

  std::vector<std::string> Play(unsigned frames) const {
    return {ORVIK_HOST_BINARY, "play",    "--frames",  std::to_string(frames),     "--fps", "25",
            "--size",          "320x180", "--plugins", (dir_ / "plugins").string()};
  }

  ScopedTestRig rig_;
};

// Each board tool that reads the record, with a FIFO in its place: it ends as it would without a
// record, in time, and says the record is not usable; the FIFO is left as it was.
TEST_F(StatisticsRecordTest, AFifoInTheRecordsPlaceStallsNoBoardTool) {
  struct Case {
    std::vector<std::string> args;
    const char* said;  // where the tool says the record is not usable
  };
  const std::vector<Case> cases = {
      {{"status"}, "out"},
      {{"set", "format", "1080p25"}, "err"},
      {{"regs", "write", "200", "0x5A"}, "err"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    const Finished without = Card(c.args, "without");
    ASSERT_TRUE(without.inTime);
    // In the place of the record of a process that is no play.
    const fs::path fifo = RecordPath(999999);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const Finished with = Card(c.args, "with");
    EXPECT_TRUE(with.inTime) << "still running after 20 s";
    EXPECT_EQ(with.exitCode, without.exitCode) << with.err;
    const std::string& said = std::string(c.said) == "out" ? with.out : with.err;
    EXPECT_NE(said.find("not a regular file"), std::string::npos) << said;
    EXPECT_TRUE(said.find("not a record") != std::string::npos ||
                said.find("not usable") != std::string::npos)
        << said;
    struct stat status {};
    ASSERT_EQ(::lstat(fifo.c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    fs::remove(fifo);
  }
  // The register write went through all the same.
  EXPECT_EQ(BoardView::Attach(4, 0)->Register(200), 0x5Au);
}

// A link in a record's place, to a file that holds a record: status shows none of the target's
// numbers, and a later play writes nothing through it and leaves it where it is.
TEST_F(StatisticsRecordTest, ALinkInTheRecordsPlaceIsNeverFollowed) {
  // A real record, made by a first play, is moved aside and linked to.
  const pid_t first = Start(Play(5), "first");
  const Finished firstPlay = Wait(first, "first");
  ASSERT_TRUE(firstPlay.inTime);
  ASSERT_EQ(firstPlay.exitCode, 0) << firstPlay.err;
  const fs::path target = dir_ / "elsewhere.record";
  ASSERT_EQ(BoardRecords().size(), 1u);
  const fs::path link = BoardRecords().front();
  fs::rename(link, target);
  fs::create_symlink(target, link);
  const std::string targetBefore = ReadText(target);
  ASSERT_EQ(targetBefore.size(), 256u);

  const Finished status = Card({"status", "--json"}, "status");
  ASSERT_TRUE(status.inTime);
  ASSERT_EQ(status.exitCode, 0) << status.err;
  const json statistics = json::parse(status.out)["boards"][0]["statistics"];
  EXPECT_EQ(statistics["state"], "not a record") << status.out;
  EXPECT_FALSE(statistics.contains("written")) << status.out;
  EXPECT_NE(statistics.value("problem", "").find("symbolic link"), std::string::npos);

  const pid_t second = Start(Play(5), "second");
  const Finished play = Wait(second, "second");
  ASSERT_TRUE(play.inTime);
  EXPECT_EQ(play.exitCode, 0) << play.err;
  EXPECT_EQ(ReadText(target), targetBefore);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_NE(play.out.find("Board 0 (ID 0x10196500): 5 written"), std::string::npos) << play.out;
  // The play's own record, beside the link, was usable all along.
  EXPECT_EQ(play.out.find("The statistics record of board 0"), std::string::npos) << play.out;
  const Finished after = Card({"status", "--json"}, "after");
  const json shown = json::parse(after.out)["boards"][0]["statistics"];
  EXPECT_EQ(shown["state"], "ended") << after.out;
  EXPECT_EQ(shown["writerPid"], second) << after.out;
  EXPECT_EQ(shown["written"], 5) << after.out;
}

// A record truncated in the middle of a play: the play goes on to its last frame and ends as it
// would, the board ends black, and the summary has every frame (the engine's own counts) and names
// the lost record with the frame it was lost from.
TEST_F(StatisticsRecordTest, ARecordTruncatedDuringAPlayEndsNothing) {
  constexpr unsigned kFrames = 75;
  const pid_t host = Start(Play(kFrames), "play");
  ASSERT_GT(host, 0);
  // Until the play has written a few frames, as another program sees it.
  bool playing = false;
  const Clock::time_point guard = Clock::now() + kStallGuard;
  while (!playing && Clock::now() < guard) {
    const Finished status = Card({"status", "--json"}, "status");
    const json parsed = json::parse(status.out, nullptr, false);
    if (!parsed.is_discarded()) {
      const json& s = parsed["boards"][0]["statistics"];
      playing = s.is_object() && s.value("state", "") == "live" && s.value("written", 0) >= 5;
    }
    if (!playing) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(playing);
  const fs::path record = RecordPath(host);
  ASSERT_EQ(::truncate(record.c_str(), 0), 0);

  const Finished play = Wait(host, "play");
  ASSERT_TRUE(play.inTime) << "the play did not end";
  EXPECT_EQ(play.exitCode, 0) << play.err;
  EXPECT_NE(play.out.find(std::to_string(kFrames) + " frames sent"), std::string::npos) << play.out;
  EXPECT_NE(play.out.find("Board 0 (ID 0x10196500): " + std::to_string(kFrames) + " written"),
            std::string::npos)
      << play.out;
  const std::string lost = "The statistics record of board 0 was lost from frame ";
  const std::size_t at = play.out.find(lost);
  ASSERT_NE(at, std::string::npos) << play.out;
  unsigned lostFrom = 0;
  ASSERT_EQ(std::sscanf(play.out.c_str() + at + lost.size(), "%u", &lostFrom), 1);
  EXPECT_GE(lostFrom, 5u);
  EXPECT_LT(lostFrom, kFrames);
  EXPECT_NE(play.out.find("was truncated", at), std::string::npos) << play.out;
  // The record was left as it was cut.
  EXPECT_EQ(fs::file_size(record), 0u);

  // What the board shows now, read back from its frame memory: black (all zero) words.
  const Finished capture = Card({"capture", (dir_ / "end.png").string(), "--output", "framestore",
                                 "--raw", (dir_ / "end.bin").string()},
                                "capture");
  ASSERT_TRUE(capture.inTime);
  ASSERT_EQ(capture.exitCode, 0) << capture.err;
  const std::string shown = ReadText(dir_ / "end.bin");
  ASSERT_FALSE(shown.empty());
  EXPECT_TRUE(std::all_of(shown.begin(), shown.end(), [](char b) { return b == 0; }));

  // The cut file blinds no later play: the next one makes a whole record of its own and clears
  // the cut one of the ended play away.
  const pid_t nextHost = Start(Play(5), "next-play");
  const Finished next = Wait(nextHost, "next-play");
  ASSERT_TRUE(next.inTime);
  EXPECT_EQ(next.exitCode, 0) << next.err;
  EXPECT_EQ(next.out.find("The statistics record of board 0"), std::string::npos) << next.out;
  EXPECT_FALSE(fs::exists(fs::symlink_status(record)));
  ASSERT_EQ(BoardRecords(), std::vector<fs::path>{RecordPath(nextHost)});
  EXPECT_EQ(fs::file_size(RecordPath(nextHost)), 256u);  // a whole record
  const Finished status = Card({"status", "--json"}, "status-after");
  const json parsed = json::parse(status.out, nullptr, false);
  ASSERT_FALSE(parsed.is_discarded()) << status.out;
  const json& counts = parsed["boards"][0]["statistics"];
  EXPECT_EQ(counts.value("state", ""), "ended") << status.out;
  EXPECT_EQ(counts.value("written", 0), 5) << status.out;
}

}  // namespace
