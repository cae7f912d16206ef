// A nub peer that misbehaves on purpose: it accepts on a loopback port of its own, logs every
// request, and answers each one as the test's script says (an answer in pieces, silence, or a
// closed connection). Everything stops when the object goes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "driver/nub_protocol.h"
#include "driver/nub_socket.h"

struct LoggedNubRequest {
  nub::Header header;
  std::string tag;
  std::vector<std::byte> payload;
};

struct PeerReply {
  enum class Action { Answer, Silent, Close };
  Action action = Action::Answer;
  std::vector<std::byte> bytes;
  // Send the answer in this many pieces, pausing pauseMs between them; Close waits pauseMs first.
  std::size_t pieces = 1;
  int pauseMs = 0;
};

class FakeNubPeer {
 public:
  using Script = std::function<PeerReply(const LoggedNubRequest&)>;
  explicit FakeNubPeer(Script script);
  ~FakeNubPeer();
  FakeNubPeer(const FakeNubPeer&) = delete;
  FakeNubPeer& operator=(const FakeNubPeer&) = delete;

  std::string HostName() const;
  std::vector<LoggedNubRequest> Requests() const;
  int Accepted() const { return accepted_.load(); }

 private:
  void Run();
  void Serve(const NubSocket& connection);

  Script script_;
  NubSocket listening_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  mutable std::mutex mutex_;
  std::vector<LoggedNubRequest> requests_;
  std::thread thread_;
};

// Helpers that write answers the way a correct server would, for the script to send or spoil.
std::vector<std::byte> AnswerMessage(std::uint32_t version, std::uint32_t requestType,
                                     const nub::Payload& payload);
// The open answer: handle in words 0 and 2.
std::vector<std::byte> OpenAnswer(std::uint32_t version, std::int32_t handle);
// Overwrites a big-endian word of a whole message at a byte offset.
void PokeWord(std::vector<std::byte>& message, std::size_t offset, std::uint32_t value);
