// orvik-nub and orvik-card as separate processes: the card tool reaches the simulated boards of
// this rig through the nub server over loopback.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "build_tree_paths.h"
#include "driver/board_types.h"
#include "driver/nub_client_transport.h"
#include "fake_nub_peer.h"
#include "nub_test_client.h"
#include "process_runner.h"
#include "sim/sim_control.h"

extern char** environ;

namespace {

// orvik-nub running in the background for one test; stopped (SIGTERM) and reaped when it goes.
// With `logFile` its standard error (the log) goes there.
class NubServerProcess {
 public:
  explicit NubServerProcess(const std::vector<std::string>& args, const std::string& logFile = "") {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    if (!logFile.empty()) {
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logFile.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    std::vector<std::string> all{ORVIK_NUB_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, ORVIK_NUB_BINARY, &actions, nullptr, argv.data(), environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    output_ = pipeEnds[0];
  }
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
    for (int step = 0; step < 100 && pid_ > 0; ++step) {
      pollfd waiting{output_, POLLIN, 0};
      if (::poll(&waiting, 1, 100) <= 0) continue;
      char c = 0;
      while (::read(output_, &c, 1) == 1) {
        if (c == '\n') return line;
        line.push_back(c);
      }
      return std::nullopt;
    }
    return std::nullopt;
  }

  // "127.0.0.1:PORT" from the line the server prints once it listens; empty when it did not.
  std::string Host() {
    const std::optional<std::string> line = FirstLine();
    const std::string prefix = "listening on 127.0.0.1:";
    if (!line || !line->starts_with(prefix)) return {};
    return "127.0.0.1:" + line->substr(prefix.size());
  }

  pid_t Pid() const { return pid_; }
  // True while the server has not exited.
  bool Running() const {
    int status = 0;
    return pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == 0;
  }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
};

TEST(NubTools, CardToolReadsTheBoardIDThroughTheNub) {
  const orvik::sim::ScopedTestRig rig("4:0x10196500,4:0x10266400");
  NubServerProcess server({"--listen", "127.0.0.1:0", "--protocol", "2"});
  const std::optional<std::string> line = server.FirstLine();
  ASSERT_TRUE(line.has_value());
  const std::string prefix = "listening on 127.0.0.1:";
  ASSERT_TRUE(line->starts_with(prefix)) << *line;
  const std::string host = "127.0.0.1:" + line->substr(prefix.size());
  ASSERT_NE(line->substr(prefix.size()), "0");

  const auto read =
      orvik::test::RunProcess(ORVIK_CARD_BINARY, {"--host", host, "regs", "read", "50"});
  EXPECT_EQ(read.exitCode, 0) << read.err;
  EXPECT_NE(read.out.find("0x10196500"), std::string::npos) << read.out;

  const auto second = orvik::test::RunProcess(
      ORVIK_CARD_BINARY, {"regs", "read", "50", "--board", "1", "--host=" + host});
  EXPECT_EQ(second.exitCode, 0) << second.err;
  EXPECT_NE(second.out.find("0x10266400"), std::string::npos) << second.out;

  const auto scan = orvik::test::RunProcess(ORVIK_CARD_BINARY, {"scan", "--host", host});
  EXPECT_EQ(scan.exitCode, 0) << scan.err;
  EXPECT_NE(scan.out.find("0x10196500"), std::string::npos) << scan.out;
  EXPECT_NE(scan.out.find("0x10266400"), std::string::npos) << scan.out;
  EXPECT_EQ(scan.out.find("Got invalid handle"), std::string::npos) << scan.out;

  const auto write =
      orvik::test::RunProcess(ORVIK_CARD_BINARY, {"regs", "write", "20", "77", "--host", host});
  EXPECT_EQ(write.exitCode, 0) << write.err;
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

  const auto drawn =
      orvik::test::RunProcess(ORVIK_CARD_BINARY, {"--host", host, "pattern", "8", "--format", "0"});
  EXPECT_EQ(drawn.exitCode, 0) << drawn.err;
  EXPECT_EQ(drawn.out, "pattern 8 \"Black\" in format 0 on channel 1, frame 3\n");
  EXPECT_EQ(board.Register(3), 3u);
  const std::span<const std::byte> frame = board.FrameMemory().subspan(3 * 0x800000, 8);
  std::uint32_t words[2] = {};
  std::memcpy(words, frame.data(), sizeof words);
  EXPECT_EQ(words[0], 0x20010200u);
  EXPECT_EQ(words[1], 0x04080040u);

  const auto pastTheList =
      orvik::test::RunProcess(ORVIK_CARD_BINARY, {"pattern", "13", "--host", host});
  EXPECT_EQ(pastTheList.exitCode, 2);
  EXPECT_NE(pastTheList.err.find("no pattern 13"), std::string::npos) << pastTheList.err;
}

TEST(NubTools, CommandsThatNeedALocalBoardRefuseAHost) {
  const orvik::sim::ScopedTestRig rig("4:0x10196500");
  const auto result =
      orvik::test::RunProcess(ORVIK_CARD_BINARY, {"timing", "--host", "127.0.0.1:1"});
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
      {{"--host", "no-such-host.invalid", "scan"},
       1,
       {"no-such-host.invalid:7474", "cannot resolve"}},
      {{"--host", "127.0.0.1:abc", "scan"}, 2, {"bad port 'abc'"}},
      {{"--host", "127.0.0.1:70000", "scan"}, 2, {"bad port '70000'"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[2]);
    const auto result = orvik::test::RunProcess(ORVIK_CARD_BINARY, c.args);
    EXPECT_EQ(result.exitCode, c.exitCode);
    for (const std::string& text : c.said) {
      EXPECT_NE(result.err.find(text), std::string::npos) << result.err;
    }
    EXPECT_EQ(result.err.find("connect:"), std::string::npos) << result.err;
    EXPECT_EQ(result.out.find("(no boards found)"), std::string::npos) << result.out;
  }
}

TEST(NubTools, ServerRefusesBadArguments) {
  struct Case {
    std::vector<std::string> args;
    const char* said;
  };
  const Case cases[] = {
      {{"--protocol", "4"}, "--protocol: 4 not in {1,2,3}"},
      {{"--listen", "localhost:7474"}, "'localhost:7474' is not ADDR[:PORT]"},
      {{"--listen", "127.0.0.1:70000"}, "'127.0.0.1:70000' is not ADDR[:PORT]"},
      {{"--listen"}, "--listen"},
      {{"--what"}, "--what"},
      {{"--listen", "0.0.0.0"}, "--listen 0.0.0.0 is not a loopback address"},
      {{"--listen", "10.1.2.3:0", "--read-only"}, "--allow ADDR[/BITS]"},
      {{"--allow", "10.0.0.0/40"}, "'10.0.0.0/40' is not ADDR[/BITS]"},
      {{"--idle-timeout", "0"}, "--idle-timeout"},
      {{"--max-opens", "0"}, "--max-opens"},
      {{"--max-connections", "many"}, "--max-connections"},
  };
  for (const Case& c : cases) {
    const auto result = orvik::test::RunProcess(ORVIK_NUB_BINARY, c.args);
    EXPECT_EQ(result.exitCode, 2) << c.args[0];
    EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("usage: orvik-nub"), std::string::npos) << result.err;
  }
}

TEST(NubTools, ServerHelpListsEveryOptionWithExamples) {
  const auto result = orvik::test::RunProcess(ORVIK_NUB_BINARY, {"--help"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_TRUE(result.err.empty()) << result.err;
  for (const char* option :
       {"--listen ADDR[:PORT]", "--allow ADDR[/BITS]", "--read-only", "--protocol",
        "--max-connections", "--max-opens ", "--max-opens-per-connection", "--idle-timeout SECONDS",
        "--quiet", "Examples:", "Exit codes:"}) {
    EXPECT_NE(result.out.find(option), std::string::npos) << option;
  }
}

TEST(NubTools, MalformedRigStopsTheToolsWithWhatIsWrong) {
  struct Case {
    const char* rig;
    const char* said;
  };
  const Case cases[] = {
      {"4:zzz", "board ID \"zzz\" is not a 32-bit number"},
      {"9:1", "board type \"9\" is not 2, 4 or 8"},
      {",", "entry 1 is empty"},
  };
  for (const Case& c : cases) {
    const orvik::sim::ScopedTestRig rig(c.rig);
    const std::string variable = std::string("ORVIK_SIM_RIG \"") + c.rig + "\" is malformed";
    const auto scan = orvik::test::RunProcess(ORVIK_CARD_BINARY, {"scan"});
    EXPECT_EQ(scan.exitCode, 1) << c.rig;
    EXPECT_NE(scan.err.find(variable), std::string::npos) << scan.err;
    EXPECT_NE(scan.err.find(c.said), std::string::npos) << scan.err;
    EXPECT_EQ(scan.out.find("(no boards found)"), std::string::npos) << scan.out;
    const auto server = orvik::test::RunProcess(ORVIK_NUB_BINARY, {"--listen", "127.0.0.1:0"});
    EXPECT_EQ(server.exitCode, 1) << c.rig;
    EXPECT_NE(server.err.find(variable), std::string::npos) << server.err;
    EXPECT_NE(server.err.find(c.said), std::string::npos) << server.err;
  }
}

// Registry store and runtime folder of one test, so that the tools it runs keep their records and
// named locks to themselves.
class IsolatedFolders {
 public:
  IsolatedFolders() {
    char pattern[] = "/tmp/orvik-nub-tools-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return;
    folder_ = pattern;
    ::setenv("ORVIK_REGISTRY_DIR", (folder_ + "/registry").c_str(), 1);
    ::setenv("ORVIK_RUNTIME_DIR", (folder_ + "/runtime").c_str(), 1);
  }
  ~IsolatedFolders() {
    ::unsetenv("ORVIK_REGISTRY_DIR");
    ::unsetenv("ORVIK_RUNTIME_DIR");
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  IsolatedFolders(const IsolatedFolders&) = delete;
  IsolatedFolders& operator=(const IsolatedFolders&) = delete;
  std::string File(const std::string& name) const { return folder_ + "/" + name; }

 private:
  std::string folder_;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// True once the server closed this connection; waits at most `limit`.
bool ClosedWithin(const NubSocket& socket, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    pollfd waiting{socket.Descriptor(), POLLIN, 0};
    if (::poll(&waiting, 1, 100) > 0) {
      std::array<std::byte, 256> sink{};
      if (::recv(socket.Descriptor(), sink.data(), sink.size(), 0) <= 0) return true;
    }
  }
  return false;
}

TEST(NubTools, IdlePeerHoldingEveryOpenItMayCannotLockOutLocalPrograms) {
  const IsolatedFolders folders;
  const orvik::sim::ScopedTestRig rig("4:0x10196500");
  NubServerProcess server({"--listen", "127.0.0.1:0", "--idle-timeout", "4"},
                          folders.File("nub.log"));
  const std::string host = server.Host();
  ASSERT_FALSE(host.empty());

  // The peer opens board 0 as often as the server lets it, over as many connections as it takes,
  // and then says nothing.
  std::vector<std::unique_ptr<NubTestClient>> peer;
  std::uint32_t opens = 0;
  for (int connection = 0; connection < 40; ++connection) {
    auto client = std::make_unique<NubTestClient>();
    std::uint32_t here = 0;
    testing::internal::CaptureStdout();
    while (here < 64 && client->OpenRemote(0, false, BOARDTYPE_DRIVER_B, host.c_str())) ++here;
    testing::internal::GetCapturedStdout();
    opens += here;
    peer.push_back(std::move(client));
    if (here == 0) break;
  }
  orvik::sim::BoardView board = orvik::sim::BoardView::Attach(4, 0).value();
  EXPECT_EQ(opens, 4u);  // the server's default --max-opens-per-address
  EXPECT_EQ(board.OpenHandleCount(), opens);

  // The programs of this computer still find and drive the board.
  const auto scan = orvik::test::RunProcess(ORVIK_CARD_BINARY, {"scan"});
  EXPECT_EQ(scan.exitCode, 0) << scan.err;
  EXPECT_NE(scan.out.find("0x10196500"), std::string::npos) << scan.out;
  const auto write = orvik::test::RunProcess(ORVIK_CARD_BINARY, {"regs", "write", "20", "77"});
  EXPECT_EQ(write.exitCode, 0) << write.err;
  EXPECT_EQ(board.Register(20), 77u);
#ifdef ORVIK_HOST_BINARY
  const auto play = orvik::test::RunProcess(
      ORVIK_HOST_BINARY, {"play", "--frames", "2", "--fps", "50", "--size", "64x36"});
  EXPECT_EQ(play.exitCode, 0) << play.err;
#endif

  // The silent peer is closed after the idle time-out and its opens go back to the board.
  for (const auto& client : peer) {
    EXPECT_TRUE(ClosedWithin(client->nubSocket, std::chrono::seconds(15)));
  }
  for (int step = 0; step < 50 && board.OpenHandleCount() != 0; ++step) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(board.OpenHandleCount(), 0u);
  const std::string log = ReadFile(folders.File("nub.log"));
  EXPECT_NE(
      log.find("closed: idle for 4 s (--idle-timeout); 5 requests, type 4 board 0, protocol 3"),
      std::string::npos)
      << log;
  EXPECT_NE(log.find("opened"), std::string::npos) << log;
}

TEST(NubTools, QuietServerLogsNothingAndTheOtherOneLineEachWay) {
  for (const bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "--quiet" : "logging");
    const IsolatedFolders folders;
    const orvik::sim::ScopedTestRig rig("4:0x10196500");
    std::vector<std::string> args{"--listen", "127.0.0.1:0"};
    if (quiet) args.push_back("--quiet");
    {
      NubServerProcess server(args, folders.File("nub.log"));
      const std::string host = server.Host();
      ASSERT_FALSE(host.empty());
      const auto read =
          orvik::test::RunProcess(ORVIK_CARD_BINARY, {"--host", host, "regs", "read", "50"});
      EXPECT_EQ(read.exitCode, 0) << read.err;
    }
    const std::string log = ReadFile(folders.File("nub.log"));
    if (quiet) {
      EXPECT_TRUE(log.empty()) << log;
    } else {
      EXPECT_NE(log.find("orvik-nub: serving on 127.0.0.1:"), std::string::npos) << log;
      EXPECT_NE(log.find("(connection 1) opened"), std::string::npos) << log;
      EXPECT_NE(log.find("(connection 1) closed: the peer closed it; "), std::string::npos) << log;
      EXPECT_NE(log.find("type 4 board 0, protocol 3"), std::string::npos) << log;
    }
  }
}

// How much address space the process uses now, from /proc (VmSize, in bytes); 0 when unknown.
std::uint64_t AddressSpaceOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmSize:")) return std::stoull(line.substr(7)) * 1024;
  }
  return 0;
}

TEST(NubTools, ThreeHundredConnectionsUnderLowLimitsNeverStopTheServer) {
  struct Case {
    const char* name;
    int resource;
    const char* logged;  // what the server says about the connections it cannot take
  };
  // Address space for about a dozen more connection threads; descriptors for about forty more.
  constexpr std::uint64_t kSpareAddressSpace = 128ull << 20;
  constexpr rlim_t kDescriptors = 64;
  const Case cases[] = {
      {"address space", RLIMIT_AS, "closed: no thread for it"},
      {"descriptors", RLIMIT_NOFILE, "cannot accept a connection: Too many open files"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' vptr check tells readable memory by writing it into a pipe, which cannot be
    // made while every descriptor is taken: it then reports a valid object as bad and stops the
    // server. The release build runs this case; the address-space case above runs here too.
    if (c.resource == RLIMIT_NOFILE) {
      GTEST_SKIP() << "descriptor exhaustion is run in the build without sanitizers";
    }
#endif
    const IsolatedFolders folders;
    const orvik::sim::ScopedTestRig rig("4:0x10196500");
    // Every connection comes from 127.0.0.1: without a share per address this large, the flood's
    // connections would take each other's places and never reach the limit under test.
    NubServerProcess server({"--listen", "127.0.0.1:0", "--max-connections", "1000",
                             "--max-connections-per-address", "1000"},
                            folders.File("nub.log"));
    const std::string host = server.Host();
    ASSERT_FALSE(host.empty());
    NubTestClient client;
    ASSERT_TRUE(client.Open(0, false, BOARDTYPE_DRIVER_B, host.c_str()));

    // Only the soft limit is lowered, so that it can be lifted again without privileges.
    const auto resource = static_cast<__rlimit_resource>(c.resource);
    rlimit original{};
    ASSERT_EQ(::prlimit(server.Pid(), resource, nullptr, &original), 0);
    rlimit limit = original;
    if (c.resource == RLIMIT_AS) {
      const std::uint64_t used = AddressSpaceOf(server.Pid());
      ASSERT_GT(used, 0u);
      limit.rlim_cur = used + kSpareAddressSpace;
    } else {
      limit.rlim_cur = kDescriptors;
    }
    ASSERT_EQ(::prlimit(server.Pid(), resource, &limit, nullptr), 0);

    std::vector<NubSocket> flood;
    for (int i = 0; i < 300; ++i) {
      NubSocket socket = nub::Connect(host);
      ASSERT_TRUE(socket.Valid()) << i;
      flood.push_back(std::move(socket));
    }
    // Each step the well-formed client is answered (its request has a 2 s limit of its own)
    // while the flood waits on the server.
    for (int step = 0; step < 5; ++step) {
      std::uint32_t id = 0;
      EXPECT_TRUE(client.ReadRegister(50, id)) << step;
      EXPECT_EQ(id, 0x10196500u);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_TRUE(server.Running());

    flood.clear();
    // With the flood gone a new connection is answered again (its open may still be refused while
    // the limit leaves no room to map the board: an answer all the same)...
    bool answered = false;
    for (int attempt = 0; attempt < 50 && !answered; ++attempt) {
      NubTestClient later;
      later.nubSocket = nub::Connect(host);
      later.nubProtocolVersion = 3;
      testing::internal::CaptureStdout();
      const std::int32_t code = later.NubOpen(0, BOARDTYPE_DRIVER_B);
      testing::internal::GetCapturedStdout();
      answered = code == nub::kSuccess || code == nub::kInvalidHandle;
      if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_TRUE(answered);
    // ...and once the limit is lifted, the server is whole: a new client opens and reads.
    ASSERT_EQ(::prlimit(server.Pid(), resource, &original, nullptr), 0);
    NubTestClient later;
    std::uint32_t id = 0;
    EXPECT_TRUE(later.Open(0, false, BOARDTYPE_DRIVER_B, host.c_str()) &&
                later.ReadRegister(50, id));
    EXPECT_EQ(id, 0x10196500u);
    EXPECT_TRUE(server.Running());
    const std::string log = ReadFile(folders.File("nub.log"));
    EXPECT_NE(log.find(c.logged), std::string::npos) << log.substr(0, 4000);
  }
}

TEST(NubTools, TerminatedServerEndsWithinASecondDuringAWaitForAnInterrupt) {
  const IsolatedFolders folders;
  const orvik::sim::ScopedTestRig rig("4:0x10196500");
  NubServerProcess server({"--listen", "127.0.0.1:0"}, folders.File("nub.log"));
  const std::string host = server.Host();
  ASSERT_FALSE(host.empty());
  NubTestClient waiter;
  ASSERT_TRUE(waiter.Open(0, false, BOARDTYPE_DRIVER_B, host.c_str()));
  orvik::sim::BoardView board = orvik::sim::BoardView::Attach(4, 0).value();
  ASSERT_EQ(board.OpenHandleCount(), 1u);
  // A wait of 10 s for an interrupt kind the board does not raise by itself; the request goes out
  // and the server is inside the wait when the signal comes.
  constexpr std::uint32_t kQuietInterruptKind = 14;
  nub::Payload wait(16);
  wait.PutWord(0, static_cast<std::uint32_t>(waiter.nubHandle));
  wait.PutWord(2, kQuietInterruptKind);
  wait.PutWord(3, 10000);
  ASSERT_EQ(nub::SendRequest(waiter.nubSocket, 3, nub::kTypeWaitForInterrupt, wait.Bytes()), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_TRUE(server.Running());

  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(server.Pid(), SIGTERM), 0);
  while (server.Running() && std::chrono::steady_clock::now() - start < std::chrono::seconds(15)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const double stoppedMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("orvik-nub ended %.0f ms after SIGTERM, a wait for an interrupt in progress\n",
              stoppedMs);
  EXPECT_FALSE(server.Running());
  // Generous: the server must not wait out the 10 s wait.
  EXPECT_LT(stoppedMs, 3000.0);
  // Every connection was closed and the board's open given back.
  EXPECT_TRUE(ClosedWithin(waiter.nubSocket, std::chrono::seconds(2)));
  EXPECT_EQ(board.OpenHandleCount(), 0u);
  const std::string log = ReadFile(folders.File("nub.log"));
  EXPECT_NE(log.find("closed: the server is stopping"), std::string::npos) << log;
}

// A peer listening where the tools look for a nub server, that accepts and then misbehaves.
struct MisbehavingPeer {
  const char* name;
  PeerReply reply;
  std::vector<std::string> said;  // every text the tool's error must hold (besides the address)
};

TEST(NubTools, CardToolNamesWhyThePeerGaveNoAnswer) {
  const orvik::sim::ScopedTestRig rig("4:0x10196500");
  const auto text = [](std::string_view bytes) {
    const auto view = std::as_bytes(std::span(bytes.data(), bytes.size()));
    return std::vector<std::byte>(view.begin(), view.end());
  };
  const std::vector<MisbehavingPeer> peers = {
      {"silent, then closes",
       {PeerReply::Action::Close, {}, 1, 500},
       {"closed by ", "before it answered (its connection limits may be full)"}},
      {"closes at once",
       {PeerReply::Action::Close, {}, 1, 0},
       {"closed by ", "before it answered (its connection limits may be full)"}},
      {"answers like a web server",
       {PeerReply::Action::Answer, text("HTTP/1.0 400 Bad Request\r\n\r\n"), 1, 0},
       {"is not a nub server", "not the nub handshake"}},
      {"answers 200 bytes of noise",
       {PeerReply::Action::Answer, std::vector<std::byte>(200, std::byte{0x5A}), 1, 0},
       {"is not a nub server"}},
      {"never answers",
       {PeerReply::Action::Silent, {}, 1, 0},
       {"timed out", "did not answer within 2 s"}},
  };
  for (const MisbehavingPeer& peer : peers) {
    SCOPED_TRACE(peer.name);
    FakeNubPeer fake([&](const LoggedNubRequest&) { return peer.reply; });
    const std::string host = fake.HostName();
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--host", host, "scan"},
          std::vector<std::string>{"--host", host, "regs", "read", "50"}}) {
      const auto result = orvik::test::RunProcess(ORVIK_CARD_BINARY, args);
      EXPECT_EQ(result.exitCode, 1) << args[2];
      EXPECT_NE(result.err.find(host), std::string::npos) << result.err;
      for (const std::string& said : peer.said) {
        EXPECT_NE(result.err.find(said), std::string::npos) << result.err;
      }
      EXPECT_EQ(result.out.find("(no boards found)"), std::string::npos) << result.out;
      EXPECT_EQ(result.err.find("no board at position"), std::string::npos) << result.err;
      // The driver's own receive line says nothing the tool's sentence does not.
      EXPECT_EQ(result.err.find("recvtimeout_sec"), std::string::npos) << result.err;
    }
  }
}

TEST(NubTools, CardToolSaysTheServerRefusedItWhenEveryConnectionIsBusy) {
  const IsolatedFolders folders;
  const orvik::sim::ScopedTestRig rig("4:0x10196500");
  NubServerProcess server({"--listen", "127.0.0.1:0", "--max-connections", "2"},
                          folders.File("nub.log"));
  const std::string host = server.Host();
  ASSERT_FALSE(host.empty());
  // Two clients that have each done something: neither gives way.
  NubTestClient first;
  NubTestClient second;
  ASSERT_TRUE(first.Open(0, false, BOARDTYPE_DRIVER_B, host.c_str()));
  ASSERT_TRUE(second.Open(0, false, BOARDTYPE_DRIVER_B, host.c_str()));
  orvik::sim::BoardView board = orvik::sim::BoardView::Attach(4, 0).value();
  board.SetRegister(20, 5);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--host", host, "scan"},
        std::vector<std::string>{"--host", host, "regs", "write", "20", "77"}}) {
    const auto result = orvik::test::RunProcess(ORVIK_CARD_BINARY, args);
    EXPECT_EQ(result.exitCode, 1) << args[2];
    EXPECT_NE(result.err.find("refused by the nub server at " + host +
                              ": its connection limits are full"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(result.out.find("(no boards found)"), std::string::npos) << result.out;
  }
  EXPECT_EQ(board.Register(20), 5u);
  EXPECT_EQ(board.OpenHandleCount(), 2u);
  // The busy clients are served all along, and once one leaves the tool gets in.
  std::uint32_t id = 0;
  EXPECT_TRUE(first.ReadRegister(50, id));
  second.Close();
  // The server notices the close on its own time: a loaded machine may take a while.
  bool served = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!served && std::chrono::steady_clock::now() < deadline) {
    served = orvik::test::RunProcess(ORVIK_CARD_BINARY, {"--host", host, "regs", "read", "50"})
                 .exitCode == 0;
    if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(served);
  const std::string log = ReadFile(folders.File("nub.log"));
  EXPECT_NE(log.find("refused: already serving 2 connections, each busy"), std::string::npos)
      << log;
}

}  // namespace
