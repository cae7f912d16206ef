// The nub server: serves the boards of this computer to nub clients over TCP. One thread accepts;
// each connection gets a thread of its own and its own board handles.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "driver/nub_socket.h"

namespace orvik::nubserver {

struct ServerOptions {
  std::string address = "127.0.0.1";
  std::uint16_t port = 7474;  // 0: any free port
  std::uint32_t protocolVersion = 3;
};

// "ADDR" or "ADDR:PORT" (numeric IPv4); nullopt when it does not parse.
std::optional<std::pair<std::string, std::uint16_t>> ParseListenAddress(std::string_view text);

class NubServer {
 public:
  // Bound and listening, or null with the reason in error.
  static std::unique_ptr<NubServer> Listen(const ServerOptions& options, std::string& error);
  ~NubServer();
  NubServer(const NubServer&) = delete;
  NubServer& operator=(const NubServer&) = delete;

  const std::string& Address() const noexcept { return options_.address; }
  std::uint16_t Port() const noexcept { return port_; }

  // Accepts and serves until RequestStop; then waits for every connection to end.
  void Run();
  // Safe from a signal handler.
  void RequestStop() noexcept { stopping_.store(true); }

 private:
  explicit NubServer(ServerOptions options) : options_(std::move(options)) {}
  void ReapFinishedConnections();

  struct ConnectionThread {
    std::thread thread;
    std::atomic<bool> finished{false};
  };

  ServerOptions options_;
  NubSocket listening_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  static_assert(std::atomic<bool>::is_always_lock_free);
  std::list<ConnectionThread> connections_;
};

// Serves one connection until the peer leaves, sends something that is not a valid request, or
// stop is set. Board handles are unique within the process.
void ServeConnection(NubSocket socket, std::uint32_t protocolVersion,
                     const std::atomic<bool>& stop);

}  // namespace orvik::nubserver
