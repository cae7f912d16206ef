// The nub server: serves the boards of this computer to nub clients over TCP. One thread accepts;
// each connection gets a thread of its own and its own board handles. Whatever a peer does, it
// cannot take the board from local programs (opens are capped), hold a connection forever
// (idle connections are closed), or stop the server (connections are capped, resource errors
// refuse one connection and are logged).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "driver/nub_socket.h"
#include "request_handler.h"
#include "win/file_descriptor.h"

namespace orvik::nubserver {

// An IPv4 network a peer may connect from: ADDR/BITS, in host byte order.
struct AllowedNetwork {
  std::uint32_t address = 0;
  std::uint32_t mask = 0;
  bool Contains(std::uint32_t peer) const { return (peer & mask) == (address & mask); }
  friend bool operator==(const AllowedNetwork&, const AllowedNetwork&) = default;
};

// "ADDR" (one host) or "ADDR/BITS" with BITS 0 to 32; nullopt when it does not parse.
std::optional<AllowedNetwork> ParseAllowedNetwork(std::string_view text);
// True for a numeric IPv4 address in 127.0.0.0/8.
bool IsLoopbackAddress(std::string_view address);

struct ConnectionSettings {
  HandlerSettings handler;
  // A connection that sends no request for this long is closed; a request in progress (a wait for
  // an interrupt) is not idle.
  std::chrono::milliseconds idleTimeout{120000};
};

struct ServerOptions {
  std::string address = "127.0.0.1";
  std::uint16_t port = 7474;  // 0: any free port
  std::uint32_t protocolVersion = 3;
  // Connections served at once; one more is accepted and closed at once, and logged.
  std::uint32_t maxConnections = 32;
  std::uint32_t maxOpensPerConnection = 4;
  // Boards open through the server at once, all connections together. A board has 64 open slots;
  // the rest stay for the programs of this computer.
  std::uint32_t maxOpens = 16;
  std::chrono::milliseconds idleTimeout{120000};
  // Peers outside every network are closed before any request. Empty: every peer (loopback only,
  // since a server without an allow-list listens on loopback only).
  std::vector<AllowedNetwork> allow;
  bool readOnly = false;
  // Receives one line per event (connection opened or closed, refusal, error); null: silent.
  std::function<void(const std::string&)> log;
};

// "ADDR" or "ADDR:PORT" (numeric IPv4); nullopt when it does not parse.
std::optional<std::pair<std::string, std::uint16_t>> ParseListenAddress(std::string_view text);

class NubServer {
 public:
  // Bound and listening, or null with the reason in error. A listen address off loopback needs an
  // allow-list.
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
  explicit NubServer(ServerOptions options);
  void ReapFinishedConnections();
  void Accept();
  void StartConnection(NubSocket socket, const std::string& peer);
  void Log(const std::string& line) const;

  struct ConnectionThread {
    std::thread thread;
    std::atomic<bool> finished{false};
  };

  ServerOptions options_;
  ConnectionSettings connectionSettings_;
  OpenBudget budget_;
  NubSocket listening_;
  // Kept open so that, when descriptors run out, one can be freed to accept and close a waiting
  // connection instead of leaving it (and every connect after it) hanging in the backlog.
  orvik::win::FileDescriptor spareDescriptor_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  static_assert(std::atomic<bool>::is_always_lock_free);
  std::list<ConnectionThread> connections_;
  std::uint64_t connectionCount_ = 0;
  int acceptBackoffMs_ = 0;
};

// Serves one connection until the peer leaves, sends something that is not a valid request, stays
// idle past the time-out, or stop is set. Never throws; answers why the connection ended, with
// what it did, for the log.
std::string ServeConnection(NubSocket socket, const ConnectionSettings& settings,
                            OpenBudget& budget, const std::atomic<bool>& stop);

}  // namespace orvik::nubserver
