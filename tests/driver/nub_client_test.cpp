// The nub client against a peer that answers as each test says: correct answers are taken over
// field by field, every spoiled answer gives its result code and never a read or write past the
// answer or the caller's records.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "driver/board_types.h"
#include "driver/byte_order.h"
#include "driver/nub_client_transport.h"
#include "driver/nub_protocol.h"
#include "fake_nub_peer.h"
#include "nub_test_client.h"

namespace {

// The handle the fake peer hands out on open; later answers must carry it back in payload word 0.
constexpr std::int32_t kPeerHandle = 7;
// Marks a caller's value that a failed request must leave as it is.
constexpr std::uint32_t kUntouched = 0xDEADBEEF;

using Later = std::function<PeerReply(const LoggedNubRequest&)>;

// Reply, Silence and Hangup are the three things a peer can do with a request: answer with these
// bytes, say nothing, or close the connection.
PeerReply Reply(std::vector<std::byte> bytes) {
  return {PeerReply::Action::Answer, std::move(bytes)};
}
PeerReply Silence() { return {PeerReply::Action::Silent, {}}; }
PeerReply Hangup() { return {PeerReply::Action::Close, {}}; }

std::vector<std::byte> ReadAnswer(std::uint32_t version, std::int32_t handle, std::uint32_t value,
                                  std::uint32_t success) {
  // A read answer is a 24-byte payload with the handle in word 0, the register value in word 2 and
  // the success word in word 5.
  nub::Payload payload(24);
  payload.PutWord(0, static_cast<std::uint32_t>(handle));
  payload.PutWord(2, value);
  payload.PutWord(5, success);
  return AnswerMessage(version, nub::kTypeReadRegister, payload);
}

std::uint32_t PayloadWord(const LoggedNubRequest& request, std::size_t word) {
  // value() throws if the request has no such word, so a payload that is too short fails the test
  // rather than reading past it.
  return nub::WordAt(request.payload, word).value();
}

class NubClientAgainstPeer : public ::testing::Test {
 protected:
  // Opens the client on a peer that answers the open under `version` and everything else through
  // `later`.
  void Start(Later later, std::uint32_t version = 3) {
    // The open is answered here under `version`, so each test's `later` sees only the requests
    // made after the open.
    peer = std::make_unique<FakeNubPeer>([later, version](const LoggedNubRequest& request) {
      if (request.header.type == nub::kTypeOpen) return Reply(OpenAnswer(version, kPeerHandle));
      return later(request);
    });
    // The host name is kept in a member, so the c_str passed to OpenRemote points into a string
    // that outlives the call.
    host = peer->HostName();
    ASSERT_TRUE(client.OpenRemote(0, false, BOARDTYPE_DRIVER_B, host.c_str()));
  }

  NubTestClient client;
  std::unique_ptr<FakeNubPeer> peer;
  std::string host;
};

TEST_F(NubClientAgainstPeer, ReadRequestCarriesItsWordsAndTheAnswerValueIsTaken) {
  Start([](const LoggedNubRequest&) { return Reply(ReadAnswer(3, kPeerHandle, 0x10266400, 1)); });
  std::uint32_t value = kUntouched;
  EXPECT_EQ(client.NubReadRegister(50, value, 0xFF00, 8), 0);
  EXPECT_EQ(value, 0x10266400u);

  const std::vector<LoggedNubRequest> requests = peer->Requests();
  ASSERT_EQ(requests.size(), 2u);
  const LoggedNubRequest& open = requests[0];
  EXPECT_EQ(open.header.version, 3u);
  EXPECT_EQ(PayloadWord(open, 1), static_cast<std::uint32_t>(BOARDTYPE_DRIVER_B));
  const LoggedNubRequest& read = requests[1];
  EXPECT_EQ(read.header.type, 4u);
  EXPECT_EQ(read.tag, "Read1Q");
  // The body length covers the NUL-terminated tag ("Read1Q" plus NUL is 7 bytes) and the 24-byte
  // payload. The caller's register number goes to word 1, and its third and fourth arguments to
  // words 3 and 4.
  EXPECT_EQ(read.header.bodyLength, 7u + 24u);
  EXPECT_EQ(PayloadWord(read, 0), static_cast<std::uint32_t>(kPeerHandle));
  EXPECT_EQ(PayloadWord(read, 1), 50u);
  EXPECT_EQ(PayloadWord(read, 3), 0xFF00u);
  EXPECT_EQ(PayloadWord(read, 4), 8u);
}

struct SpoiledAnswer {
  const char* name;
  std::function<PeerReply()> reply;
  std::int32_t code;
};

std::vector<std::byte> Spoiled(const std::function<void(std::vector<std::byte>&)>& spoil) {
  std::vector<std::byte> message = ReadAnswer(3, kPeerHandle, 42, 1);
  spoil(message);
  return message;
}

// Each case spoils one good read answer. Answers shorter than their header or payload need give
// -9, and answers of the wrong type, tag or length give -10. A handle of -1 gives -7, a zero
// success word -24 and a closed connection -4.
const SpoiledAnswer kSpoiledReadAnswers[] = {
    {"fewer than 64 bytes", [] { return Reply(Spoiled([](auto& m) { m.resize(30); })); }, -9},
    {"header only", [] { return Reply(Spoiled([](auto& m) { m.resize(64); })); }, -9},
    {"payload cut short",
     [] {
       return Reply(Spoiled([](auto& m) {
         m.resize(m.size() - 8);
         // Cutting 8 bytes and lowering the body length by the same 8 keeps header and message in
         // agreement. The payload then holds only 16 bytes, so the failure is a short answer (-9)
         // rather than a mismatch.
         PokeWord(m, 8, 7 + 16);
       }));
     },
     -9},
    {"another type", [] { return Reply(Spoiled([](auto& m) { PokeWord(m, 4, 7); })); }, -10},
    {"another tag", [] { return Reply(Spoiled([](auto& m) { m[64 + 5] = std::byte{'X'}; })); },
     -10},
    {"tag without its NUL",
     [] { return Reply(Spoiled([](auto& m) { m[64 + 6] = std::byte{'!'}; })); }, -10},
    {"body length larger than sent",
     [] { return Reply(Spoiled([](auto& m) { PokeWord(m, 8, 0x7FFFFFFF); })); }, -10},
    {"body length smaller than sent",
     [] { return Reply(Spoiled([](auto& m) { PokeWord(m, 8, 8); })); }, -10},
    {"trailing bytes", [] { return Reply(Spoiled([](auto& m) { m.resize(m.size() + 12); })); },
     -10},
    {"handle -1", [] { return Reply(ReadAnswer(3, -1, 42, 1)); }, -7},
    {"success word 0", [] { return Reply(ReadAnswer(3, kPeerHandle, 42, 0)); }, -24},
    {"connection closed", [] { return Hangup(); }, -4},
};

// Every case has a client and a peer of its own, so a closed connection or leftover bytes from one
// case cannot reach the next.
TEST_F(NubClientAgainstPeer, SpoiledReadAnswersGiveTheirCodesAndStoreNothing) {
  for (const SpoiledAnswer& spoiled : kSpoiledReadAnswers) {
    SCOPED_TRACE(spoiled.name);
    NubTestClient fresh;
    FakeNubPeer own([&spoiled](const LoggedNubRequest& request) {
      if (request.header.type == nub::kTypeOpen) return Reply(OpenAnswer(3, kPeerHandle));
      return spoiled.reply();
    });
    const std::string ownHost = own.HostName();
    ASSERT_TRUE(fresh.OpenRemote(0, false, BOARDTYPE_DRIVER_B, ownHost.c_str()));
    std::uint32_t value = kUntouched;
    testing::internal::CaptureStdout();
    EXPECT_EQ(fresh.NubReadRegister(50, value, 0xFFFFFFFF, 0), spoiled.code);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(value, kUntouched);
    // Only the invalid handle prints a line. Every other failure is reported by its code alone.
    EXPECT_EQ(printed,
              spoiled.code == -7 ? "Got invalid nub handle back from register read.\n" : "");
  }
}

std::vector<std::byte> PatternAnswer(std::int32_t handle, std::uint32_t success) {
  // A test-pattern answer is 28 bytes, with the handle in word 0 and the success word in word 1.
  nub::Payload payload(28);
  payload.PutWord(0, static_cast<std::uint32_t>(handle));
  payload.PutWord(1, success);
  return AnswerMessage(3, nub::kTypeDownloadTestPattern, payload);
}

TEST_F(NubClientAgainstPeer, TestPatternRequestCarriesTheGeneratorsSettings) {
  Start([](const LoggedNubRequest&) { return Reply(PatternAnswer(kPeerHandle, 1)); });
  EXPECT_EQ(client.NubDownloadTestPattern(9, 4, 5, false, 12), 0);
  EXPECT_EQ(client.NubDownloadTestPattern(1, 2, 7, true, 8), 0);

  const std::vector<LoggedNubRequest> requests = peer->Requests();
  ASSERT_EQ(requests.size(), 3u);
  // The request carries the handle in word 0 and a zero in word 1, then the five arguments in
  // order, with the bool as 0 or 1.
  const std::uint32_t expected[2][7] = {{kPeerHandle, 0, 9, 4, 5, 0, 12},
                                        {kPeerHandle, 0, 1, 2, 7, 1, 8}};
  for (std::size_t r = 0; r < 2; ++r) {
    const LoggedNubRequest& download = requests[r + 1];
    EXPECT_EQ(download.header.type, 14u);
    EXPECT_EQ(download.tag, "DLTPQ");
    ASSERT_EQ(download.payload.size(), 28u);
    for (std::size_t word = 0; word < 7; ++word) {
      EXPECT_EQ(PayloadWord(download, word), expected[r][word]) << r << ", word " << word;
    }
  }
}

std::vector<std::byte> SpoiledPattern(const std::function<void(std::vector<std::byte>&)>& spoil) {
  std::vector<std::byte> message = PatternAnswer(kPeerHandle, 1);
  spoil(message);
  return message;
}

struct SpoiledPatternAnswer {
  const char* name;
  std::function<PeerReply()> reply;
  std::int32_t code;
  const char* printed;
};

// Test-pattern answers use other codes than read answers. A short message still gives -9, but
// trailing bytes, a lying length and a wrong type or tag all give -18, and a zero success word
// gives -19 with a printed line.
const SpoiledPatternAnswer kSpoiledPatternAnswers[] = {
    {"fewer than 64 bytes", [] { return Reply(SpoiledPattern([](auto& m) { m.resize(40); })); }, -9,
     ""},
    {"payload cut short",
     [] {
       return Reply(SpoiledPattern([](auto& m) {
         m.resize(m.size() - 4);
         PokeWord(m, 8, 6 + 24);
       }));
     },
     -9, ""},
    {"trailing bytes",
     [] { return Reply(SpoiledPattern([](auto& m) { m.resize(m.size() + 4); })); }, -18, ""},
    {"body length that lies",
     [] { return Reply(SpoiledPattern([](auto& m) { PokeWord(m, 8, 6 + 32); })); }, -18, ""},
    {"another type", [] { return Reply(SpoiledPattern([](auto& m) { PokeWord(m, 4, 13); })); }, -18,
     ""},
    {"another tag",
     [] { return Reply(SpoiledPattern([](auto& m) { m[64 + 4] = std::byte{'Q'}; })); }, -18, ""},
    {"the read answer", [] { return Reply(ReadAnswer(3, kPeerHandle, 0, 1)); }, -18, ""},
    {"handle -1", [] { return Reply(PatternAnswer(-1, 1)); }, -7,
     "Got invalid nub handle back from download test pattern.\n"},
    {"success word 0", [] { return Reply(PatternAnswer(kPeerHandle, 0)); }, -19,
     "Download test pattern failed on remote side.\n"},
    {"connection closed", [] { return Hangup(); }, -4, ""},
};

TEST_F(NubClientAgainstPeer, SpoiledTestPatternAnswersGiveTheirCodesAndTexts) {
  for (const SpoiledPatternAnswer& spoiled : kSpoiledPatternAnswers) {
    SCOPED_TRACE(spoiled.name);
    NubTestClient fresh;
    FakeNubPeer own([&spoiled](const LoggedNubRequest& request) {
      if (request.header.type == nub::kTypeOpen) return Reply(OpenAnswer(3, kPeerHandle));
      return spoiled.reply();
    });
    const std::string ownHost = own.HostName();
    ASSERT_TRUE(fresh.OpenRemote(0, false, BOARDTYPE_DRIVER_B, ownHost.c_str()));
    testing::internal::CaptureStdout();
    EXPECT_EQ(fresh.NubDownloadTestPattern(1, 0, 7, true, 8), spoiled.code);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), spoiled.printed);
  }
}

TEST(NubClientOpen, TestPatternWithoutAConnectionFailsAtOnce) {
  NubTestClient client;
  // Without a connection, the request fails with -1 before anything is built or sent.
  EXPECT_EQ(client.NubDownloadTestPattern(1, 0, 7, true, 8), -1);
}

TEST_F(NubClientAgainstPeer, SilenceEndsTheRequestAfterTheAnswerTimeOut) {
  Start([](const LoggedNubRequest&) { return Silence(); });
  std::uint32_t value = kUntouched;
  // With no answer the request ends with -6 after the client's own answer time-out, and the value
  // stays untouched.
  EXPECT_EQ(client.NubReadRegister(50, value, 0xFFFFFFFF, 0), -6);
  EXPECT_EQ(value, kUntouched);
  // A longer wait on the server's side does not stretch the client's patience.
  EXPECT_EQ(client.NubWaitForInterrupt(0, 5000), -6);
  const std::vector<LoggedNubRequest> requests = peer->Requests();
  ASSERT_EQ(requests.size(), 3u);
  // The wait request carries the caller's first argument in word 2 and its 5000 in word 3. The -6
  // above shows that a long wait asked of the server does not lengthen the client's time-out.
  EXPECT_EQ(PayloadWord(requests[2], 2), 0u);
  EXPECT_EQ(PayloadWord(requests[2], 3), 5000u);
}

TEST_F(NubClientAgainstPeer, RefusedWriteIsPrintedButStillSucceeds) {
  Start([](const LoggedNubRequest& request) {
    nub::Payload payload(24);
    payload.PutWord(0, static_cast<std::uint32_t>(kPeerHandle));
    payload.PutWord(5, 0);
    return Reply(AnswerMessage(3, request.header.type, payload));
  });
  testing::internal::CaptureStdout();
  // A zero success word in a write answer is printed but does not make WriteRegister fail.
  EXPECT_TRUE(client.WriteRegister(77, 5));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Write Register 77 failed on remote side.\n");
  const LoggedNubRequest write = peer->Requests().at(1);
  EXPECT_EQ(write.tag, "Write1Q");
  EXPECT_EQ(PayloadWord(write, 1), 77u);
  EXPECT_EQ(PayloadWord(write, 2), 5u);
  // Words 1 to 3 carry the register, the value and the default 0xFFFFFFFF of the call.
  EXPECT_EQ(PayloadWord(write, 3), 0xFFFFFFFFu);
}

TEST_F(NubClientAgainstPeer, VersionTwoServerSetsTheVersionAndHasNoBuildInformation) {
  Start([](const LoggedNubRequest&) { return Reply(ReadAnswer(2, kPeerHandle, 9, 1)); }, 2);
  // The version answered on open becomes the client's protocol version, and later requests go out
  // under it.
  EXPECT_EQ(client.GetNubProtocolVersion(), 2u);
  DriverBuildInfo info;
  info.word0 = kUntouched;
  // The version-2 protocol has no build-information request, so the call answers -2 without
  // sending and leaves the record untouched.
  EXPECT_EQ(client.NubGetBuildInformation(info), -2);
  EXPECT_EQ(info.word0, kUntouched);
  std::uint32_t value = 0;
  EXPECT_EQ(client.NubReadRegister(1, value, 0xFFFFFFFF, 0), 0);
  EXPECT_EQ(value, 9u);
  // Nothing went out for the build information: the open and the read are all the peer saw.
  const std::vector<LoggedNubRequest> requests = peer->Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].header.version, 2u);
  EXPECT_EQ(requests[1].tag, "Read1Q");
}

TEST_F(NubClientAgainstPeer, VersionOneCarriesAutocirculateControlAsTypesEightAndNine) {
  Start(
      [](const LoggedNubRequest& request) {
        nub::Payload payload(72);
        payload.PutWord(0, static_cast<std::uint32_t>(kPeerHandle));
        payload.PutWord(1, 1);
        // Under version 1 the control request goes out as type 8, so the peer answers type 8 with
        // the control type and echoes every other type.
        return Reply(AnswerMessage(
            1, request.header.type == 8 ? nub::kTypeAutoCirculateControl : request.header.type,
            payload));
      },
      1);
  AutoCirculateCommand command;
  command.command = 3;
  command.field2 = 2;
  command.options[0] = 1;
  EXPECT_EQ(client.NubAutoCirculate(command), 0);
  const LoggedNubRequest control = peer->Requests().at(1);
  EXPECT_EQ(control.header.type, 8u);
  EXPECT_EQ(control.tag, nub::TagFor(1, nub::kTypeAutoCirculateControl).value());
  EXPECT_EQ(PayloadWord(control, 2), 3u);
  EXPECT_EQ(PayloadWord(control, 3), 2u);
  // The command goes to word 2, field2 to word 3 and options[0] to word 10.
  EXPECT_EQ(PayloadWord(control, 10), 1u);
}

TEST_F(NubClientAgainstPeer, AutocirculateCommandsWithoutARemoteFormSendNothing) {
  Start([](const LoggedNubRequest&) { return Silence(); });
  // These command numbers have no remote form. Each answers -2 without a request, so the open is
  // the only request the peer sees.
  for (const std::uint32_t number : {0u, 5u, 7u, 8u, 10u, 11u, 12u, 13u, 14u, 15u}) {
    AutoCirculateCommand command;
    command.command = number;
    EXPECT_EQ(client.NubAutoCirculate(command), -2) << number;
  }
  // Command 4 fetches a status and needs the caller's block; without it the call is refused in the
  // same way.
  AutoCirculateCommand status;  // command 4 without the caller's status block
  status.command = 4;
  EXPECT_EQ(client.NubAutoCirculate(status), -2);
  EXPECT_EQ(peer->Requests().size(), 1u);
}

TEST_F(NubClientAgainstPeer, AutocirculateStatusFillsTheCallersRecord) {
  Start([](const LoggedNubRequest&) {
    nub::Payload payload(104);
    payload.PutWord(0, static_cast<std::uint32_t>(kPeerHandle));
    payload.PutWord(1, 1);
    for (std::size_t i = 0; i < 5; ++i) payload.PutWord(3 + i, 100 + static_cast<std::uint32_t>(i));
    std::array<std::byte, 32> times{};
    for (std::size_t i = 0; i < times.size(); ++i) times[i] = static_cast<std::byte>(i + 1);
    payload.PutBytes(32, times);
    for (std::size_t i = 0; i < 3; ++i)
      payload.PutWord(16 + i, 200 + static_cast<std::uint32_t>(i));
    payload.PutWord(76 / 4, 5);  // any non-zero word is a set flag
    payload.PutWord(84 / 4, 1);  // not a flag
    payload.PutWord(100 / 4, 1);
    return Reply(AnswerMessage(3, nub::kTypeAutoCirculateStatus, payload));
  });
  // The block is filled with 0xEE, so any byte the answer should not reach shows up.
  std::array<std::byte, kAutoCirculateStatusAnswerBytes> block{};
  block.fill(std::byte{0xEE});
  AutoCirculateCommand command;
  command.command = 4;
  command.field2 = 1;
  command.blocks[0] = block;
  EXPECT_EQ(client.NubAutoCirculate(command), 0);

  // Payload words 3 to 7 land in block bytes 0 to 19, payload bytes 32 to 63 in block bytes 20 to
  // 51, and words 16 to 18 in block bytes 52 to 63.
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(driver_bytes::LoadLittleEndian<std::uint32_t>(block, i * 4), 100 + i);
  }
  for (std::size_t i = 0; i < 32; ++i)
    EXPECT_EQ(std::to_integer<int>(block[20 + i]), static_cast<int>(i + 1));
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(driver_bytes::LoadLittleEndian<std::uint32_t>(block, 52 + i * 4), 200 + i);
  }
  // Six flag bytes at 64 to 69 come from payload words between byte 76 and byte 100, with the word
  // at byte 84 not among them; each non-zero word becomes 1. Byte 70 keeps its 0xEE, so the copy
  // stops after the flags.
  const int flags[] = {1, 0, 0, 0, 0, 1};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(std::to_integer<int>(block[64 + i]), flags[i]) << i;
  EXPECT_EQ(std::to_integer<int>(block[70]), 0xEE);

  const LoggedNubRequest get = peer->Requests().at(1);
  EXPECT_EQ(get.tag, "GetACQ");
  EXPECT_EQ(get.payload.size(), 104u);
  // The status request carries the command in word 2 and field2 in word 3, in a 104-byte payload.
  EXPECT_EQ(PayloadWord(get, 2), 4u);
  EXPECT_EQ(PayloadWord(get, 3), 1u);
}

TEST_F(NubClientAgainstPeer, BitFileInformationTakesNumbersAndTextsButNotThePartName) {
  Start([](const LoggedNubRequest&) {
    nub::Payload payload(1036);
    payload.PutWord(0, static_cast<std::uint32_t>(kPeerHandle));
    payload.PutWord(1, 1);
    // Word 3 becomes checkValue and word 5 recordSize. The texts start 16 bytes into the record at
    // payload byte 12, the loaded bitfile number is at record byte 64, the part name at 68 and the
    // kind at 84.
    payload.PutWord(3, 11);
    payload.PutWord(5, 1024);  // record size, record offset 8
    const std::string texts = "2026/12/13......09:20:00........design_a........";
    payload.PutBytes(12 + 16, std::as_bytes(std::span(texts)));
    payload.PutWord((12 + 64) / 4, 3);
    const std::string part = "part";
    payload.PutBytes(12 + 68, std::as_bytes(std::span(part)));
    payload.PutWord((12 + 84) / 4, 2);
    return Reply(AnswerMessage(3, nub::kTypeBitFileInformation, payload));
  });
  BitFileInfo info;
  info.partName.fill('z');
  EXPECT_EQ(client.NubGetBitFileInformation(info, 2), 0);
  EXPECT_EQ(info.checkValue, 11u);
  EXPECT_EQ(info.recordSize, 1024u);
  EXPECT_EQ(std::string(info.date.data(), 10), "2026/12/13");
  EXPECT_EQ(std::string(info.designName.data(), 8), "design_a");
  EXPECT_EQ(info.loadedBitfile, 3u);
  EXPECT_EQ(info.bitfileKind, 2u);
  // The part name in the answer is not copied, so the caller's 'z' fill is still there.
  EXPECT_EQ(info.partName[0], 'z');

  const LoggedNubRequest request = peer->Requests().at(1);
  EXPECT_EQ(request.tag, "GetBFIQ");
  // The caller's second argument goes out twice, in word 2 and in the kind word of the record.
  EXPECT_EQ(PayloadWord(request, 2), 2u);
  EXPECT_EQ(PayloadWord(request, (12 + 84) / 4), 2u);
  EXPECT_EQ(PayloadWord(request, 3), 0u);
}

TEST_F(NubClientAgainstPeer, BuildInformationIsCopiedUnchanged) {
  Start([](const LoggedNubRequest&) {
    nub::Payload payload(2056);
    payload.PutWord(0, static_cast<std::uint32_t>(kPeerHandle));
    payload.PutWord(1, 1);
    payload.PutWord(2, 0x01020304);
    payload.PutWord(3, 5);
    std::array<std::byte, 1024> data{};
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::byte>(i * 7);
    // Words 2 and 3 and the 1024 bytes from payload byte 16 reach the caller's record unchanged.
    payload.PutBytes(16, data);
    return Reply(AnswerMessage(3, nub::kTypeBuildInformation, payload));
  });
  DriverBuildInfo info;
  EXPECT_EQ(client.NubGetBuildInformation(info), 0);
  EXPECT_EQ(info.word0, 0x01020304u);
  EXPECT_EQ(info.word1, 5u);
  for (std::size_t i = 0; i < info.data.size(); ++i) {
    ASSERT_EQ(info.data[i], static_cast<std::byte>(i * 7)) << i;
  }
}

// Read-many answers for `count` entries: register r answers r + 1000.
std::vector<std::byte> ReadManyAnswer(std::size_t count, std::uint32_t success,
                                      std::uint32_t reported) {
  // The payload has a 16-byte head and 16 bytes per entry. The success word is at word 2 and the
  // failing index at word 3, and entry i holds register 60 + i at word 4 + 4i and value 1060 + i
  // at word 5 + 4i.
  nub::Payload payload((count + 1) * 16);
  payload.PutWord(0, static_cast<std::uint32_t>(kPeerHandle));
  payload.PutWord(2, success);
  payload.PutWord(3, reported);
  for (std::size_t i = 0; i < count; ++i) {
    payload.PutWord(4 + 4 * i, 60 + static_cast<std::uint32_t>(i));
    payload.PutWord(5 + 4 * i, 1060 + static_cast<std::uint32_t>(i));
  }
  return AnswerMessage(3, nub::kTypeReadRegisterMulti, payload);
}

std::vector<RegisterReadRecord> ReadManyRecords(std::size_t count) {
  std::vector<RegisterReadRecord> records(count);
  for (std::size_t i = 0; i < count; ++i) {
    records[i].registerNumber = 60 + static_cast<std::uint32_t>(i);
    records[i].value = kUntouched;
  }
  return records;
}

TEST_F(NubClientAgainstPeer, ReadManyCollectsAnAnswerInThreePieces) {
  Start([](const LoggedNubRequest&) {
    // The answer arrives in three pieces 60 ms apart, and the client joins them into one message
    // before it reads any value.
    PeerReply reply = Reply(ReadManyAnswer(10, 1, 0));
    reply.pieces = 3;
    reply.pauseMs = 60;
    return reply;
  });
  std::vector<RegisterReadRecord> records = ReadManyRecords(10);
  std::uint32_t failing = kUntouched;
  EXPECT_EQ(client.NubReadRegisterMulti(records, failing), 0);
  for (std::size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i].value, 1060 + i);
  EXPECT_EQ(failing, kUntouched);
  const LoggedNubRequest request = peer->Requests().at(1);
  EXPECT_EQ(request.tag, "ReadMQ");
  // Eleven 16-byte slots go out for 10 entries, with the count in word 1. The register of the last
  // entry is at word 40, and word 6 holds the first entry's 0xFFFFFFFF.
  EXPECT_EQ(request.payload.size(), 11u * 16u);
  EXPECT_EQ(PayloadWord(request, 1), 10u);
  EXPECT_EQ(PayloadWord(request, 4 + 4 * 9), 69u);
  EXPECT_EQ(PayloadWord(request, 6), 0xFFFFFFFFu);
}

TEST_F(NubClientAgainstPeer, ReadManyGivesUpAfterThreeReceives) {
  Start([](const LoggedNubRequest&) {
    PeerReply reply = Reply(ReadManyAnswer(10, 1, 0));
    // A fourth piece is one receive too many: the client stops after three with -9 and stores no
    // value.
    reply.pieces = 4;
    reply.pauseMs = 150;  // apart enough to arrive separately, within one step each
    return reply;
  });
  std::vector<RegisterReadRecord> records = ReadManyRecords(10);
  std::uint32_t failing = 0;
  EXPECT_EQ(client.NubReadRegisterMulti(records, failing), -9);
  for (const RegisterReadRecord& record : records) EXPECT_EQ(record.value, kUntouched);
}

TEST_F(NubClientAgainstPeer, ReadManySilenceIsNoAnswer) {
  Start([](const LoggedNubRequest&) { return Silence(); });
  std::vector<RegisterReadRecord> records = ReadManyRecords(2);
  std::uint32_t failing = 0;
  // Silence ends the request with the usual no-answer code, -6.
  EXPECT_EQ(client.NubReadRegisterMulti(records, failing), -6);
}

struct ReadManyFailure {
  std::uint32_t reported;
  std::size_t copied;
};

TEST_F(NubClientAgainstPeer, ReadManyFailureCopiesNoMoreThanTheCallerHas) {
  // A reported index of 1 copies only entry 0. 0xFFFFFFFF is capped at the caller's three records,
  // and it is printed as the signed number -1.
  for (const ReadManyFailure failure : {ReadManyFailure{1, 1}, ReadManyFailure{0xFFFFFFFF, 3}}) {
    SCOPED_TRACE(failure.reported);
    NubTestClient fresh;
    FakeNubPeer own([failure](const LoggedNubRequest& request) {
      if (request.header.type == nub::kTypeOpen) return Reply(OpenAnswer(3, kPeerHandle));
      return Reply(ReadManyAnswer(3, 0, failure.reported));
    });
    const std::string ownHost = own.HostName();
    ASSERT_TRUE(fresh.OpenRemote(0, false, BOARDTYPE_DRIVER_B, ownHost.c_str()));
    std::vector<RegisterReadRecord> records = ReadManyRecords(3);
    std::uint32_t failing = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(fresh.NubReadRegisterMulti(records, failing), -20);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Read register multi failed on remote side on register number " +
                  std::to_string(static_cast<int>(failure.reported)) + ".\n");
    EXPECT_EQ(failing, failure.reported);
    for (std::size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(records[i].value, i < failure.copied ? 1060 + i : kUntouched) << i;
    }
  }
}

TEST_F(NubClientAgainstPeer, ReadManyAnswerForAnotherCountIsRefused) {
  Start([](const LoggedNubRequest&) { return Reply(ReadManyAnswer(5, 1, 0)); });
  std::vector<RegisterReadRecord> records = ReadManyRecords(3);
  std::uint32_t failing = 0;
  // An answer for 5 entries to a request for 3 is refused with -21, before any value is copied.
  EXPECT_EQ(client.NubReadRegisterMulti(records, failing), -21);
  for (const RegisterReadRecord& record : records) EXPECT_EQ(record.value, kUntouched);
}

TEST_F(NubClientAgainstPeer, ReadManyTooLargeForOneMessageIsNotSent) {
  Start([](const LoggedNubRequest&) { return Silence(); });
  // One entry more than fits in one message under version 3 is refused with -2, and only the open
  // reaches the peer.
  std::vector<RegisterReadRecord> records = ReadManyRecords(nub::MaxReadManyEntries(3) + 1);
  std::uint32_t failing = 0;
  EXPECT_EQ(client.NubReadRegisterMulti(records, failing), -2);
  EXPECT_EQ(peer->Requests().size(), 1u);
}

TEST(NubClientOpen, RefusedOpenKeepsTheConnectionForAnotherTry) {
  std::atomic<std::int32_t> handle = -1;
  FakeNubPeer peer(
      [&handle](const LoggedNubRequest&) { return Reply(OpenAnswer(3, handle.load())); });
  const std::string host = peer.HostName();
  NubTestClient client;
  testing::internal::CaptureStdout();
  // An open answered with handle -1 fails and prints a line, but it keeps the socket. The second
  // try then succeeds over the same accepted connection.
  EXPECT_FALSE(client.OpenRemote(0, false, BOARDTYPE_DRIVER_B, host.c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Got invalid handle on open response.\n");
  EXPECT_EQ(client.nubHandle, -1);
  EXPECT_TRUE(client.nubSocket.Valid());
  handle = 3;
  EXPECT_TRUE(client.OpenRemote(0, false, BOARDTYPE_DRIVER_B, host.c_str()));
  EXPECT_EQ(client.nubHandle, 3);
  EXPECT_EQ(peer.Accepted(), 1);
}

TEST(NubClientOpen, PeerThatHangsUpLeavesNoConnection) {
  FakeNubPeer peer([](const LoggedNubRequest&) { return Hangup(); });
  const std::string host = peer.HostName();
  NubTestClient client;
  // When the peer hangs up, the socket is dropped and the handle reset, so the client is not open.
  EXPECT_FALSE(client.Open(0, false, BOARDTYPE_DRIVER_B, host.c_str()));
  EXPECT_FALSE(client.nubSocket.Valid());
  EXPECT_EQ(client.nubHandle, -1);
  EXPECT_FALSE(client.IsOpen());
}

TEST(NubClientOpen, AnswerOfAnotherTypeIsAnOpenFailure) {
  FakeNubPeer peer([](const LoggedNubRequest&) { return Reply(ReadAnswer(3, 5, 0, 1)); });
  const std::string host = peer.HostName();
  NubTestClient client;
  client.nubSocket = nub::Connect(host);
  ASSERT_TRUE(client.nubSocket.Valid());
  // An answer of another type to the open request gives -8 and leaves the handle at -1.
  EXPECT_EQ(client.NubOpen(0, BOARDTYPE_DRIVER_B), -8);
  EXPECT_EQ(client.nubHandle, -1);
}

TEST(NubClientOpen, RequestsWithoutAConnectionFailAtOnce) {
  NubTestClient client;
  std::uint32_t value = kUntouched;
  EXPECT_EQ(client.NubReadRegister(0, value, 0xFFFFFFFF, 0), -1);
  EXPECT_EQ(client.NubWriteRegister(0, 0, 0xFFFFFFFF, 0), -1);
  EXPECT_EQ(client.NubWaitForInterrupt(0, 10), -1);
  // Each request fails with -1 without a connection, and OpenRemote with no host and CloseRemote
  // with nothing open both answer false.
  EXPECT_FALSE(client.OpenRemote(0, false, BOARDTYPE_DRIVER_B, nullptr));
  EXPECT_FALSE(client.CloseRemote());
}

TEST(NubClientOpen, UnreachableHostFails) {
  // A port nobody listens on: a peer that went away.
  std::string host;
  {
    // The peer is destroyed at the end of this block, so its host name names a port with no
    // listener.
    FakeNubPeer gone([](const LoggedNubRequest&) { return Silence(); });
    host = gone.HostName();
  }
  NubTestClient client;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(client.OpenRemote(0, false, BOARDTYPE_DRIVER_B, host.c_str()));
  // The failed connect is reported on stderr, and no socket is kept.
  EXPECT_NE(testing::internal::GetCapturedStderr().find("connect"), std::string::npos);
  EXPECT_FALSE(client.nubSocket.Valid());
}

TEST(NubClientOpen, SecondOpenOnTheSameHostReusesTheConnection) {
  std::int32_t next = 1;
  // Every open the peer answers hands out the next handle, so the second open can be told apart.
  FakeNubPeer peer([&next](const LoggedNubRequest&) { return Reply(OpenAnswer(3, next++)); });
  const std::string host = peer.HostName();
  NubTestClient client;
  EXPECT_TRUE(client.OpenRemote(0, false, BOARDTYPE_DRIVER_B, host.c_str()));
  EXPECT_EQ(client.nubHandle, 1);
  // A second OpenRemote to the same host reuses the accepted connection and takes the new handle
  // from its own open request.
  EXPECT_TRUE(client.OpenRemote(1, false, BOARDTYPE_DRIVER_B, host.c_str()));
  EXPECT_EQ(client.nubHandle, 2);
  EXPECT_EQ(peer.Accepted(), 1);
  EXPECT_EQ(peer.Requests().size(), 2u);
  // CloseRemote resets the handle to -1 and the protocol version to 0.
  EXPECT_TRUE(client.CloseRemote());
  EXPECT_EQ(client.nubHandle, -1);
  EXPECT_EQ(client.GetNubProtocolVersion(), 0u);
}

}  // namespace

namespace {

// What a failed open leaves for a tool to name, peer by peer: the driver's result code and the
// cause the transport recorded.
TEST(NubClientOpenProblems, EachPeerThatGivesNoOpenAnswerIsNamedForWhatItDid) {
  // Turns text into the raw bytes a peer sends, for the case that answers with text that is no nub
  // message.
  const auto bytes = [](std::string_view text) {
    const auto view = std::as_bytes(std::span(text.data(), text.size()));
    return std::vector<std::byte>(view.begin(), view.end());
  };
  struct Case {
    const char* name;
    PeerReply reply;
    std::int32_t code;
    nub::ConnectionTrouble trouble;
  };
  // Each peer that gives no usable open answer maps to a result code and to a recorded cause.
  // Closing gives ClosedBeforeAnswer, and text gives NotANubServer like a read answer does. A
  // hello answer gives RefusedByLimits, and silence gives NoAnswer.
  const Case cases[] = {
      {"closes without an answer",
       {PeerReply::Action::Close, {}, 1, 0},
       nub::kPeerClosed,
       nub::ConnectionTrouble::ClosedBeforeAnswer},
      {"answers with text",
       {PeerReply::Action::Answer, bytes("SSH-2.0-OpenSSH_9.2\r\n"), 1, 0},
       nub::kShortAnswer,
       nub::ConnectionTrouble::NotANubServer},
      {"answers a read to the open",
       {PeerReply::Action::Answer, AnswerMessage(3, nub::kTypeReadRegister, nub::Payload(24)), 1,
        0},
       -8,
       nub::ConnectionTrouble::NotANubServer},
      {"answers with the handshake: full",
       {PeerReply::Action::Answer,
        nub::BuildMessage(3, nub::AnswerType(nub::kTypeHello), {}).value(), 1, 0},
       -8,
       nub::ConnectionTrouble::RefusedByLimits},
      {"says nothing",
       {PeerReply::Action::Silent, {}, 1, 0},
       nub::kNoAnswer,
       nub::ConnectionTrouble::NoAnswer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeNubPeer peer([&](const LoggedNubRequest&) { return c.reply; });
    NubTestClient client;
    client.nubSocket = nub::Connect(peer.HostName());
    ASSERT_TRUE(client.nubSocket.Valid());
    // Clearing the recorded problem first means the check sees only what this open recorded.
    nub::ForgetConnectionProblem();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(client.NubOpen(0, BOARDTYPE_DRIVER_B), c.code);
    // The captured output is read only to end the capture; its text is not checked here.
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    const nub::ConnectionProblem& problem = nub::LastConnectionProblem();
    EXPECT_EQ(problem.trouble, c.trouble);
    EXPECT_EQ(problem.peer, peer.HostName());
    const std::string said = nub::DescribeConnectionProblem(problem);
    // The description names the peer's host, so a tool can tell which connection failed.
    EXPECT_NE(said.find(peer.HostName()), std::string::npos) << said;
  }
  // An answered open, even a refused one, leaves no problem behind.
  FakeNubPeer peer([](const LoggedNubRequest&) {
    // This peer answers the open with handle -1: the open is refused, but it was answered.
    return PeerReply{PeerReply::Action::Answer, OpenAnswer(3, -1), 1, 0};
  });
  NubTestClient client;
  client.nubSocket = nub::Connect(peer.HostName());
  testing::internal::CaptureStdout();
  EXPECT_EQ(client.NubOpen(0, BOARDTYPE_DRIVER_B), nub::kInvalidHandle);
  testing::internal::GetCapturedStdout();
  // The refused open gives the invalid-handle code, yet no connection problem is recorded.
  EXPECT_EQ(nub::LastConnectionProblem().trouble, nub::ConnectionTrouble::None);
}

}  // namespace
