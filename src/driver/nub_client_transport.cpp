/*
 * Talks to a nub server over IPv4 TCP: it connects, sends framed requests, waits for and checks
 * answers, and keeps a per-thread record of the last connection trouble that
 * DescribeConnectionProblem turns into a sentence. ReceiveOnce records the peer it heard from so
 * that CheckAnswer, which sees only bytes, can name it when an open's answer is wrong. ProbeServer
 * runs a whole open exchange that a nub server refuses, then puts the problem record back as it
 * found it.
 */
#include "driver/nub_client_transport.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace nub {

namespace {

struct AddressListDeleter {
  void operator()(addrinfo* list) const noexcept { freeaddrinfo(list); }
};
using AddressList = std::unique_ptr<addrinfo, AddressListDeleter>;

void PrintSystemError(const char* what, int error) {
  std::fprintf(stderr, "%s: %s\n", what, std::strerror(error));
}

// Per thread, so one thread's failure never shows up as another's; an accepted answer in
// CheckAnswer clears it.
thread_local ConnectionProblem lastProblem;

void NoteProblem(ConnectionTrouble trouble, std::string peer, std::string detail = {}) {
  lastProblem.trouble = trouble;
  lastProblem.peer = std::move(peer);
  lastProblem.detail = std::move(detail);
}

// "ADDR:PORT" of the socket's peer, or "the nub server" when the socket cannot say.
std::string PeerOf(const NubSocket& socket) {
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  if (::getpeername(socket.Descriptor(), reinterpret_cast<sockaddr*>(&peer), &length) != 0) {
    return "the nub server";
  }
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(peer.sin_port));
}

// Where the last answer came from, for the checks that see only its bytes.
thread_local std::string lastPeer;

// Port and name-resolution failures also report the step as "connect", carrying EINVAL or
// EHOSTUNREACH.
struct Connected {
  NubSocket socket;
  const char* failedStep = "connect";
  int error = 0;
};

Connected ConnectQuietly(std::string_view hostAndPort) {
  Connected result;
  std::string host(hostAndPort);
  std::uint16_t port = kDefaultPort;
  // The last colon splits off the port, which must be a whole decimal number that fits 16 bits:
  // "host:" or "host:70000" gives EINVAL. Without a colon the default port is used.
  if (const std::size_t colon = hostAndPort.rfind(':'); colon != std::string_view::npos) {
    const std::string_view portText = hostAndPort.substr(colon + 1);
    std::uint16_t parsed = 0;
    const auto [end, error] =
        std::from_chars(portText.data(), portText.data() + portText.size(), parsed);
    if (portText.empty() || error != std::errc() || end != portText.data() + portText.size()) {
      result.error = EINVAL;
      return result;
    }
    port = parsed;
    host = std::string(hostAndPort.substr(0, colon));
  }

  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // Only IPv4 stream addresses are asked for, and only the first one found is tried.
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
    result.error = EHOSTUNREACH;
    return result;
  }
  const AddressList addresses(found);

  NubSocket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.Valid()) {
    result.failedStep = "socket";
    result.error = errno;
    return result;
  }
  sockaddr_in address{};
  // With AF_INET hinted, ai_addr holds a sockaddr_in; the port is set afterwards because no
  // service was given to getaddrinfo.
  std::memcpy(&address, addresses->ai_addr, sizeof address);
  address.sin_port = htons(port);
  if (::connect(socket.Descriptor(), reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
      0) {
    result.error = errno;
    return result;
  }
  result.socket = std::move(socket);
  return result;
}

// The handshake's own answer where the answer to an open belongs: the server's way of saying that
// it is full before it closes the connection.
bool IsHandshakeAnswer(std::span<const std::byte> message) {
  // Accepted only when the header reads, this version has a tag for the hello answer, and the
  // message checks with an empty payload.
  const std::optional<Header> header = ReadHeader(message);
  if (!header) return false;
  const std::optional<std::string_view> tag = TagFor(header->version, AnswerType(kTypeHello));
  return tag && CheckMessage(message, AnswerType(kTypeHello), *tag, 0).check == Check::Accepted;
}

// What an open's answer that is not an open answer says of the peer.
void NoteWrongOpenAnswer(std::span<const std::byte> message, const std::string& peer) {
  if (IsHandshakeAnswer(message)) {
    NoteProblem(ConnectionTrouble::RefusedByLimits, peer);
  } else {
    // The detail completes the sentence "it answered 12 bytes that are not the nub handshake",
    // with "byte" for a single byte.
    NoteProblem(ConnectionTrouble::NotANubServer, peer,
                std::to_string(message.size()) + (message.size() == 1 ? " byte" : " bytes"));
  }
}

}  // namespace

const ConnectionProblem& LastConnectionProblem() { return lastProblem; }

void ForgetConnectionProblem() { lastProblem = ConnectionProblem{}; }

std::string DescribeConnectionProblem(const ConnectionProblem& problem) {
  const std::string& peer = problem.peer;
  switch (problem.trouble) {
    case ConnectionTrouble::None:
      return {};
    case ConnectionTrouble::ClosedBeforeAnswer:
      return "closed by " + peer + " before it answered (its connection limits may be full)";
    case ConnectionTrouble::NoAnswer:
      return "timed out: " + peer + " did not answer within " + problem.detail +
             " (is it a nub server, and is it stalled?)";
    case ConnectionTrouble::ReceiveFailed:
      return "the answer from " + peer + " could not be received: " + problem.detail;
    case ConnectionTrouble::NotANubServer:
      return peer + " is not a nub server: it answered " + problem.detail +
             " that are not the nub handshake (is the port right?)";
    case ConnectionTrouble::RefusedByLimits:
      return "refused by the nub server at " + peer +
             ": its connection limits are full, every connection it serves being busy (its log "
             "names the limit: --max-connections, --max-connections-per-address); try again "
             "later";
  }
  // Reached only for a value outside the listed enumerators.
  return {};
}

NubSocket Connect(std::string_view hostAndPort) {
  Connected connected = ConnectQuietly(hostAndPort);
  // On failure the step and system error go to stderr, and the socket handed back is the one that
  // failed to connect.
  if (!connected.socket.Valid()) PrintSystemError(connected.failedStep, connected.error);
  return std::move(connected.socket);
}

std::optional<std::string> ProbeServer(std::string_view hostAndPort) {
  std::string peer(hostAndPort);
  // The default port is appended only for the messages; ConnectQuietly still gets the text as
  // typed.
  if (peer.find(':') == std::string::npos) peer += ":" + std::to_string(kDefaultPort);
  const Connected connected = ConnectQuietly(hostAndPort);
  if (!connected.socket.Valid()) {
    return "cannot reach the nub server at " + peer + ": " + std::strerror(connected.error);
  }
  // A board number past 16 bits of a type that names no driver family: a nub server refuses it
  // without opening anything.
  Payload request(FindRequestKind(kTypeOpen)->payloadBytes);
  request.PutWord(0, 0x10000);
  request.PutWord(1, 0x7FFFFFFF);
  if (SendRequest(connected.socket, kNewestVersion, kTypeOpen, request.Bytes()) != kSuccess) {
    // A failed send is reported in the same words as a connection closed before answering.
    return "closed by " + peer + " before it answered (its connection limits may be full)";
  }
  // The probe must not disturb the caller's record, so it is saved here and restored after the
  // answer is judged.
  const ConnectionProblem before = lastProblem;
  std::vector<std::byte> answer;
  const std::int32_t code =
      ReceiveOnce(connected.socket, kAnswerTimeoutMs, answer, ReceiveReport::Quiet);
  std::optional<std::string> problem;
  if (code != kSuccess) {
    // The typed address replaces the one getpeername gave, so the message names what the user
    // asked for.
    lastProblem.peer = peer;
    problem = DescribeConnectionProblem(lastProblem);
  } else {
    const std::optional<Header> header = ReadHeader(answer);
    // The header's own version picks the tag when it reads; otherwise the newest version is
    // assumed so that a check can still be attempted.
    const std::optional<std::string_view> tag =
        TagFor(header ? header->version : kNewestVersion, AnswerType(kTypeOpen));
    if (!header || !tag ||
        CheckMessage(answer, AnswerType(kTypeOpen), *tag, request.Bytes().size()).check !=
            Check::Accepted) {
      NoteWrongOpenAnswer(answer, peer);
      problem = DescribeConnectionProblem(lastProblem);
    }
  }
  lastProblem = before;
  return problem;
}

std::int32_t SendAll(const NubSocket& socket, std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE.
    const ssize_t sent = ::send(socket.Descriptor(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    // A send of 0 bytes is treated as failure so the loop cannot spin without progress.
    if (sent <= 0) return kSendFailed;
    bytes = bytes.subspan(static_cast<std::size_t>(sent));
  }
  return kSuccess;
}

std::int32_t ReceiveOnce(const NubSocket& socket, int timeoutMs, std::vector<std::byte>& into,
                         ReceiveReport report) {
  pollfd waiting{socket.Descriptor(), POLLIN, 0};
  int ready = 0;
  // Interrupted polls are retried, each time with the full timeout again.
  do {
    ready = ::poll(&waiting, 1, timeoutMs);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) {
    const int error = errno;
    if (report == ReceiveReport::ToErrorStream) PrintSystemError("recvtimeout_sec", error);
    NoteProblem(ConnectionTrouble::ReceiveFailed, PeerOf(socket), std::strerror(error));
    return kReceiveFailed;
  }
  if (ready == 0) {
    NoteProblem(ConnectionTrouble::NoAnswer, PeerOf(socket),
                timeoutMs % 1000 == 0 ? std::to_string(timeoutMs / 1000) + " s"
                                      : std::to_string(timeoutMs) + " ms");
    return kNoAnswer;
  }
  // Recorded before reading, so CheckAnswer can name the peer even if the answer turns out wrong.
  lastPeer = PeerOf(socket);
  // A buffer already at the message limit is left unread and reported as a success.
  if (into.size() >= kMaxMessageBytes) return kSuccess;

  // Bytes are appended after any already held, in a single recv that may deliver only part of a
  // message; with 10 held and 30 arriving, the buffer ends at 40.
  const std::size_t had = into.size();
  into.resize(kMaxMessageBytes);
  ssize_t received = 0;
  do {
    received = ::recv(socket.Descriptor(), into.data() + had, kMaxMessageBytes - had, 0);
  } while (received < 0 && errno == EINTR);
  into.resize(had + (received > 0 ? static_cast<std::size_t>(received) : 0));
  // A read of 0 bytes means the peer closed in order without answering.
  if (received == 0) {
    NoteProblem(ConnectionTrouble::ClosedBeforeAnswer, lastPeer);
    return kPeerClosed;
  }
  if (received < 0) {
    const int error = errno;
    if (report == ReceiveReport::ToErrorStream) PrintSystemError("recvtimeout_sec", error);
    // A peer that closes with our request unread resets the connection: it closed before it
    // answered, just the same.
    NoteProblem(error == ECONNRESET ? ConnectionTrouble::ClosedBeforeAnswer
                                    : ConnectionTrouble::ReceiveFailed,
                lastPeer, std::strerror(error));
    return kReceiveFailed;
  }
  return kSuccess;
}

std::int32_t SendRequest(const NubSocket& socket, std::uint32_t version, std::uint32_t type,
                         std::span<const std::byte> payload) {
  if (!socket.Valid()) return kNoConnection;
  const std::optional<std::vector<std::byte>> message = BuildMessage(version, type, payload);
  if (!message) return kMessageNotBuilt;
  return SendAll(socket, *message);
}

Answer CheckAnswer(const RequestKind& kind, std::uint32_t version,
                   std::span<const std::byte> message, std::size_t payloadBytes) {
  Answer answer;
  const std::uint32_t answerType = AnswerType(kind.type);
  const std::optional<std::string_view> tag = TagFor(version, answerType);
  // A version with no tag for this answer type is treated as a wrong answer of this request kind.
  if (!tag) {
    answer.code = kind.wrongAnswerCode;
    return answer;
  }
  const CheckedMessage checked =
      CheckMessage(message, HeaderTypeFor(version, answerType), *tag, payloadBytes);
  answer.version = checked.header.version;
  // Only the answer to an open explains a failed check into the problem record, as a full server
  // or a port that is not a nub server.
  if (checked.check != Check::Accepted && kind.type == kTypeOpen) {
    NoteWrongOpenAnswer(message, lastPeer);
  }
  if (checked.check == Check::Short) {
    answer.code = kShortAnswer;
    return answer;
  }
  if (checked.check == Check::Mismatch) {
    answer.code = kind.wrongAnswerCode;
    return answer;
  }
  ForgetConnectionProblem();
  answer.payload = checked.payload;
  answer.code = kSuccess;
  // A first payload word of -1 marks an invalid handle and prints the kind's text to stdout; an
  // empty payload reads as 0 and passes.
  if (static_cast<std::int32_t>(WordAt(answer.payload, 0).value_or(0)) == -1) {
    std::fputs(std::string(kind.invalidHandleText).c_str(), stdout);
    std::fflush(stdout);
    answer.code = kInvalidHandle;
  }
  return answer;
}

}  // namespace nub
