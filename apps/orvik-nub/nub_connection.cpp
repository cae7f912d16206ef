// One client connection: read whole messages, let the request handler answer them, send the
// answers. A message that is not a well-formed request ends the connection (and nothing else);
// so does silence longer than the idle time-out between requests.
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <vector>

#include "driver/nub_client_transport.h"
#include "driver/nub_protocol.h"
#include "nub_server.h"
#include "request_handler.h"

namespace orvik::nubserver {

namespace {

constexpr int kPollStepMs = 100;
// Once a message has begun, the rest must follow within this time.
constexpr std::chrono::milliseconds kMidMessagePause{2000};

enum class Received { Complete, PeerClosed, Idle, CutShort, Failed, Stopping };

// Fills `into` completely. Before the first byte of a request the peer may stay silent for the
// idle time-out; once a message has begun, a pause of 2 s ends the connection.
Received ReceiveExactly(const NubSocket& socket, std::span<std::byte> into, bool betweenRequests,
                        std::chrono::milliseconds idleTimeout, const std::atomic<bool>& stop) {
  using Clock = std::chrono::steady_clock;
  std::size_t have = 0;
  Clock::time_point lastByte = Clock::now();
  while (have < into.size()) {
    if (stop.load()) return Received::Stopping;
    pollfd waiting{socket.Descriptor(), POLLIN, 0};
    const int ready = ::poll(&waiting, 1, kPollStepMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return Received::Failed;
    if (ready == 0) {
      const auto quiet = Clock::now() - lastByte;
      if (betweenRequests && have == 0) {
        if (quiet >= idleTimeout) return Received::Idle;
      } else if (quiet >= kMidMessagePause) {
        return Received::CutShort;
      }
      continue;
    }
    const ssize_t got = ::recv(socket.Descriptor(), into.data() + have, into.size() - have, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got == 0) return have == 0 && betweenRequests ? Received::PeerClosed : Received::CutShort;
    if (got < 0) return Received::Failed;
    have += static_cast<std::size_t>(got);
    lastByte = Clock::now();
  }
  return Received::Complete;
}

std::string DurationText(std::chrono::milliseconds time) {
  if (time.count() % 1000 == 0) return std::to_string(time.count() / 1000) + " s";
  return std::to_string(time.count()) + " ms";
}

std::string Why(Received received, std::chrono::milliseconds idleTimeout) {
  switch (received) {
    case Received::PeerClosed:
      return "the peer closed it";
    case Received::Idle:
      return "idle for " + DurationText(idleTimeout) + " (--idle-timeout)";
    case Received::CutShort:
      return "a message was cut short";
    case Received::Failed:
      return std::string("receive failed: ") + std::strerror(errno);
    case Received::Stopping:
      return "the server is stopping";
    case Received::Complete:
      break;
  }
  return "done";
}

std::string Serve(const NubSocket& socket, RequestHandler& handler,
                  std::chrono::milliseconds idleTimeout, const std::atomic<bool>& stop) {
  std::vector<std::byte> message;
  message.reserve(nub::kMaxMessageBytes);
  while (true) {
    std::array<std::byte, nub::kHeaderBytes> header{};
    Received received = ReceiveExactly(socket, header, true, idleTimeout, stop);
    if (received != Received::Complete) return Why(received, idleTimeout);
    const std::optional<nub::Header> fields = nub::ReadHeader(header);
    if (!fields || fields->bodyLength == 0 || fields->bodyLength > nub::kMaxBodyBytes) {
      return "a malformed request (header)";
    }
    message.assign(header.begin(), header.end());
    message.resize(nub::kHeaderBytes + fields->bodyLength);
    received = ReceiveExactly(socket, std::span(message).subspan(nub::kHeaderBytes), false,
                              idleTimeout, stop);
    if (received != Received::Complete) return Why(received, idleTimeout);
    const std::optional<std::vector<std::byte>> answer = handler.Handle(message);
    if (!answer) return "a malformed request";
    if (nub::SendAll(socket, *answer) != nub::kSuccess) {
      return std::string("the answer could not be sent: ") + std::strerror(errno);
    }
  }
}

}  // namespace

std::string ServeConnection(NubSocket socket, const ConnectionSettings& settings,
                            OpenBudget& budget, const std::atomic<bool>& stop) {
  std::string summary;
  try {
    RequestHandler handler(settings.handler, budget);
    const std::string why = Serve(socket, handler, settings.idleTimeout, stop);
    summary = why + "; " + std::to_string(handler.Requests()) +
              (handler.Requests() == 1 ? " request, " : " requests, ") + handler.DescribeBoards() +
              ", protocol " + std::to_string(settings.handler.protocolVersion);
    if (handler.RefusedOpens() > 0) {
      summary += ", " + std::to_string(handler.RefusedOpens()) +
                 " opens refused (--max-opens-per-connection / --max-opens)";
    }
    if (handler.RefusedWrites() > 0) {
      summary += ", " + std::to_string(handler.RefusedWrites()) + " changes refused (--read-only)";
    }
  } catch (const std::bad_alloc&) {
    summary = "out of memory";
  } catch (const std::exception& error) {
    summary = std::string("failed: ") + error.what();
  }
  return summary;
}

}  // namespace orvik::nubserver
