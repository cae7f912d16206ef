#include "nub_server.h"

#include "driver/nub_protocol.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <new>
#include <system_error>

namespace orvik::nubserver {

namespace {
// How often the accept loop looks at the stop flag.
constexpr int kStopCheckMs = 100;
// After an accept that failed for want of a resource, the next try waits this long, doubling up
// to the longest: the loop must not burn a core while nothing can be accepted.
constexpr int kFirstBackoffMs = 10;
constexpr int kLongestBackoffMs = 1000;
// An answer the peer does not take within this time ends its connection.
constexpr int kSendTimeoutSeconds = 5;

std::optional<std::uint32_t> ParseIPv4(std::string_view text) {
  in_addr parsed{};
  const std::string addressText(text);
  if (inet_pton(AF_INET, addressText.c_str(), &parsed) != 1) return std::nullopt;
  return ntohl(parsed.s_addr);
}

std::string PeerText(const sockaddr_in& peer) {
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(peer.sin_port));
}

bool IsResourceShortage(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

}  // namespace

std::optional<std::pair<std::string, std::uint16_t>> ParseListenAddress(std::string_view text) {
  std::string_view address = text;
  std::uint16_t port = 7474;
  if (const std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
    const std::string_view portText = text.substr(colon + 1);
    const auto [end, error] =
        std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (portText.empty() || error != std::errc() || end != portText.data() + portText.size()) {
      return std::nullopt;
    }
    address = text.substr(0, colon);
  }
  if (!ParseIPv4(address)) return std::nullopt;
  return std::make_pair(std::string(address), port);
}

std::optional<AllowedNetwork> ParseAllowedNetwork(std::string_view text) {
  std::uint32_t bits = 32;
  std::string_view address = text;
  if (const std::size_t slash = text.find('/'); slash != std::string_view::npos) {
    const std::string_view bitsText = text.substr(slash + 1);
    const auto [end, error] =
        std::from_chars(bitsText.data(), bitsText.data() + bitsText.size(), bits);
    if (bitsText.empty() || error != std::errc() || end != bitsText.data() + bitsText.size() ||
        bits > 32) {
      return std::nullopt;
    }
    address = text.substr(0, slash);
  }
  const std::optional<std::uint32_t> parsed = ParseIPv4(address);
  if (!parsed) return std::nullopt;
  const std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
  return AllowedNetwork{*parsed & mask, mask};
}

bool IsLoopbackAddress(std::string_view address) {
  const std::optional<std::uint32_t> parsed = ParseIPv4(address);
  return parsed && (*parsed >> 24) == 127;
}

NubServer::NubServer(ServerOptions options)
    : options_(std::move(options)), budget_(options_.maxOpens) {
  connectionSettings_.handler.protocolVersion = options_.protocolVersion;
  connectionSettings_.handler.maxOpensPerConnection = options_.maxOpensPerConnection;
  connectionSettings_.handler.readOnly = options_.readOnly;
  connectionSettings_.idleTimeout = options_.idleTimeout;
  connectionSettings_.requestTimeout = options_.requestTimeout;
}

std::unique_ptr<NubServer> NubServer::Listen(const ServerOptions& options, std::string& error) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(options.port);
  if (inet_pton(AF_INET, options.address.c_str(), &address.sin_addr) != 1) {
    error = "bad listen address '" + options.address + "' (a numeric IPv4 address)";
    return nullptr;
  }
  if (options.allow.empty() && !IsLoopbackAddress(options.address)) {
    error = "listening on " + options.address +
            " would let any peer that reaches it change the boards; give the peers with --allow "
            "ADDR[/BITS]";
    return nullptr;
  }
  std::unique_ptr<NubServer> server(new NubServer(options));
  server->listening_ = NubSocket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!server->listening_.Valid()) {
    error = std::string("cannot make a socket: ") + std::strerror(errno);
    return nullptr;
  }
  const int fd = server->listening_.Descriptor();
  const int reuse = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    error = "cannot listen on " + options.address + ":" + std::to_string(options.port) + ": " +
            std::strerror(errno);
    return nullptr;
  }
  if (::listen(fd, SOMAXCONN) != 0) {
    error = std::string("cannot listen: ") + std::strerror(errno);
    return nullptr;
  }
  sockaddr_in bound{};
  socklen_t boundLength = sizeof bound;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundLength);
  server->port_ = ntohs(bound.sin_port);
  server->spareDescriptor_ = orvik::win::FileDescriptor(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  return server;
}

NubServer::~NubServer() {
  RequestStop();
  CloseEveryConnection();
}

void NubServer::CloseEveryConnection() {
  // A shut-down socket wakes its thread at once, even one blocked sending to a peer that reads
  // nothing.
  for (Connection& connection : connections_) {
    ::shutdown(connection.socket.Descriptor(), SHUT_RDWR);
  }
  for (Connection& connection : connections_) {
    if (connection.thread.joinable()) connection.thread.join();
  }
  connections_.clear();
}

void NubServer::Log(const std::string& line) const {
  if (options_.log) options_.log(line);
}

void NubServer::ReapFinishedConnections() {
  for (auto it = connections_.begin(); it != connections_.end();) {
    if (it->finished.load()) {
      it->thread.join();
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
  std::erase_if(addressOpens_, [](const auto& entry) { return entry.second.expired(); });
}

std::shared_ptr<OpenBudget> NubServer::AddressOpensFor(std::uint32_t peerAddress) {
  if (const auto found = addressOpens_.find(peerAddress); found != addressOpens_.end()) {
    if (std::shared_ptr<OpenBudget> share = found->second.lock()) return share;
  }
  auto share = std::make_shared<OpenBudget>(options_.maxOpensPerAddress);
  addressOpens_[peerAddress] = share;
  return share;
}

std::optional<std::string> NubServer::MakeRoomFor(std::uint32_t peerAddress,
                                                  const std::string& peer) {
  // Evicted connections are on their way out: their places are free already.
  std::size_t serving = 0;
  std::size_t fromAddress = 0;
  for (const Connection& connection : connections_) {
    if (connection.finished.load() || connection.progress.Evicted()) continue;
    ++serving;
    if (connection.peerAddress == peerAddress) ++fromAddress;
  }
  const bool addressFull = fromAddress >= options_.maxConnectionsPerAddress;
  if (!addressFull && serving < options_.maxConnections) return std::nullopt;
  // The oldest connection (of the address, when the address is what is full) that has not yet
  // sent a whole request gives way. The list is in the order of acceptance.
  for (Connection& connection : connections_) {
    if (connection.finished.load() || !connection.progress.Fresh()) continue;
    if (addressFull && connection.peerAddress != peerAddress) continue;
    if (!connection.progress.TryEvict()) continue;
    ::shutdown(connection.socket.Descriptor(), SHUT_RDWR);
    Log(connection.name + " gives way to " + peer + ": it has sent no whole request and " +
        (addressFull
             ? "its address has " + std::to_string(fromAddress) +
                   " connections (--max-connections-per-address)"
             : "the server has " + std::to_string(serving) + " connections (--max-connections)"));
    return std::nullopt;
  }
  return addressFull ? "its address already has " + std::to_string(fromAddress) +
                           " connections, each busy with requests or boards "
                           "(--max-connections-per-address)"
                     : "already serving " + std::to_string(serving) +
                           " connections, each busy with requests or boards (--max-connections)";
}

void NubServer::Refuse(NubSocket socket, const std::string& peer, const std::string& why) {
  Log(peer + " refused: " + why);
  if (!socket.Valid()) return;
  // The handshake's answer where the client awaits the answer to its open, then the end of the
  // connection: the client tells a server that refused it from one that vanished or is no nub.
  if (const auto message =
          nub::BuildMessage(options_.protocolVersion, nub::AnswerType(nub::kTypeHello), {})) {
    ::send(socket.Descriptor(), message->data(), message->size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  }
  ::shutdown(socket.Descriptor(), SHUT_WR);
  // The client's open request may be here already: read it, so that the close does not reset the
  // connection before the client has read the answer.
  std::array<std::byte, 512> sink{};
  while (::recv(socket.Descriptor(), sink.data(), sink.size(), MSG_DONTWAIT) > 0) {}
}

void NubServer::Run() {
  while (!stopping_.load()) {
    ReapFinishedConnections();
    if (acceptBackoffMs_ > 0) {
      pollfd nothing{-1, 0, 0};
      ::poll(&nothing, 0, acceptBackoffMs_);
    }
    pollfd waiting{listening_.Descriptor(), POLLIN, 0};
    if (::poll(&waiting, 1, kStopCheckMs) <= 0) continue;
    try {
      Accept();
    } catch (const std::bad_alloc&) {
      // Not even the log line could be made: wait for memory before the next connection.
      acceptBackoffMs_ = kLongestBackoffMs;
    }
  }
  CloseEveryConnection();
}

void NubServer::Accept() {
  sockaddr_in peer{};
  socklen_t peerLength = sizeof peer;
  NubSocket accepted(::accept4(listening_.Descriptor(), reinterpret_cast<sockaddr*>(&peer),
                               &peerLength, SOCK_CLOEXEC));
  if (!accepted.Valid()) {
    const int error = errno;
    if (!IsResourceShortage(error)) return;  // the peer gave up, or a signal: try again
    if (acceptBackoffMs_ == 0) {
      Log(std::string("cannot accept a connection: ") + std::strerror(error) +
          "; waiting connections are closed until it passes");
    }
    acceptBackoffMs_ = std::min(std::max(acceptBackoffMs_ * 2, kFirstBackoffMs), kLongestBackoffMs);
    // With the spare descriptor freed, the waiting connection can be taken and closed, so that its
    // peer learns at once instead of hanging in the backlog.
    if ((error == EMFILE || error == ENFILE) && spareDescriptor_.Valid()) {
      spareDescriptor_.Reset();
      NubSocket(::accept4(listening_.Descriptor(), nullptr, nullptr, SOCK_CLOEXEC));
      spareDescriptor_ = orvik::win::FileDescriptor(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    }
    return;
  }
  acceptBackoffMs_ = 0;
  const std::string peerText = PeerText(peer);
  const std::uint32_t peerAddress = ntohl(peer.sin_addr.s_addr);
  if (!options_.allow.empty() &&
      std::none_of(options_.allow.begin(), options_.allow.end(),
                   [&](const AllowedNetwork& network) { return network.Contains(peerAddress); })) {
    Log(peerText + " refused: not in --allow");
    return;
  }
  if (const std::optional<std::string> full = MakeRoomFor(peerAddress, peerText)) {
    Refuse(std::move(accepted), peerText, *full);
    return;
  }
  const timeval sendTimeout{kSendTimeoutSeconds, 0};
  ::setsockopt(accepted.Descriptor(), SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
  StartConnection(std::move(accepted), peerAddress, peerText);
}

void NubServer::StartConnection(NubSocket socket, std::uint32_t peerAddress,
                                const std::string& peer) {
  const std::uint64_t number = ++connectionCount_;
  const std::string name = peer + " (connection " + std::to_string(number) + ")";
  Log(name + " opened");
  try {
    Connection& connection = connections_.emplace_back();
    connection.socket = std::move(socket);
    connection.peerAddress = peerAddress;
    connection.name = name;
    try {
      connection.addressOpens = AddressOpensFor(peerAddress);
      connection.thread = std::thread([this, &connection] {
        const std::string summary =
            ServeConnection(connection.socket, connectionSettings_, budget_,
                            connection.addressOpens.get(), connection.progress, stopping_);
        try {
          Log(connection.name + " closed: " + summary);
        } catch (...) {
          // A log line that cannot be made is lost; the connection still ends cleanly.
        }
        connection.finished.store(true);
      });
    } catch (...) {
      connections_.pop_back();
      throw;
    }
  } catch (const std::system_error& error) {
    Log(name + " closed: no thread for it (" + error.what() + ")");
    acceptBackoffMs_ = std::max(acceptBackoffMs_, kFirstBackoffMs);
    return;
  } catch (const std::bad_alloc&) {
    Log(name + " closed: out of memory");
    acceptBackoffMs_ = std::max(acceptBackoffMs_, kFirstBackoffMs);
    return;
  }
}

}  // namespace orvik::nubserver
