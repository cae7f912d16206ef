// The nub client against the orvik-nub server over loopback, for every protocol version: each
// request reaches the simulated board (checked through the board's own state) and its answer
// comes back; the server drops connections that send anything malformed and only those.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "driver/board_types.h"
#include "driver/byte_order.h"
#include "driver/nub_client_transport.h"
#include "driver/nub_protocol.h"
#include "nub_server.h"
#include "nub_test_client.h"
#include "sim/flash_image.h"
#include "sim/sim_control.h"
#include "testpattern/vexo_test_pattern.h"

namespace {

// Runs a real NubServer on loopback against a simulated two-board rig and drives it with nub test
// clients, raw sockets and hand-built messages. NubServerRig owns the rig, starts the server with
// a chosen configuration, runs it on a background thread and collects its log lines under a mutex;
// tests check results through BoardView and the simulator's request log rather than through the
// client alone. NubServerEveryVersion repeats the request tests for protocol versions 1 to 3. The
// remaining tests cover malformed input, open quotas, time-outs, allow lists, read-only mode and a
// flood of silent, trickling and hoarding peers.
constexpr std::uint32_t kBoardID = 0x10196500;

// The request records the substitute driver received, by request Id (offset 16).
std::size_t CountRequests(std::uint32_t id) {
  // Records shorter than 24 bytes are skipped, so the 4-byte load at offset 16 always stays inside
  // the record.
  std::size_t count = 0;
  for (const std::vector<std::byte>& request : orvik::sim::RequestLog()) {
    if (request.size() >= 24 && driver_bytes::LoadLittleEndian<std::uint32_t>(request, 16) == id)
      ++count;
  }
  return count;
}

// Test fixture that owns the simulated rig, one server and the thread running it. TearDown stops
// and joins only when a server was started, so tests that never call StartServer tear down
// cleanly.
class NubServerRig : public ::testing::Test {
 protected:
  // Only the protocol version differs from the default options; address, port and log are filled
  // in by the other overload.
  void StartServer(std::uint32_t version) {
    orvik::nubserver::ServerOptions options;
    options.protocolVersion = version;
    StartServer(options);
  }
  // Always on loopback and a port the server picks; the log lines are kept.
  void StartServer(orvik::nubserver::ServerOptions options) {
    std::string error;
    // Whatever the caller put in address, port and log is overwritten, so every server in these
    // tests listens on loopback at a port the system picks.
    options.address = "127.0.0.1";
    options.port = 0;
    // The log callback runs on the server's thread while tests read log_ from the test thread,
    // hence the lock on both sides.
    options.log = [this](const std::string& line) {
      const std::lock_guard lock(logMutex_);
      log_.push_back(line);
    };
    // On failure Listen returns null and fills `error`; the ASSERT then leaves only this helper,
    // with server_ null, so TearDown skips the join.
    server_ = orvik::nubserver::NubServer::Listen(options, error);
    ASSERT_TRUE(server_) << error;
    // Port 0 was requested, so the real port is read back from the listening server to build the
    // address clients connect to.
    host_ = "127.0.0.1:" + std::to_string(server_->Port());
    thread_ = std::thread([this] { server_->Run(); });
  }
  void TearDown() override {
    if (server_) {
      // The stop request has to come before the join; Run would otherwise never return and the
      // join would block forever.
      server_->RequestStop();
      thread_.join();
    }
  }
  // Each call attaches a fresh view of board type 4, index 0, the first board in the rig
  // specification.
  orvik::sim::BoardView Board() const { return orvik::sim::BoardView::Attach(4, 0).value(); }

  // The log lines that contain `text`, once there are any (a connection's closing line follows
  // the close by a moment); waits at most 5 s.
  std::vector<std::string> AwaitLogLinesWith(std::string_view text) {
    // 50 steps of 100 ms give the 5 s bound; an empty result means no matching line appeared in
    // that time.
    for (int step = 0; step < 50; ++step) {
      std::vector<std::string> lines = LogLinesWith(text);
      if (!lines.empty()) return lines;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
  }
  // The log lines so far that contain `text`.
  std::vector<std::string> LogLinesWith(std::string_view text) {
    const std::lock_guard lock(logMutex_);
    std::vector<std::string> lines;
    for (const std::string& line : log_) {
      if (line.find(text) != std::string::npos) lines.push_back(line);
    }
    return lines;
  }

  // Two simulated boards of type 4, indices 0 and 1, with their IDs. rig_ is declared first, so it
  // is built before the server and destroyed after it.
  orvik::sim::ScopedTestRig rig_{"4:0x10196500,4:0x10266400"};
  std::mutex logMutex_;
  // Guarded by logMutex_; appended by the server thread through the log callback.
  std::vector<std::string> log_;
  std::unique_ptr<orvik::nubserver::NubServer> server_;
  std::thread thread_;
  std::string host_;
};

class NubServerEveryVersion : public NubServerRig,
                              public ::testing::WithParamInterface<std::uint32_t> {
 protected:
  void SetUp() override {
    StartServer(GetParam());
    // Opens board 0 over a new connection; the check after it proves the client took up exactly
    // the version this server was started with.
    ASSERT_TRUE(client_.Open(0, false, BOARDTYPE_DRIVER_B, host_.c_str()));
    ASSERT_EQ(client_.GetNubProtocolVersion(), GetParam());
  }
  // The client closes its connection before the server is stopped and its thread joined.
  void TearDown() override {
    client_.Close();
    NubServerRig::TearDown();
  }
  NubTestClient client_;
};

TEST_P(NubServerEveryVersion, RegistersAreReadAndWrittenOnTheServersBoard) {
  std::uint32_t id = 0;
  // Register 50 holds the board ID, so the value is known without any setup.
  EXPECT_TRUE(client_.ReadRegister(50, id));
  EXPECT_EQ(id, kBoardID);

  // Value 0xAB shifted by 8 under mask 0xFF00 lands in bits 8 to 15, so the board's register 20
  // reads 0xAB00 in that field.
  EXPECT_TRUE(client_.WriteRegister(20, 0xAB, 0xFF00, 8));
  EXPECT_EQ(Board().Register(20) & 0xFF00u, 0xAB00u);
  Board().SetRegister(21, 0x12345678);
  std::uint32_t masked = 0;
  // Mask then shift: 0x12345678 & 0x0000FF00 = 0x5600, shifted right by 8 gives 0x56.
  EXPECT_TRUE(client_.ReadRegister(21, masked, 0x0000FF00, 8));
  EXPECT_EQ(masked, 0x56u);
}

TEST_P(NubServerEveryVersion, FailedReadOnTheServerIsARemoteFailure) {
  // Reads of register 30 fail on the board; the result must be -24 and `value` must keep its
  // 0xDEADBEEF sentinel, showing nothing was written back on failure.
  Board().FailRegister(30);
  std::uint32_t value = 0xDEADBEEF;
  EXPECT_EQ(client_.NubReadRegister(30, value, 0xFFFFFFFF, 0), -24);
  EXPECT_EQ(value, 0xDEADBEEFu);
  // Cleared again so the rest of the run sees a board whose reads succeed.
  Board().FailRegister(std::nullopt);
}

TEST_P(NubServerEveryVersion, ReadManyReadsEveryRegisterAndNamesTheOneThatFailed) {
  Board().SetRegister(40, 400);
  Board().SetRegister(41, 410);
  // Records are answered in the order sent: board ID first, then the 400 and 410 set on registers
  // 40 and 41.
  std::array<RegisterReadRecord, 3> records{};
  records[0].registerNumber = 50;
  records[1].registerNumber = 40;
  records[2].registerNumber = 41;
  std::uint32_t failing = 0;
  EXPECT_TRUE(client_.ReadRegisterMulti(records, failing));
  EXPECT_EQ(records[0].value, kBoardID);
  EXPECT_EQ(records[1].value, 400u);
  EXPECT_EQ(records[2].value, 410u);

  Board().FailRegister(41);
  // Captures the client's failure message so it stays out of the test output; the captured text is
  // discarded.
  testing::internal::CaptureStdout();
  EXPECT_EQ(client_.NubReadRegisterMulti(records, failing), -20);
  testing::internal::GetCapturedStdout();
  // The failing-register output names 41, the register made to fail, although 50 and 40 came
  // before it.
  EXPECT_EQ(failing, 41u);
  Board().FailRegister(std::nullopt);
}

TEST_P(NubServerEveryVersion, WaitForInterruptSeesTheBoardsVerticalInterrupt) {
  // Interrupt kind 0 with a 1000 ms time-out; the board's own counter shows the interrupt really
  // happened there.
  EXPECT_TRUE(client_.WaitForInterrupt(0, 1000));
  EXPECT_GT(Board().VerticalInterruptCount(), 0u);
}

TEST_P(NubServerEveryVersion, BitFileInformationComesFromTheBoard) {
  BitFileInfo info;
  EXPECT_TRUE(client_.DriverGetBitFileInformation(info, 0));
  EXPECT_EQ(info.loadedBitfile, Board().LoadedBitfile());
  // The design name field holds 16 characters, so only the first 16 of the simulator's name are
  // compared.
  EXPECT_EQ(FieldText(info.designName),
            orvik::sim::DescribeBitFile(kBoardID).designName.substr(0, 16));
}

TEST_P(NubServerEveryVersion, BuildInformationIsRefusedOrNotSent) {
  DriverBuildInfo info;
  // The local driver has no build information: a version-3 server says so, a version-2 (or 1)
  // client has no message to ask with.
  const std::int32_t expected = GetParam() == 3 ? -25 : -2;
  EXPECT_EQ(client_.NubGetBuildInformation(info), expected);
  std::uint32_t id = 0;  // the connection is still in step
  EXPECT_TRUE(client_.ReadRegister(50, id));
}

TEST_P(NubServerEveryVersion, AutocirculateControlReachesTheDriver) {
  // Emptied first, so the log holds only the requests this test causes.
  orvik::sim::ClearRequestLog();
  AutoCirculateCommand command;
  command.command = 3;
  command.field2 = 1;
  command.options[0] = 1;
  EXPECT_TRUE(client_.AutoCirculate(command));
  const std::vector<std::vector<std::byte>> log = orvik::sim::RequestLog();
  // One command must give exactly one driver request, with command at offset 24, field2 at offset
  // 28 and the first option byte at offset 44.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(driver_bytes::LoadLittleEndian<std::uint32_t>(log[0], 24), 3u);
  EXPECT_EQ(driver_bytes::LoadLittleEndian<std::uint32_t>(log[0], 28), 1u);
  EXPECT_EQ(std::to_integer<int>(log[0][44]), 1);

  std::array<std::byte, kAutoCirculateStatusAnswerBytes> status{};
  // Filled with 0x5A so that zeros found afterwards can only come from the answer copied back over
  // the connection.
  status.fill(std::byte{0x5A});
  AutoCirculateCommand get;
  get.command = 4;
  get.field2 = 1;
  get.blocks[0] = status;
  EXPECT_TRUE(client_.AutoCirculate(get));
  // The simulated driver answers an empty status record.
  for (std::size_t i = 0; i < 70; ++i) EXPECT_EQ(status[i], std::byte{0}) << i;
  // Of the records logged since the clear, exactly one carries request Id 7.
  EXPECT_EQ(CountRequests(7), 1u);
}

// A test-pattern generator whose board is in another computer; its DisplayError texts are kept.
class RemotePattern : public CVexoTestPattern {
 public:
  using CVexoDriverInterface::NubDownloadTestPattern;
  // Returning true after recording the text; tests compare `messages` to see how many times and
  // with what text an error was reported.
  bool DisplayError(std::string_view text) override {
    messages.emplace_back(text);
    return true;
  }
  std::vector<std::string> messages;
};

// Channel frame registers (host-access, output) and control register of channels 1 and 2.
struct PatternChannelRegisters {
  std::uint32_t channel, control, hostAccessFrame, outputFrame;
};
// Channel 1 uses control register 1, host-access frame register 2 and output frame register 3;
// channel 2 uses 5, 6 and 7.
constexpr PatternChannelRegisters kPatternChannels[] = {{1, 1, 2, 3}, {2, 5, 6, 7}};
// Standard 0 (1080 lines), frame geometry 0: frames sit in 8 MB slots, 1280 words a line.
constexpr std::uint32_t kRaster1080 = 5;
// 0x800000 bytes is the 8 MB frame slot, so frame n starts at byte n * 0x800000 of frame memory.
constexpr std::size_t kFrameSlotBytes = 0x800000;
constexpr std::uint32_t kHostFrame = 3;
constexpr std::uint32_t kShownFrame = 5;

// One download case: pattern, format, channel, mask and DMA setting to send, then the word index
// in the drawn frame, the bits of it to compare, and their expected value.
struct RemotePatternCase {
  const char* name;
  std::uint32_t pattern, format, channel, mask;
  bool dma;
  std::size_t word;  // in the drawn frame
  std::uint32_t fieldMask, expected;
};

// Word 16 * 4 + 3 is word 67 of the frame; "flat field without luma" reads the same word with mask
// 6 instead of 7 and expects 64 instead of 502.
const RemotePatternCase kRemotePatternCases[] = {
    {"black in format 0", 8, 0, 1, 7, true, 0, 0xFFFFFFFF, 0x20010200},
    {"black in format 0, second word", 8, 0, 1, 7, true, 1, 0xFFFFFFFF, 0x04080040},
    {"black in format 2 is all zero", 8, 2, 1, 7, true, 0, 0xFFFFFFFF, 0},
    {"flat field grey, pixel 100", 6, 0, 1, 7, true, 16 * 4 + 3, 0x3FF, 502},
    {"flat field without luma", 6, 0, 1, 6, true, 16 * 4 + 3, 0x3FF, 64},
    {"channel 2", 8, 0, 2, 7, true, 0, 0xFFFFFFFF, 0x20010200},
    {"without DMA", 8, 0, 1, 7, false, 1, 0xFFFFFFFF, 0x04080040},
};

TEST_P(NubServerEveryVersion, TestPatternIsDrawnOnTheServersBoard) {
  for (const RemotePatternCase& c : kRemotePatternCases) {
    SCOPED_TRACE(c.name);
    // Channel 1 picks the first register set; any other channel picks the second.
    const PatternChannelRegisters& regs = kPatternChannels[c.channel == 1 ? 0 : 1];
    orvik::sim::BoardView board = Board();
    board.SetRegister(0, kRaster1080);
    board.SetRegister(regs.hostAccessFrame, kHostFrame);
    board.SetRegister(regs.outputFrame, kShownFrame);
    const auto memory = board.MutableFrameMemory();
    // The first 4096 bytes of the host frame are set to 0xFF, so an expected value, including the
    // all-zero one, can only match if the pattern was really drawn there.
    std::fill_n(memory.begin() + kHostFrame * kFrameSlotBytes, 4096, std::byte{0xFF});

    RemotePattern generator;
    ASSERT_TRUE(generator.Open(0, false, BOARDTYPE_DRIVER_B, host_.c_str()));
    generator.SetPatternChannel(c.channel);
    generator.SetPatternFormat(c.format);
    generator.SetPatternMask(c.mask);
    generator.UseDma = c.dma;
    EXPECT_TRUE(generator.DownloadTestPattern(c.pattern));
    EXPECT_TRUE(generator.messages.empty());

    // After drawing, the output and host-access frames are swapped: the drawn frame 3 is shown,
    // and the previously shown frame 5 becomes the one the host writes to.
    EXPECT_EQ(board.Register(regs.outputFrame), kHostFrame);
    EXPECT_EQ(board.Register(regs.hostAccessFrame), kShownFrame);
    // Bits 1 to 4 of the channel's control register hold the pattern format that was sent.
    EXPECT_EQ(board.Register(regs.control) >> 1 & 0xF, c.format);
    std::uint32_t word = 0;
    // memcpy reads the 4-byte word at byte offset word * 4 of the host frame without depending on
    // the alignment of the memory view.
    std::memcpy(&word, board.FrameMemory().data() + kHostFrame * kFrameSlotBytes + c.word * 4, 4);
    EXPECT_EQ(word & c.fieldMask, c.expected);
  }
}

TEST_P(NubServerEveryVersion, TestPatternTheServerCannotDrawIsARemoteFailure) {
  struct Failure {
    const char* name;
    std::uint32_t format;
    bool failDma;
  };
  // Two ways the server cannot draw: format 3, and a board whose DMA fails.
  for (const Failure failure : {Failure{"format 3", 3, false}, Failure{"DMA fails", 0, true}}) {
    SCOPED_TRACE(failure.name);
    Board().FailDma(failure.failDma);
    RemotePattern generator;
    ASSERT_TRUE(generator.Open(0, false, BOARDTYPE_DRIVER_B, host_.c_str()));
    generator.SetPatternFormat(failure.format);
    testing::internal::CaptureStdout();
    // The direct call and the full download both fail remotely, so the client prints its message
    // twice, while DisplayError is reached only once, from DownloadTestPattern.
    EXPECT_EQ(generator.NubDownloadTestPattern(1, failure.format, 7, true, 8), -19);
    EXPECT_FALSE(generator.DownloadTestPattern(8));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Download test pattern failed on remote side.\n"
              "Download test pattern failed on remote side.\n");
    EXPECT_EQ(generator.messages, std::vector<std::string>{"VexoDownloadTestPatternRemote failed"});
    Board().FailDma(false);
  }
}

TEST_P(NubServerEveryVersion, TestPatternPastTheCatalogueIsNotSent) {
  Board().SetRegister(0, kRaster1080);
  Board().SetRegister(2, kHostFrame);
  Board().SetRegister(3, kShownFrame);
  RemotePattern generator;
  ASSERT_TRUE(generator.Open(0, false, BOARDTYPE_DRIVER_B, host_.c_str()));
  // Pattern 13 is refused before anything is sent; pattern 8 afterwards still works and shows the
  // host frame, so register 3 becomes 3.
  EXPECT_FALSE(generator.DownloadTestPattern(13));
  // The connection is still there: the server never saw a pattern it would refuse.
  EXPECT_TRUE(generator.DownloadTestPattern(8));
  EXPECT_EQ(Board().Register(3), kHostFrame);
}

// Each TEST_P above runs once for each protocol version 1, 2 and 3.
INSTANTIATE_TEST_SUITE_P(ProtocolVersions, NubServerEveryVersion, ::testing::Values(1u, 2u, 3u));

TEST_F(NubServerRig, BoardThatDoesNotExistIsRefused) {
  StartServer(3);
  NubTestClient client;
  testing::internal::CaptureStdout();
  // The rig has no board 9, so the server answers the open with an invalid handle.
  EXPECT_FALSE(client.Open(9, false, BOARDTYPE_DRIVER_B, host_.c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Got invalid handle on open response.\n");
}

TEST_F(NubServerRig, TwoOpensShareOneConnectionAndGetTheirOwnHandles) {
  StartServer(3);
  NubTestClient client;
  // Opening twice on one client keeps its socket; the second open, for board 1, gets its own
  // handle, and the following read reaches board 1 (ID 0x10266400).
  ASSERT_TRUE(client.OpenRemote(0, false, BOARDTYPE_DRIVER_B, host_.c_str()));
  const int descriptor = client.nubSocket.Descriptor();
  const std::int32_t first = client.nubHandle;
  ASSERT_TRUE(client.OpenRemote(1, false, BOARDTYPE_DRIVER_B, host_.c_str()));
  EXPECT_EQ(client.nubSocket.Descriptor(), descriptor);
  EXPECT_NE(client.nubHandle, first);
  std::uint32_t id = 0;
  EXPECT_TRUE(client.ReadRegister(50, id));
  EXPECT_EQ(id, 0x10266400u);
}

TEST_F(NubServerRig, HandleOfAnotherConnectionIsAnsweredAsInvalid) {
  StartServer(3);
  NubTestClient owner;
  ASSERT_TRUE(owner.Open(0, false, BOARDTYPE_DRIVER_B, host_.c_str()));
  std::uint32_t value = 0;
  NubTestClient stranger;
  // The stranger connects without opening anything and borrows the owner's handle; the server
  // answers -7 because the handle belongs to another connection.
  stranger.nubSocket = nub::Connect(host_);
  ASSERT_TRUE(stranger.nubSocket.Valid());
  stranger.nubHandle = owner.nubHandle;
  stranger.nubProtocolVersion = 3;
  testing::internal::CaptureStdout();
  EXPECT_EQ(stranger.NubReadRegister(50, value, 0xFFFFFFFF, 0), -7);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Got invalid nub handle back from register read.\n");
}

TEST_F(NubServerRig, TestPatternForAHandleOfAnotherConnectionIsAnsweredAsInvalid) {
  StartServer(3);
  NubTestClient owner;
  ASSERT_TRUE(owner.Open(0, false, BOARDTYPE_DRIVER_B, host_.c_str()));
  NubTestClient stranger;
  stranger.nubSocket = nub::Connect(host_);
  ASSERT_TRUE(stranger.nubSocket.Valid());
  stranger.nubHandle = owner.nubHandle;
  stranger.nubProtocolVersion = 3;
  testing::internal::CaptureStdout();
  EXPECT_EQ(stranger.NubDownloadTestPattern(1, 0, 7, true, 8), -7);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Got invalid nub handle back from download test pattern.\n");
}

// True when the server closed this connection within a few seconds (a close with the rest of the
// request still unread arrives as a reset).
bool ClosedByServer(const NubSocket& socket) {
  // Up to 50 polls of 100 ms, about 5 s. When readable, recv returning 0 (orderly close) or -1
  // (such as a reset) counts as closed; data received counts as not closed.
  for (int step = 0; step < 50; ++step) {
    pollfd waiting{socket.Descriptor(), POLLIN, 0};
    if (::poll(&waiting, 1, 100) > 0) {
      std::array<std::byte, 256> sink{};
      return ::recv(socket.Descriptor(), sink.data(), sink.size(), 0) <= 0;
    }
  }
  return false;
}

struct BadRequest {
  const char* name;
  std::vector<std::byte> bytes;
};

// Each entry starts from a valid version-3 read-register message with a 24-byte payload, or a
// message built for the case, and breaks exactly one thing. Bytes 8 to 11 hold the body length
// most significant byte first, so 00 00 20 01 is 0x2001 = 8193, and removing 4 payload bytes
// lowers byte 11 by 4.
std::vector<BadRequest> BadRequests() {
  const auto read = [] {
    nub::Payload payload(24);
    return nub::BuildMessage(3, nub::kTypeReadRegister, payload.Bytes()).value();
  };
  std::vector<BadRequest> bad;
  std::vector<std::byte> oversized = read();  // body length 8193
  oversized[8] = std::byte{0};
  oversized[9] = std::byte{0};
  oversized[10] = std::byte{0x20};
  oversized[11] = std::byte{0x01};
  bad.push_back({"body over 8192 bytes", oversized});
  std::vector<std::byte> reserved = read();
  // Byte 20 is one of the header bytes the name marks as reserved.
  reserved[20] = std::byte{1};
  bad.push_back({"reserved header bytes set", reserved});
  std::vector<std::byte> wrongTag = read();
  // Byte 64 is the first byte after the header, the start of the message's tag.
  wrongTag[64] = std::byte{'X'};
  bad.push_back({"unknown tag", wrongTag});
  std::vector<std::byte> wrongType = read();
  // The header's byte 7 becomes 6 while the body still carries the read-register tag.
  wrongType[7] = std::byte{6};
  bad.push_back({"tag of another type", wrongType});
  std::vector<std::byte> shortPayload = read();
  shortPayload.resize(shortPayload.size() - 4);
  shortPayload[11] = static_cast<std::byte>(std::to_integer<int>(shortPayload[11]) - 4);
  bad.push_back({"payload too short", shortPayload});
  nub::Payload many(32);
  // A 32-byte payload can hold only one entry, so a count of 5000 does not match what was sent.
  many.PutWord(1, 5000);  // says 5000 entries, carries one
  bad.push_back({"read-many count that lies",
                 nub::BuildMessage(3, nub::kTypeReadRegisterMulti, many.Bytes()).value()});
  // Type 5 is sent as a request although it is an answer type.
  bad.push_back({"answer type", nub::BuildMessage(3, 5, nub::Payload(24).Bytes()).value()});
  // Builds a 28-byte download payload whose word 2 is 1 and word 6 is 8, as in the valid download
  // of channel 1, pattern 8 elsewhere in this file, then overwrites one word with a value out of
  // range.
  const auto pattern = [](std::size_t word, std::uint32_t value) {
    nub::Payload payload(28);
    payload.PutWord(2, 1);
    payload.PutWord(6, 8);
    payload.PutWord(word, value);
    return nub::BuildMessage(3, nub::kTypeDownloadTestPattern, payload.Bytes()).value();
  };
  bad.push_back({"test pattern on channel 3", pattern(2, 3)});
  bad.push_back({"test pattern 13", pattern(6, 13)});
  bad.push_back({"test-pattern mask wider than 16 bits", pattern(4, 0x10000)});
  bad.push_back({"test-pattern DMA setting wider than 8 bits", pattern(5, 0x100)});
  // A download payload must be exactly 28 bytes; both 24 and 32 are rejected.
  bad.push_back(
      {"test pattern with 24 bytes",
       nub::BuildMessage(3, nub::kTypeDownloadTestPattern, nub::Payload(24).Bytes()).value()});
  bad.push_back(
      {"test pattern with 32 bytes",
       nub::BuildMessage(3, nub::kTypeDownloadTestPattern, nub::Payload(32).Bytes()).value()});
  std::vector<std::byte> noNul = read();
  // Only 6 body bytes are kept and the length is set to match, so the tag is cut before any NUL
  // terminator.
  noNul.resize(64 + 6);
  noNul[11] = std::byte{6};
  bad.push_back({"tag without NUL", noNul});
  return bad;
}

// The bystander opens first on its own connection; every offender then opens on a fresh
// connection, sends raw bytes and must be closed, while the bystander is still answered after each
// one.
TEST_F(NubServerRig, MalformedRequestClosesOnlyItsConnection) {
  StartServer(3);
  NubTestClient bystander;
  ASSERT_TRUE(bystander.Open(0, false, BOARDTYPE_DRIVER_B, host_.c_str()));
  for (const BadRequest& request : BadRequests()) {
    SCOPED_TRACE(request.name);
    NubTestClient offender;
    ASSERT_TRUE(offender.OpenRemote(0, false, BOARDTYPE_DRIVER_B, host_.c_str()));
    // SendAll returns 0 once every byte has been sent.
    ASSERT_EQ(nub::SendAll(offender.nubSocket, request.bytes), 0);
    EXPECT_TRUE(ClosedByServer(offender.nubSocket));
    std::uint32_t id = 0;
    EXPECT_TRUE(bystander.ReadRegister(50, id));
    EXPECT_EQ(id, kBoardID);
  }
}

TEST(NubListenAddress, ParsesAddressAndPort) {
  using orvik::nubserver::ParseListenAddress;
  // Without a port 7474 is used; port 0 is accepted, while a host name, an empty port and a port
  // above 65535 are all rejected.
  EXPECT_EQ(ParseListenAddress("127.0.0.1"),
            std::make_pair(std::string("127.0.0.1"), std::uint16_t{7474}));
  EXPECT_EQ(ParseListenAddress("127.0.0.2:0"),
            std::make_pair(std::string("127.0.0.2"), std::uint16_t{0}));
  EXPECT_FALSE(ParseListenAddress("localhost:80").has_value());
  EXPECT_FALSE(ParseListenAddress("127.0.0.1:").has_value());
  EXPECT_FALSE(ParseListenAddress("127.0.0.1:70000").has_value());
}

// One open request over a connection of its own; the handle, -1 when refused. The client object
// (and so its connection) is kept in `clients`.
std::int32_t OpenOnNewConnection(std::vector<std::unique_ptr<NubTestClient>>& clients,
                                 const std::string& host) {
  auto client = std::make_unique<NubTestClient>();
  // Captures the refusal message printed when the open is refused; the captured text is discarded.
  testing::internal::CaptureStdout();
  const bool opened = client->OpenRemote(0, false, BOARDTYPE_DRIVER_B, host.c_str());
  testing::internal::GetCapturedStdout();
  const std::int32_t handle = opened ? client->nubHandle : -1;
  // The client is kept alive so its connection, and any open it holds, stays in place.
  clients.push_back(std::move(client));
  return handle;
}

TEST_F(NubServerRig, OpensAreCappedPerConnectionAndPerServer) {
  orvik::nubserver::ServerOptions options;
  options.maxOpensPerConnection = 3;
  options.maxOpens = 5;
  options.maxOpensPerAddress = 48;  // every connection here comes from 127.0.0.1
  StartServer(options);
  // One connection: three opens, the fourth refused as for a board that is not there.
  auto client = std::make_unique<NubTestClient>();
  // The per-connection cap of 3 allows three opens; the fourth is answered as for a missing board.
  for (int open = 0; open < 3; ++open) {
    EXPECT_TRUE(client->OpenRemote(0, false, BOARDTYPE_DRIVER_B, host_.c_str())) << open;
  }
  testing::internal::CaptureStdout();
  EXPECT_FALSE(client->OpenRemote(0, false, BOARDTYPE_DRIVER_B, host_.c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Got invalid handle on open response.\n");
  EXPECT_EQ(Board().OpenHandleCount(), 3u);
  // Other connections get the two the server has left, then nothing.
  std::vector<std::unique_ptr<NubTestClient>> others;
  std::vector<std::int32_t> handles;
  // The server cap is 5 and 3 are already used, so the first two new connections get handles and
  // the other two get -1.
  for (int connection = 0; connection < 4; ++connection)
    handles.push_back(OpenOnNewConnection(others, host_));
  EXPECT_NE(handles[0], -1);
  EXPECT_NE(handles[1], -1);
  EXPECT_EQ(handles[2], -1);
  EXPECT_EQ(handles[3], -1);
  EXPECT_EQ(Board().OpenHandleCount(), 5u);
  // A connection that ends gives its opens back.
  client.reset();
  others.clear();
  for (int step = 0; step < 50 && Board().OpenHandleCount() != 0; ++step) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(Board().OpenHandleCount(), 0u);
  std::vector<std::unique_ptr<NubTestClient>> again;
  EXPECT_NE(OpenOnNewConnection(again, host_), -1);
  // The first logged line that mentions refused opens is a connection's closing line and must also
  // give the reason for the close.
  const auto closed = AwaitLogLinesWith("opens refused");
  ASSERT_FALSE(closed.empty());
  EXPECT_NE(closed[0].find("closed: the peer closed it"), std::string::npos) << closed[0];
}

TEST_F(NubServerRig, IdleConnectionIsClosedButAWaitInProgressIsNotIdle) {
  orvik::nubserver::ServerOptions options;
  // Short idle time-out so the test runs in about a second.
  options.idleTimeout = std::chrono::milliseconds(600);
  StartServer(options);
  NubTestClient waiter;
  ASSERT_TRUE(waiter.Open(0, false, BOARDTYPE_DRIVER_B, host_.c_str()));
  // A wait that outlasts the idle time-out (an interrupt kind the board does not raise by itself)
  // keeps the connection; the next request is still answered.
  constexpr std::uint32_t kQuietInterruptKind = 14;
  // The result is ignored; what matters is that a 1200 ms wait, twice the idle time-out, does not
  // get the connection closed.
  waiter.NubWaitForInterrupt(kQuietInterruptKind, 1200);
  std::uint32_t id = 0;
  EXPECT_TRUE(waiter.ReadRegister(50, id));
  EXPECT_EQ(id, kBoardID);
  EXPECT_EQ(Board().OpenHandleCount(), 1u);
  // Silence past the time-out: the server closes the connection and the board's open.
  EXPECT_TRUE(ClosedByServer(waiter.nubSocket));
  for (int step = 0; step < 50 && Board().OpenHandleCount() != 0; ++step) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(Board().OpenHandleCount(), 0u);
  // Exactly one connection is closed for idleness, and its line names the board type, board number
  // and protocol version.
  const auto lines = AwaitLogLinesWith("closed: idle for 600 ms");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("type 4 board 0, protocol 3"), std::string::npos) << lines[0];
}

TEST_F(NubServerRig, WaitForAnUnknownInterruptKindFailsAtOnce) {
  StartServer(3);
  NubTestClient client;
  ASSERT_TRUE(client.Open(0, false, BOARDTYPE_DRIVER_B, host_.c_str()));
  // Each of these kinds must fail with -14 in under 2 s instead of running into the 10 s wait.
  for (const std::uint32_t kind : {1u, 12u, 26u, 0xFFFFFFFFu}) {
    const auto start = std::chrono::steady_clock::now();
    // The client gives up after 2 s (-6); a failure answered at once is -14.
    EXPECT_EQ(client.NubWaitForInterrupt(kind, 10000), -14) << kind;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << kind;
  }
}

TEST_F(NubServerRig, PeerOutsideTheAllowListIsClosedBeforeAnyAnswer) {
  orvik::nubserver::ServerOptions options;
  options.allow = {orvik::nubserver::ParseAllowedNetwork("10.0.0.0/8").value(),
                   orvik::nubserver::ParseAllowedNetwork("127.0.0.2").value()};
  StartServer(options);
  NubTestClient outsider;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(outsider.Open(0, false, BOARDTYPE_DRIVER_B, host_.c_str()));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(Board().OpenHandleCount(), 0u);
  // Exactly one refusal line, starting with the peer's address and port, and no line for an open.
  const auto refused = LogLinesWith("refused: not in --allow");
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_TRUE(refused[0].starts_with("127.0.0.1:")) << refused[0];
  EXPECT_TRUE(LogLinesWith("opened").empty());
}

TEST_F(NubServerRig, PeerInsideTheAllowListIsServed) {
  orvik::nubserver::ServerOptions options;
  options.allow = {orvik::nubserver::ParseAllowedNetwork("127.0.0.0/8").value()};
  StartServer(options);
  NubTestClient insider;
  ASSERT_TRUE(insider.Open(0, false, BOARDTYPE_DRIVER_B, host_.c_str()));
  std::uint32_t id = 0;
  EXPECT_TRUE(insider.ReadRegister(50, id));
  EXPECT_EQ(id, kBoardID);
}

TEST_F(NubServerRig, ReadOnlyServerRefusesEveryChangeAndLeavesTheBoardAsItWas) {
  orvik::nubserver::ServerOptions options;
  // With readOnly set, the registers and frames prepared below must read the same after all the
  // refused changes.
  options.readOnly = true;
  StartServer(options);
  Board().SetRegister(20, 0x1234);
  Board().SetRegister(0, 5);
  Board().SetRegister(2, 3);
  Board().SetRegister(3, 5);
  const std::uint32_t bitfile = Board().LoadedBitfile();
  NubTestClient client;
  ASSERT_TRUE(client.Open(0, false, BOARDTYPE_DRIVER_B, host_.c_str()));

  testing::internal::CaptureStdout();
  // The protocol's write answer carries failure but the request itself succeeds.
  EXPECT_EQ(client.NubWriteRegister(20, 0xAB, 0xFFFFFFFF, 0), 0);
  EXPECT_EQ(client.NubWriteRegister(10050, 2, 0xFFFFFFFF, 0), 0);
  EXPECT_EQ(
      testing::internal::GetCapturedStdout(),
      "Write Register 20 failed on remote side.\nWrite Register 10050 failed on remote side.\n");
  EXPECT_EQ(Board().Register(20), 0x1234u);
  EXPECT_EQ(Board().LoadedBitfile(), bitfile);

  testing::internal::CaptureStdout();
  EXPECT_EQ(client.NubDownloadTestPattern(1, 0, 7, true, 8), -19);
  testing::internal::GetCapturedStdout();
  // Register 3, the output frame of channel 1, still holds 5, so the pattern was neither drawn nor
  // swapped in.
  EXPECT_EQ(Board().Register(3), 5u);  // the shown frame did not change

  AutoCirculateCommand command;
  command.command = 3;
  command.field2 = 1;
  orvik::sim::ClearRequestLog();
  // Refused with -15 before reaching the driver, so the request log stays empty.
  EXPECT_EQ(client.NubAutoCirculate(command), -15);
  EXPECT_TRUE(orvik::sim::RequestLog().empty());

  std::uint32_t value = 0;
  EXPECT_TRUE(client.ReadRegister(20, value));
  EXPECT_EQ(value, 0x1234u);
  client.Close();
  // The four refused changes are two writes, one test pattern and one autocirculate command.
  const auto lines = AwaitLogLinesWith("4 changes refused (--read-only)");
  EXPECT_EQ(lines.size(), 1u);
}

TEST_F(NubServerRig, ListeningOffLoopbackNeedsAnAllowList) {
  orvik::nubserver::ServerOptions options;
  // Listening on every address with no allow list fails, and the error names the --allow option.
  options.address = "0.0.0.0";
  options.port = 0;
  std::string error;
  EXPECT_EQ(orvik::nubserver::NubServer::Listen(options, error), nullptr);
  EXPECT_NE(error.find("--allow"), std::string::npos) << error;
}

TEST(NubAllowList, ParsesAddressesAndNetworks) {
  using orvik::nubserver::ParseAllowedNetwork;
  struct Case {
    const char* text;
    const char* peer;
    bool contains;
  };
  // A /12 network keeps the top 12 bits: 172.16 is 0xAC10 and 172.31 is 0xAC1F, both starting
  // 0xAC1, while 172.32 is 0xAC20 and falls outside.
  const Case cases[] = {
      {"10.1.2.0/24", "10.1.2.77", true},
      {"10.1.2.0/24", "10.1.3.1", false},
      {"10.1.2.3", "10.1.2.3", true},
      {"10.1.2.3", "10.1.2.4", false},
      {"10.1.2.3/32", "10.1.2.3", true},
      {"0.0.0.0/0", "192.168.9.9", true},
      {"172.16.0.0/12", "172.31.255.255", true},
      {"172.16.0.0/12", "172.32.0.0", false},
  };
  for (const Case& c : cases) {
    const auto network = ParseAllowedNetwork(c.text);
    ASSERT_TRUE(network.has_value()) << c.text;
    in_addr peer{};
    ASSERT_EQ(inet_pton(AF_INET, c.peer, &peer), 1);
    // Contains takes the address in host byte order, hence ntohl on the network-order address from
    // inet_pton.
    EXPECT_EQ(network->Contains(ntohl(peer.s_addr)), c.contains) << c.text << " " << c.peer;
  }
  // Empty text, a prefix above 32, an empty or negative prefix, trailing characters, a host name
  // and a three-part address are all rejected.
  for (const char* bad :
       {"", "10.1.2.0/33", "10.1.2.0/", "host/8", "10.1.2/8", "10.1.2.0/-1", "10.1.2.0/8x"}) {
    EXPECT_FALSE(ParseAllowedNetwork(bad).has_value()) << bad;
  }
  EXPECT_TRUE(orvik::nubserver::IsLoopbackAddress("127.0.0.1"));
  EXPECT_TRUE(orvik::nubserver::IsLoopbackAddress("127.9.9.9"));
  EXPECT_FALSE(orvik::nubserver::IsLoopbackAddress("0.0.0.0"));
  EXPECT_FALSE(orvik::nubserver::IsLoopbackAddress("10.0.0.1"));
}

// A connection to the server from a loopback address of the test's choosing (all of 127.0.0.0/8
// is this computer), so that peers of several addresses can be played from one process.
NubSocket ConnectFrom(const std::string& source, std::uint16_t port) {
  // The local address keeps port 0 from its value-initialisation, so bind fixes the source address
  // and leaves the system to pick the port.
  NubSocket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, source.c_str(), &local.sin_addr);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
  // Bind must come before connect so the connection leaves from `source`; if either fails, an
  // empty NubSocket is returned.
  if (::bind(socket.Descriptor(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(socket.Descriptor(), reinterpret_cast<const sockaddr*>(&server), sizeof server) !=
          0) {
    return NubSocket();
  }
  return socket;
}

// A client on a connection of its own from `source`, its open sent (the handle, -1 refused).
struct PeerClient {
  // Held through a pointer so each client stays at one address while PeerClient objects are moved
  // within vectors.
  std::unique_ptr<NubTestClient> client = std::make_unique<NubTestClient>();
  // Connects only on the first call, so later calls send further opens over the same connection;
  // the protocol version is set to 3 without any negotiation.
  std::int32_t Open(const std::string& source, std::uint16_t port, std::uint16_t board = 0) {
    if (!client->nubSocket.Valid()) client->nubSocket = ConnectFrom(source, port);
    client->nubProtocolVersion = 3;
    testing::internal::CaptureStdout();
    const std::int32_t code = client->NubOpen(board, BOARDTYPE_DRIVER_B);
    testing::internal::GetCapturedStdout();
    return code == nub::kSuccess ? client->nubHandle : -1;
  }
};

TEST_F(NubServerRig, OpensAreCappedPerPeerAddress) {
  orvik::nubserver::ServerOptions options;
  options.maxOpensPerAddress = 3;
  StartServer(options);
  // One computer (127.0.0.2) over three connections: three opens in all, then refusals.
  std::vector<PeerClient> hoarder(3);
  std::vector<std::int32_t> handles;
  for (PeerClient& peer : hoarder) {
    for (int open = 0; open < 2; ++open) handles.push_back(peer.Open("127.0.0.2", server_->Port()));
  }
  EXPECT_EQ(std::count(handles.begin(), handles.end(), -1), 3);
  EXPECT_EQ(Board().OpenHandleCount(), 3u);
  // Another computer still opens boards.
  PeerClient other;
  // A different source address has its own quota, so its open succeeds and the board count rises
  // to 4.
  EXPECT_NE(other.Open("127.0.0.3", server_->Port()), -1);
  EXPECT_EQ(Board().OpenHandleCount(), 4u);
  // The first computer's opens come back when its connections end.
  hoarder.clear();
  for (int step = 0; step < 50 && Board().OpenHandleCount() != 1; ++step) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  PeerClient again;
  EXPECT_NE(again.Open("127.0.0.2", server_->Port()), -1);
}

TEST_F(NubServerRig, RequestTricklingInPastItsDeadlineIsClosed) {
  orvik::nubserver::ServerOptions options;
  // Each byte is followed by a 300 ms poll that both paces the sending and notices the server
  // closing; with an 800 ms limit the message cannot arrive in time.
  options.requestTimeout = std::chrono::milliseconds(800);
  StartServer(options);
  const NubSocket trickler = ConnectFrom("127.0.0.1", server_->Port());
  const std::vector<std::byte> request =
      nub::BuildMessage(3, nub::kTypeReadRegister, nub::Payload(24).Bytes()).value();
  // A byte every 300 ms: never a pause long enough to look idle, but the request as a whole is
  // far too slow.
  bool closed = false;
  for (std::size_t sent = 0; sent < request.size() && !closed; ++sent) {
    if (::send(trickler.Descriptor(), &request[sent], 1, MSG_NOSIGNAL) != 1) break;
    pollfd waiting{trickler.Descriptor(), POLLIN, 0};
    closed = ::poll(&waiting, 1, 300) > 0;
  }
  // The close may already have been seen while sending; if not, ClosedByServer waits for it.
  EXPECT_TRUE(closed || ClosedByServer(trickler));
  const auto lines = AwaitLogLinesWith("a request took longer than 800 ms to arrive");
  EXPECT_EQ(lines.size(), 1u);
}

// Raises this process's descriptor limit to `wanted` when the hard limit allows; false otherwise.
bool EnoughDescriptors(rlim_t wanted) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  if (limit.rlim_cur >= wanted) return true;
  if (limit.rlim_max < wanted) return false;
  limit.rlim_cur = wanted;
  return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

TEST_F(NubServerRig, NewClientIsAnsweredWhateverSilentTricklingAndHoardingPeersDo) {
  // The flood: 300 silent connections, 32 that trickle a request a byte at a time, 4 that hold
  // every open their computer may have; the client arrives after all of them, over several rounds.
  constexpr int kSilent = 300;
  constexpr int kTricklers = 32;
  constexpr int kHoarders = 4;
  constexpr int kRounds = 4;
  constexpr int kSilentPerRound = 60;
  // 300 + 4 * 60 + 32 + 4 + 256 = 832 descriptors for the sockets on both ends plus headroom.
  if (!EnoughDescriptors(kSilent + kRounds * kSilentPerRound + kTricklers + kHoarders + 256)) {
    GTEST_SKIP() << "the flood needs more descriptors than the hard limit allows";
  }
  StartServer(orvik::nubserver::ServerOptions{});  // the default limits
  const std::uint16_t port = server_->Port();

  std::vector<PeerClient> hoarders(kHoarders);
  std::size_t hoarded = 0;
  for (PeerClient& hoarder : hoarders) {
    for (int open = 0; open < 4; ++open) {
      if (hoarder.Open("127.0.0.2", port, static_cast<std::uint16_t>(open % 2)) != -1) ++hoarded;
    }
  }
  EXPECT_EQ(hoarded, 4u);  // the default share of one address

  // Silent peers from 30 addresses, tricklers from 8: enough to fill every limit.
  std::vector<NubSocket> silent;
  const auto addSilent = [&](int count) {
    for (int i = 0; i < count; ++i) {
      const std::string source = "127.0.1." + std::to_string(1 + silent.size() % 30);
      silent.push_back(ConnectFrom(source, port));
      ASSERT_TRUE(silent.back().Valid()) << silent.size();
    }
  };
  addSilent(kSilent);
  std::vector<NubSocket> tricklers;
  for (int i = 0; i < kTricklers; ++i) {
    tricklers.push_back(ConnectFrom("127.0.2." + std::to_string(1 + i % 8), port));
    ASSERT_TRUE(tricklers.back().Valid()) << i;
  }
  const std::vector<std::byte> request =
      nub::BuildMessage(3, nub::kTypeReadRegister, nub::Payload(24).Bytes()).value();
  std::atomic<bool> stopTrickling{false};
  std::thread trickling([&] {
    // Every trickler gets one byte, then 1.5 s passes in 100 ms steps; MSG_DONTWAIT keeps a full
    // buffer from blocking, and the stop flag is checked every step so the join at the end returns
    // quickly.
    for (std::size_t sent = 0; sent < request.size() && !stopTrickling.load(); ++sent) {
      for (const NubSocket& trickler : tricklers) {
        ::send(trickler.Descriptor(), &request[sent], 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      }
      for (int step = 0; step < 15 && !stopTrickling.load(); ++step) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
  });

  std::vector<double> answeredMs;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    addSilent(kSilentPerRound);
    const auto start = std::chrono::steady_clock::now();
    PeerClient newcomer;
    const std::int32_t handle = newcomer.Open("127.0.0.1", port);
    std::uint32_t id = 0;
    const bool read = handle != -1 && newcomer.client->NubReadRegister(50, id, 0xFFFFFFFF, 0) == 0;
    answeredMs.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    EXPECT_NE(handle, -1);
    EXPECT_TRUE(read);
    EXPECT_EQ(id, kBoardID);
    // A functional deadline: a locked-out client waits for a time-out (10 s or more) or is refused.
    EXPECT_LT(answeredMs.back(), 1000.0);
  }
  std::string figures;
  // Each time is printed cut to its first six characters.
  for (const double ms : answeredMs) figures += " " + std::to_string(ms).substr(0, 6) + " ms";
  std::printf("new client answered under the flood in%s\n", figures.c_str());
  stopTrickling.store(true);
  trickling.join();

  // The hoarders did something, so none of them gave way: their boards are still open and they
  // are still served.
  EXPECT_EQ(
      Board().OpenHandleCount() + orvik::sim::BoardView::Attach(4, 1).value().OpenHandleCount(),
      hoarded);
  for (PeerClient& hoarder : hoarders) {
    // A hoarder whose handle is -1 holds no open and is skipped.
    if (hoarder.client->nubHandle == -1) continue;
    std::uint32_t id = 0;
    EXPECT_EQ(hoarder.client->NubReadRegister(50, id, 0xFFFFFFFF, 0), 0);
  }
  // At least one log line must contain "gives way".
  EXPECT_FALSE(LogLinesWith("gives way").empty());
}

}  // namespace
