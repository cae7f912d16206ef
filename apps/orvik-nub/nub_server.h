// The nub server: serves the boards of this computer to nub clients over TCP. One thread accepts;
// each connection gets a thread of its own and its own board handles. Whatever a peer does, it
// cannot take the board from local programs (opens are capped), hold a connection forever
// (idle connections and requests that take too long are closed), lock other peers out (each peer
// address has its share of connections and opens, and a connection that has done nothing gives
// way to a newcomer), or stop the server (resource errors refuse one connection and are logged).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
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
  // A request must arrive whole within this time of its first byte, however the bytes are spread.
  std::chrono::milliseconds requestTimeout{10000};
};

// What the accept loop knows of a connection's progress, to choose one that may give way to a
// newcomer: only a connection that has not yet received a whole request may. Its thread and the
// accept loop settle the race with one exchange, so a connection is never evicted once its first
// request has arrived.
class ConnectionProgress {
 public:
  // The connection's thread, on each whole request: false when the connection was evicted first.
  bool MarkRequest() noexcept {
    State expected = State::Fresh;
    return state_.compare_exchange_strong(expected, State::Working) || expected == State::Working;
  }
  // The accept loop: true when the connection had done nothing and is now evicted.
  bool TryEvict() noexcept {
    State expected = State::Fresh;
    return state_.compare_exchange_strong(expected, State::Evicted);
  }
  bool Evicted() const noexcept { return state_.load() == State::Evicted; }
  bool Fresh() const noexcept { return state_.load() == State::Fresh; }

 private:
  enum class State { Fresh, Working, Evicted };
  std::atomic<State> state_{State::Fresh};
};

struct ServerOptions {
  std::string address = "127.0.0.1";
  std::uint16_t port = 7474;  // 0: any free port
  std::uint32_t protocolVersion = 3;
  // Connections served at once, all peers together and from one peer address. A newcomer past
  // either takes the place of the oldest connection (of its address, or of any) that has not yet
  // sent a whole request; when there is none it is told so and closed, and logged.
  std::uint32_t maxConnections = 32;
  std::uint32_t maxConnectionsPerAddress = 8;
  std::uint32_t maxOpensPerConnection = 4;
  // Boards open through the server at once, all connections together. A board has 64 open slots;
  // the rest stay for the programs of this computer.
  std::uint32_t maxOpens = 16;
  // Boards open at once by the connections of one peer address, so that one computer cannot take
  // every open the server has. Every program of this computer comes from 127.0.0.1 and shares it.
  std::uint32_t maxOpensPerAddress = 4;
  std::chrono::milliseconds idleTimeout{120000};
  std::chrono::milliseconds requestTimeout{10000};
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

  // Accepts and serves until RequestStop; then closes every connection and waits for their
  // threads, which end within a poll step (a wait for an interrupt is cut short).
  void Run();
  // Safe from a signal handler.
  void RequestStop() noexcept { stopping_.store(true); }

 private:
  explicit NubServer(ServerOptions options);
  struct Connection {
    // Owned here, not by the thread, so that the accept loop can shut it down (to evict it or to
    // stop) without racing the thread's close.
    NubSocket socket;
    std::uint32_t peerAddress = 0;
    std::string name;
    std::shared_ptr<OpenBudget> addressOpens;
    ConnectionProgress progress;
    std::atomic<bool> finished{false};
    std::thread thread;
  };

  void ReapFinishedConnections();
  void Accept();
  // Room for one more connection from this address, when there was room or a connection that had
  // done nothing gave way; otherwise why there is none.
  std::optional<std::string> MakeRoomFor(std::uint32_t peerAddress, const std::string& peer);
  void Refuse(NubSocket socket, const std::string& peer, const std::string& why);
  void StartConnection(NubSocket socket, std::uint32_t peerAddress, const std::string& peer);
  std::shared_ptr<OpenBudget> AddressOpensFor(std::uint32_t peerAddress);
  void CloseEveryConnection();
  void Log(const std::string& line) const;

  ServerOptions options_;
  ConnectionSettings connectionSettings_;
  OpenBudget budget_;
  // One share of opens per peer address while any connection of it lives.
  std::map<std::uint32_t, std::weak_ptr<OpenBudget>> addressOpens_;
  NubSocket listening_;
  // Kept open so that, when descriptors run out, one can be freed to accept and close a waiting
  // connection instead of leaving it (and every connect after it) hanging in the backlog.
  orvik::win::FileDescriptor spareDescriptor_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  static_assert(std::atomic<bool>::is_always_lock_free);
  std::list<Connection> connections_;
  std::uint64_t connectionCount_ = 0;
  int acceptBackoffMs_ = 0;
};

// Serves one connection until the peer leaves, sends something that is not a valid request, stays
// idle past the time-out, takes too long over a request, is evicted, or stop is set. Never
// throws; answers why the connection ended, with what it did, for the log. `addressOpens` (may be
// null) is the share of opens of the peer's address.
std::string ServeConnection(const NubSocket& socket, const ConnectionSettings& settings,
                            OpenBudget& budget, OpenBudget* addressOpens,
                            ConnectionProgress& progress, const std::atomic<bool>& stop);

}  // namespace orvik::nubserver
