/*
 * Runs a scripted nub server on a loopback TCP port for tests to connect to. The constructor binds
 * a listener to a port the system picks, records that port and starts a thread running Run, which
 * accepts one connection at a time and hands it to Serve until that connection ends. Serve reads
 * each framed request, logs it under mutex_ so Requests can copy the log from the test thread,
 * then asks the script whether to answer, stay silent or close. Every wait polls stop_ at least
 * every kPollMs, so the destructor's store-then-join ends the thread promptly.
 */
#include "fake_nub_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <chrono>

#include "driver/nub_client_transport.h"

namespace {

// Bounds how long any wait goes before stop_ is checked again; 100 such empty polls make the 5 s
// stall limit.
constexpr int kPollMs = 50;

// Fills `into`; false when the peer left, the test is over, or a message stalls for 5 s.
bool ReceiveAll(const NubSocket& socket, std::span<std::byte> into, const std::atomic<bool>& stop) {
  std::size_t have = 0;
  int quiet = 0;
  while (have < into.size()) {
    if (stop.load()) return false;
    pollfd waiting{socket.Descriptor(), POLLIN, 0};
    const int ready = ::poll(&waiting, 1, kPollMs);
    if (ready < 0) return false;
    if (ready == 0) {
      // Counting starts only once part of a message has arrived, so an idle connection between
      // requests never times out; quiet counts every empty poll since then, not just consecutive
      // ones.
      if (have > 0 && ++quiet > 100) return false;
      continue;
    }
    const ssize_t got = ::recv(socket.Descriptor(), into.data() + have, into.size() - have, 0);
    if (got <= 0) return false;
    have += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

FakeNubPeer::FakeNubPeer(Script script) : script_(std::move(script)) {
  listening_ = NubSocket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port, read back by getsockname below.
  address.sin_port = 0;
  ::bind(listening_.Descriptor(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  ::listen(listening_.Descriptor(), 4);
  socklen_t length = sizeof address;
  ::getsockname(listening_.Descriptor(), reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Run(); });
}

FakeNubPeer::~FakeNubPeer() {
  stop_.store(true);
  thread_.join();
}

std::string FakeNubPeer::HostName() const { return "127.0.0.1:" + std::to_string(port_); }

std::vector<LoggedNubRequest> FakeNubPeer::Requests() const {
  const std::lock_guard lock(mutex_);
  return requests_;
}

void FakeNubPeer::Run() {
  while (!stop_.load()) {
    pollfd waiting{listening_.Descriptor(), POLLIN, 0};
    if (::poll(&waiting, 1, kPollMs) <= 0) continue;
    const NubSocket connection(::accept(listening_.Descriptor(), nullptr, nullptr));
    if (!connection.Valid()) continue;
    accepted_.fetch_add(1);
    Serve(connection);
  }
}

void FakeNubPeer::Serve(const NubSocket& connection) {
  while (!stop_.load()) {
    std::array<std::byte, nub::kHeaderBytes> header{};
    if (!ReceiveAll(connection, header, stop_)) return;
    const std::optional<nub::Header> fields = nub::ReadHeader(header);
    // A header that does not parse, or a body above kMaxBodyBytes, ends the connection before
    // anything is allocated for it.
    if (!fields || fields->bodyLength > nub::kMaxBodyBytes) return;
    std::vector<std::byte> message(header.begin(), header.end());
    message.resize(nub::kHeaderBytes + fields->bodyLength);
    if (!ReceiveAll(connection, std::span(message).subspan(nub::kHeaderBytes), stop_)) return;

    LoggedNubRequest request{*fields, std::string(nub::TagOf(message).value_or("")), {}};
    // The payload starts one byte past the tag, even when the tag is empty; for tag "abc" it
    // starts at kHeaderBytes + 4. The clamp gives an empty payload when the message is shorter
    // than that.
    const std::size_t payloadStart =
        std::min(message.size(), nub::kHeaderBytes + request.tag.size() + 1);
    request.payload.assign(message.begin() + static_cast<std::ptrdiff_t>(payloadStart),
                           message.end());
    {
      const std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    // The script runs outside the lock, so it may call Requests without deadlocking.
    const PeerReply reply = script_(request);
    if (reply.action == PeerReply::Action::Close) {
      std::this_thread::sleep_for(std::chrono::milliseconds(reply.pauseMs));
      return;
    }
    // The request stays logged, nothing is sent, and the peer waits for the next request.
    if (reply.action == PeerReply::Action::Silent) continue;
    const std::size_t pieces = std::max<std::size_t>(reply.pieces, 1);
    // Ceiling division: 10 bytes in 3 pieces are sent as 4, 4 and 2, with pauseMs before the
    // second and third. Empty bytes send nothing, and pieces 0 counts as 1.
    const std::size_t pieceBytes = (reply.bytes.size() + pieces - 1) / pieces;
    for (std::size_t sent = 0; sent < reply.bytes.size(); sent += pieceBytes) {
      if (sent > 0) std::this_thread::sleep_for(std::chrono::milliseconds(reply.pauseMs));
      const std::size_t size = std::min(pieceBytes, reply.bytes.size() - sent);
      if (nub::SendAll(connection, std::span(reply.bytes).subspan(sent, size)) != nub::kSuccess)
        return;
    }
  }
}

std::vector<std::byte> AnswerMessage(std::uint32_t version, std::uint32_t requestType,
                                     const nub::Payload& payload) {
  // value() throws if the message cannot be built.
  return nub::BuildMessage(version, nub::AnswerType(requestType), payload.Bytes()).value();
}

std::vector<std::byte> OpenAnswer(std::uint32_t version, std::int32_t handle) {
  nub::Payload payload(12);
  payload.PutWord(0, static_cast<std::uint32_t>(handle));
  payload.PutWord(2, static_cast<std::uint32_t>(handle));
  return AnswerMessage(version, nub::kTypeOpen, payload);
}

void PokeWord(std::vector<std::byte>& message, std::size_t offset, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) {
    // Most significant byte first; at() throws when the word would run past the message's end.
    message.at(offset + i) = static_cast<std::byte>((value >> (24 - 8 * i)) & 0xFF);
  }
}
