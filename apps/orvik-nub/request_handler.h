// The requests of one nub connection, taken one whole message at a time: recognise it as strictly
// as the client checks answers, carry it out on the local board behind its handle, build the
// answer. The connection (or a test, or the fuzzer) moves the bytes; this holds the boards.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

class CVexoTestPattern;

namespace orvik::nubserver {

// How many boards every connection of one server holds open together. Each open takes one of
// the board's open slots, which local programs need too, so a server never takes more than this.
class OpenBudget {
 public:
  explicit OpenBudget(std::uint32_t most) : most_(most) {}
  OpenBudget(const OpenBudget&) = delete;
  OpenBudget& operator=(const OpenBudget&) = delete;

  bool TryTake() noexcept;
  void Give() noexcept { open_.fetch_sub(1); }
  std::uint32_t Open() const noexcept { return open_.load(); }

 private:
  const std::uint32_t most_;
  std::atomic<std::uint32_t> open_{0};
};

struct HandlerSettings {
  std::uint32_t protocolVersion = 3;
  std::uint32_t maxOpensPerConnection = 4;
  // Write requests (a register write, which also switches the bit-file), autocirculate control and
  // test-pattern downloads are answered with failure and never reach the board.
  bool readOnly = false;
  // A wait for an interrupt never holds the connection longer than this.
  std::uint32_t longestWaitMs = 10000;
};

class RequestHandler {
 public:
  // `addressOpens`, when given, is the share of opens of the peer's address, taken as well as the
  // server's; `stop`, when given, cuts a wait for an interrupt short once it is set.
  RequestHandler(HandlerSettings settings, OpenBudget& budget, OpenBudget* addressOpens = nullptr,
                 const std::atomic<bool>* stop = nullptr);
  // Closing a board also ends its interrupt subscriptions and gives its open back.
  ~RequestHandler();
  RequestHandler(const RequestHandler&) = delete;
  RequestHandler& operator=(const RequestHandler&) = delete;

  // The answer to one whole message (header and body); nullopt when the message is not a
  // well-formed request, which ends the connection. A well-formed request that fails is answered
  // with failure.
  std::optional<std::vector<std::byte>> Handle(std::span<const std::byte> message);

  // For the connection's log line.
  std::uint32_t Requests() const noexcept { return requests_; }
  std::uint32_t RefusedOpens() const noexcept { return refusedOpens_; }
  std::uint32_t RefusedWrites() const noexcept { return refusedWrites_; }
  std::size_t OpenBoards() const noexcept { return boards_.size(); }
  // "type 4 board 0" for each board the peer opened, or "no board".
  std::string DescribeBoards() const;

 private:
  struct OpenBoard {
    std::unique_ptr<CVexoTestPattern> card;
    std::uint32_t boardType = 0;
    std::uint32_t number = 0;
  };

  std::optional<std::vector<std::byte>> Answer(std::uint32_t type, std::span<const std::byte> in);
  std::optional<std::vector<std::byte>> AnswerOpen(std::span<const std::byte> in);
  std::uint32_t Wait(CVexoTestPattern& card, std::uint32_t kind, std::uint32_t timeoutMs) const;
  bool TakeOpen() noexcept;
  void GiveOpen() noexcept;

  HandlerSettings settings_;
  OpenBudget& budget_;
  OpenBudget* addressOpens_;
  const std::atomic<bool>* stop_;
  std::map<std::int32_t, OpenBoard> boards_;
  std::vector<std::string> opened_;  // what the log names, in the order the peer opened
  std::uint32_t requests_ = 0;
  std::uint32_t refusedOpens_ = 0;
  std::uint32_t refusedWrites_ = 0;
};

}  // namespace orvik::nubserver
