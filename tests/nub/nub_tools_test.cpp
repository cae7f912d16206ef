// orvik-nub and orvik-card as separate processes: the card tool reaches the simulated boards of
// this rig through the nub server over loopback.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>

#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "../apps/process_runner.h"
#include "sim/sim_control.h"

// Passed to posix_spawn so the server inherits this test process's environment.
extern char** environ;

namespace {

// orvik-nub running in the background for one test; stopped (SIGTERM) and reaped when it goes.
class NubServerProcess {
 public:
  // The server's stdout goes into a pipe that FirstLine reads. If pipe creation fails, both pid_
  // and output_ stay -1. FirstLine then returns nullopt at once and the destructor does nothing.
  explicit NubServerProcess(const std::vector<std::string>& args) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    // The vector `all` must outlive posix_spawn, because argv holds pointers into its strings.
    std::vector<std::string> all{ORVIK_NUB_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // A failed spawn leaves pid_ at -1, so the destructor never signals a pid that was not
    // started.
    if (posix_spawn(&pid_, ORVIK_NUB_BINARY, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    // The parent keeps only the read end, having closed its own write end just above. read
    // therefore sees end of file once the server's stdout closes, instead of waiting forever.
    output_ = pipeEnds[0];
  }
  // waitpid blocks until the server has exited, so no child outlives the test that started it.
  ~NubServerProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    if (output_ >= 0) ::close(output_);
  }
  NubServerProcess(const NubServerProcess&) = delete;
  NubServerProcess& operator=(const NubServerProcess&) = delete;

  // The first line the server printed, waiting at most 10 s for it.
  std::optional<std::string> FirstLine() {
    std::string line;
    // 100 polls of 100 ms give the 10 s bound. If the spawn failed, the loop never runs.
    for (int step = 0; step < 100 && pid_ > 0; ++step) {
      pollfd waiting{output_, POLLIN, 0};
      if (::poll(&waiting, 1, 100) <= 0) continue;
      char c = 0;
      // After poll reports data, bytes are read one at a time up to the newline. A partial line
      // makes read block until more arrives or the server's output closes.
      while (::read(output_, &c, 1) == 1) {
        if (c == '\n') return line;
        line.push_back(c);
      }
      // End of file or a read error before any newline means no line.
      return std::nullopt;
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
};

TEST(NubTools, CardToolReadsTheBoardIDThroughTheNub) {
  const orvik::sim::ScopedTestRig rig("4:0x10196500,4:0x10266400");
  // Port 0 lets the operating system choose the port. The first line reports the real one, which
  // is checked below never to be reported as 0.
  NubServerProcess server({"--listen", "127.0.0.1:0", "--protocol", "2"});
  const std::optional<std::string> line = server.FirstLine();
  ASSERT_TRUE(line.has_value());
  const std::string prefix = "listening on 127.0.0.1:";
  ASSERT_TRUE(line->starts_with(prefix)) << *line;
  const std::string host = "127.0.0.1:" + line->substr(prefix.size());
  ASSERT_NE(line->substr(prefix.size()), "0");

  // This passes --host before the subcommand. The next call passes it after, in "--host=" form, so
  // both placements are covered.
  const auto read = orvik::testing::RunProcess(ORVIK_CARD_BINARY, {"--host", host, "regs", "read", "50"});
  EXPECT_EQ(read.exitCode, 0) << read.err;
  EXPECT_NE(read.out.find("0x10196500"), std::string::npos) << read.out;

  const auto second = orvik::testing::RunProcess(
      ORVIK_CARD_BINARY, {"regs", "read", "50", "--board", "1", "--host=" + host});
  EXPECT_EQ(second.exitCode, 0) << second.err;
  EXPECT_NE(second.out.find("0x10266400"), std::string::npos) << second.out;

  const auto scan = orvik::testing::RunProcess(ORVIK_CARD_BINARY, {"scan", "--host", host});
  EXPECT_EQ(scan.exitCode, 0) << scan.err;
  EXPECT_NE(scan.out.find("0x10196500"), std::string::npos) << scan.out;
  EXPECT_NE(scan.out.find("0x10266400"), std::string::npos) << scan.out;
  // A working scan through the nub must not report a bad handle for either board.
  EXPECT_EQ(scan.out.find("Got invalid handle"), std::string::npos) << scan.out;

  const auto write = orvik::testing::RunProcess(ORVIK_CARD_BINARY, {"regs", "write", "20", "77", "--host", host});
  EXPECT_EQ(write.exitCode, 0) << write.err;
  // The write is read back straight from simulated board 0, without going through the nub.
  EXPECT_EQ(orvik::sim::BoardView::Attach(4, 0).value().Register(20), 77u);
}

TEST(NubTools, CardToolDrawsATestPatternOnTheServersBoard) {
  const orvik::sim::ScopedTestRig rig("4:0x10196500");
  orvik::sim::BoardView board = orvik::sim::BoardView::Attach(4, 0).value();
  board.SetRegister(0, 5);  // 1080 lines in 8 MB frame slots
  board.SetRegister(2, 3);  // channel 1: host-access frame 3, output frame 5
  board.SetRegister(3, 5);
  NubServerProcess server({"--listen", "127.0.0.1:0"});
  const std::optional<std::string> line = server.FirstLine();
  ASSERT_TRUE(line.has_value());
  const std::string prefix = "listening on 127.0.0.1:";
  ASSERT_TRUE(line->starts_with(prefix)) << *line;
  const std::string host = "127.0.0.1:" + line->substr(prefix.size());

  // The pattern lands in channel 1's host-access frame (3). The output frame register is then
  // moved to it, which is why register 3 reads 3 afterwards.
  const auto drawn = orvik::testing::RunProcess(
      ORVIK_CARD_BINARY, {"--host", host, "pattern", "8", "--format", "0"});
  EXPECT_EQ(drawn.exitCode, 0) << drawn.err;
  EXPECT_EQ(drawn.out, "pattern 8 \"Black\" in format 0 on channel 1, frame 3\n");
  EXPECT_EQ(board.Register(3), 3u);
  // Frame 3's slot starts at 3 × 0x800000 bytes, that is three 8 MB slots, matching register 0's
  // setting above.
  const std::span<const std::byte> frame = board.FrameMemory().subspan(3 * 0x800000, 8);
  std::uint32_t words[2] = {};
  // memcpy reads the first two 32-bit words in host byte order.
  std::memcpy(words, frame.data(), sizeof words);
  EXPECT_EQ(words[0], 0x20010200u);
  EXPECT_EQ(words[1], 0x04080040u);

  const auto pastTheList =
      orvik::testing::RunProcess(ORVIK_CARD_BINARY, {"pattern", "13", "--host", host});
  // Exit code 2 marks a usage mistake, as with the other refused arguments in this file.
  EXPECT_EQ(pastTheList.exitCode, 2);
  EXPECT_NE(pastTheList.err.find("no pattern 13"), std::string::npos) << pastTheList.err;
}

TEST(NubTools, CommandsThatNeedALocalBoardRefuseAHost) {
  const orvik::sim::ScopedTestRig rig("4:0x10196500");
  const auto result = orvik::testing::RunProcess(ORVIK_CARD_BINARY, {"timing", "--host", "127.0.0.1:1"});
  // A command that only works locally is refused as a usage mistake when given a host.
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_NE(result.err.find("no --host"), std::string::npos) << result.err;
}

// A nub that cannot be reached is said once, with the host, the port and the real cause, and the
// command fails instead of finding no boards.
TEST(NubTools, NoServerMeansTheBoardCannotBeReached) {
  const orvik::sim::ScopedTestRig rig("4:0x10196500");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::vector<std::string> said;
  };
  // Nothing listens on port 1 of the loopback address; the .invalid domain never resolves.
  const Case cases[] = {
      {{"--host", "127.0.0.1:1", "scan"}, 1, {"127.0.0.1:1", "Connection refused"}},
      {{"regs", "read", "50", "--host", "127.0.0.1:1"}, 1, {"127.0.0.1:1", "Connection refused"}},
      {{"--host", "no-such-host.invalid", "scan"}, 1, {"no-such-host.invalid:7474", "cannot resolve"}},
      {{"--host", "127.0.0.1:abc", "scan"}, 2, {"bad port 'abc'"}},
      {{"--host", "127.0.0.1:70000", "scan"}, 2, {"bad port '70000'"}},
  };
  for (const Case& c : cases) {
    // Every case has at least three arguments, so this trace never indexes past the end.
    SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[2]);
    const auto result = orvik::testing::RunProcess(ORVIK_CARD_BINARY, c.args);
    EXPECT_EQ(result.exitCode, c.exitCode);
    for (const std::string& text : c.said) {
      EXPECT_NE(result.err.find(text), std::string::npos) << result.err;
    }
    // The cause must be worded for the user, not as a bare "connect:" message.
    EXPECT_EQ(result.err.find("connect:"), std::string::npos) << result.err;
    // A connection failure must never look like a scan that found nothing.
    EXPECT_EQ(result.out.find("(no boards found)"), std::string::npos) << result.out;
  }
}

TEST(NubTools, ServerRefusesBadArguments) {
  // The cases are an unsupported protocol, a non-numeric listen host, a missing option value and
  // an unknown option.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--protocol", "4"}, {"--listen", "localhost:7474"}, {"--listen"}, {"--what"}}) {
    const auto result = orvik::testing::RunProcess(ORVIK_NUB_BINARY, args);
    // args[0] names the failing case, since the four cases share one loop.
    EXPECT_EQ(result.exitCode, 2) << args[0];
    EXPECT_NE(result.err.find("usage: orvik-nub"), std::string::npos);
  }
}

}  // namespace
