#include "driver/nub_client_transport.h"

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

}  // namespace

NubSocket Connect(std::string_view hostAndPort) {
  std::string host(hostAndPort);
  std::uint16_t port = kDefaultPort;
  if (const std::size_t colon = hostAndPort.rfind(':'); colon != std::string_view::npos) {
    const std::string_view portText = hostAndPort.substr(colon + 1);
    std::uint16_t parsed = 0;
    const auto [end, error] =
        std::from_chars(portText.data(), portText.data() + portText.size(), parsed);
    if (portText.empty() || error != std::errc() || end != portText.data() + portText.size()) {
      PrintSystemError("connect", EINVAL);
      return NubSocket();
    }
    port = parsed;
    host = std::string(hostAndPort.substr(0, colon));
  }

  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
    PrintSystemError("connect", EHOSTUNREACH);
    return NubSocket();
  }
  const AddressList addresses(found);

  NubSocket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.Valid()) {
    PrintSystemError("socket", errno);
    return NubSocket();
  }
  sockaddr_in address{};
  std::memcpy(&address, addresses->ai_addr, sizeof address);
  address.sin_port = htons(port);
  if (::connect(socket.Descriptor(), reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
      0) {
    PrintSystemError("connect", errno);
    return NubSocket();
  }
  return socket;
}

std::int32_t SendAll(const NubSocket& socket, std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(socket.Descriptor(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return kSendFailed;
    bytes = bytes.subspan(static_cast<std::size_t>(sent));
  }
  return kSuccess;
}

std::int32_t ReceiveOnce(const NubSocket& socket, int timeoutMs, std::vector<std::byte>& into) {
  pollfd waiting{socket.Descriptor(), POLLIN, 0};
  int ready = 0;
  do {
    ready = ::poll(&waiting, 1, timeoutMs);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) {
    PrintSystemError("recvtimeout_sec", errno);
    return kReceiveFailed;
  }
  if (ready == 0) return kNoAnswer;
  if (into.size() >= kMaxMessageBytes) return kSuccess;

  const std::size_t had = into.size();
  into.resize(kMaxMessageBytes);
  ssize_t received = 0;
  do {
    received = ::recv(socket.Descriptor(), into.data() + had, kMaxMessageBytes - had, 0);
  } while (received < 0 && errno == EINTR);
  into.resize(had + (received > 0 ? static_cast<std::size_t>(received) : 0));
  if (received == 0) return kPeerClosed;
  if (received < 0) {
    PrintSystemError("recvtimeout_sec", errno);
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
  if (!tag) {
    answer.code = kind.wrongAnswerCode;
    return answer;
  }
  const CheckedMessage checked =
      CheckMessage(message, HeaderTypeFor(version, answerType), *tag, payloadBytes);
  answer.version = checked.header.version;
  if (checked.check == Check::Short) {
    answer.code = kShortAnswer;
    return answer;
  }
  if (checked.check == Check::Mismatch) {
    answer.code = kind.wrongAnswerCode;
    return answer;
  }
  answer.payload = checked.payload;
  answer.code = kSuccess;
  if (static_cast<std::int32_t>(WordAt(answer.payload, 0).value_or(0)) == -1) {
    std::fputs(std::string(kind.invalidHandleText).c_str(), stdout);
    std::fflush(stdout);
    answer.code = kInvalidHandle;
  }
  return answer;
}

}  // namespace nub
