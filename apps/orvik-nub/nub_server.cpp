#include "nub_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace orvik::nubserver {

namespace {
// How often the accept and receive loops look at the stop flag.
constexpr int kStopCheckMs = 100;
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
  in_addr parsed{};
  const std::string addressText(address);
  if (inet_pton(AF_INET, addressText.c_str(), &parsed) != 1) return std::nullopt;
  return std::make_pair(addressText, port);
}

std::unique_ptr<NubServer> NubServer::Listen(const ServerOptions& options, std::string& error) {
  std::unique_ptr<NubServer> server(new NubServer(options));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(options.port);
  if (inet_pton(AF_INET, options.address.c_str(), &address.sin_addr) != 1) {
    error = "bad listen address '" + options.address + "'";
    return nullptr;
  }
  server->listening_ = NubSocket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!server->listening_.Valid()) {
    error = std::string("socket: ") + std::strerror(errno);
    return nullptr;
  }
  const int fd = server->listening_.Descriptor();
  const int reuse = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    error = std::string("bind: ") + std::strerror(errno);
    return nullptr;
  }
  if (::listen(fd, 16) != 0) {
    error = std::string("listen: ") + std::strerror(errno);
    return nullptr;
  }
  sockaddr_in bound{};
  socklen_t boundLength = sizeof bound;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundLength);
  server->port_ = ntohs(bound.sin_port);
  return server;
}

NubServer::~NubServer() {
  RequestStop();
  for (ConnectionThread& connection : connections_) {
    if (connection.thread.joinable()) connection.thread.join();
  }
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
}

void NubServer::Run() {
  while (!stopping_.load()) {
    ReapFinishedConnections();
    pollfd waiting{listening_.Descriptor(), POLLIN, 0};
    if (::poll(&waiting, 1, kStopCheckMs) <= 0) continue;
    NubSocket accepted(::accept4(listening_.Descriptor(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!accepted.Valid()) continue;
    ConnectionThread& connection = connections_.emplace_back();
    connection.thread = std::thread(
        [this, &connection](NubSocket socket) {
          ServeConnection(std::move(socket), options_.protocolVersion, stopping_);
          connection.finished.store(true);
        },
        std::move(accepted));
  }
  for (ConnectionThread& connection : connections_) {
    if (connection.thread.joinable()) connection.thread.join();
  }
  connections_.clear();
}

}  // namespace orvik::nubserver
