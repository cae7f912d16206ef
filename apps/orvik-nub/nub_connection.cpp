// One client connection: read whole messages, let the request handler answer them, send the
// answers. A message that is not a well-formed request ends the connection (and nothing else);
// so do silence longer than the idle time-out between requests, a request that does not arrive
// whole within the request time-out of its first byte, and eviction for a newcomer.
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "driver/nub_client_transport.h"
#include "driver/nub_protocol.h"
#include "nub_server.h"
#include "request_handler.h"

namespace orvik::nubserver {

namespace {

// Each poll waits at most this long, so a stop or an eviction is noticed within about 100 ms.
constexpr int kPollStepMs = 100;

using Clock = std::chrono::steady_clock;

// Complete means the wait or read succeeded. Every other value ends the connection, and Why turns
// it into the log's reason.
enum class Received { Complete, PeerClosed, Idle, TooSlow, CutShort, Failed, Stopping, Evicted };

// Waits for the first byte of the next request, at most the idle time-out.
Received AwaitRequest(const NubSocket& socket, std::chrono::milliseconds idleTimeout,
                      const ConnectionProgress& progress, const std::atomic<bool>& stop) {
  // The idle deadline is fixed on entry, so polls interrupted by EINTR do not extend it.
  const Clock::time_point end = Clock::now() + idleTimeout;
  while (true) {
    if (stop.load()) return Received::Stopping;
    if (progress.Evicted()) return Received::Evicted;
    if (Clock::now() >= end) return Received::Idle;
    pollfd waiting{socket.Descriptor(), POLLIN, 0};
    const int ready = ::poll(&waiting, 1, kPollStepMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return Received::Failed;
    // Readiness also covers a hangup or an error; the next recv then reports it as PeerClosed,
    // CutShort or Failed.
    if (ready > 0) return Received::Complete;
  }
}

// Fills `into` completely before `deadline`, however the peer spreads the bytes.
Received ReceiveBefore(const NubSocket& socket, std::span<std::byte> into, bool atRequestStart,
                       Clock::time_point deadline, const ConnectionProgress& progress,
                       const std::atomic<bool>& stop) {
  std::size_t have = 0;
  while (have < into.size()) {
    if (stop.load()) return Received::Stopping;
    if (progress.Evicted()) return Received::Evicted;
    // Rounding up keeps a deadline less than 1 ms away from counting as passed. Each poll waits
    // for what is left, but at most one step.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return Received::TooSlow;
    pollfd waiting{socket.Descriptor(), POLLIN, 0};
    const int ready =
        ::poll(&waiting, 1, static_cast<int>(std::min<std::int64_t>(left.count(), kPollStepMs)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return Received::Failed;
    // A poll that times out loops back to recheck stop, eviction and the deadline.
    if (ready == 0) continue;
    const ssize_t got = ::recv(socket.Descriptor(), into.data() + have, into.size() - have, 0);
    if (got < 0 && errno == EINTR) continue;
    // A recv of 0 is an orderly close. It counts as PeerClosed only before any header byte has
    // arrived; a close in the middle of a message is CutShort. An eviction seen at this point is
    // reported before either.
    if (got == 0) {
      if (progress.Evicted()) return Received::Evicted;
      return have == 0 && atRequestStart ? Received::PeerClosed : Received::CutShort;
    }
    if (got < 0) return progress.Evicted() ? Received::Evicted : Received::Failed;
    have += static_cast<std::size_t>(got);
  }
  return Received::Complete;
}

// Example: 30000 ms gives "30 s" and 50 ms gives "50 ms".
std::string DurationText(std::chrono::milliseconds time) {
  if (time.count() % 1000 == 0) return std::to_string(time.count() / 1000) + " s";
  return std::to_string(time.count()) + " ms";
}

std::string Why(Received received, const ConnectionSettings& settings) {
  switch (received) {
    case Received::PeerClosed:
      return "the peer closed it";
    case Received::Idle:
      return "idle for " + DurationText(settings.idleTimeout) + " (--idle-timeout)";
    case Received::TooSlow:
      return "a request took longer than " + DurationText(settings.requestTimeout) +
             " to arrive (--request-timeout)";
    case Received::CutShort:
      return "a message was cut short";
    case Received::Failed:
      // Reads errno at the time Why is called.
      return std::string("receive failed: ") + std::strerror(errno);
    case Received::Stopping:
      return "the server is stopping";
    case Received::Evicted:
      return "gave way to a newer connection, having sent no whole request";
    case Received::Complete:
      break;
  }
  return "done";
}

std::string Serve(const NubSocket& socket, RequestHandler& handler,
                  const ConnectionSettings& settings, ConnectionProgress& progress,
                  const std::atomic<bool>& stop) {
  std::vector<std::byte> message;
  // Reserved once at the largest message size and reused for every request on this connection.
  message.reserve(nub::kMaxMessageBytes);
  while (true) {
    Received received = AwaitRequest(socket, settings.idleTimeout, progress, stop);
    if (received != Received::Complete) return Why(received, settings);
    // The whole request, header and body, has this long from its first byte.
    const Clock::time_point deadline = Clock::now() + settings.requestTimeout;
    std::array<std::byte, nub::kHeaderBytes> header{};
    received = ReceiveBefore(socket, header, true, deadline, progress, stop);
    if (received != Received::Complete) return Why(received, settings);
    const std::optional<nub::Header> fields = nub::ReadHeader(header);
    // A header that cannot be read, an empty body, or a body over kMaxBodyBytes ends the
    // connection before any body byte is read.
    if (!fields || fields->bodyLength == 0 || fields->bodyLength > nub::kMaxBodyBytes) {
      return "a malformed request (header)";
    }
    // The handler gets header and body together in one buffer.
    message.assign(header.begin(), header.end());
    message.resize(nub::kHeaderBytes + fields->bodyLength);
    received = ReceiveBefore(socket, std::span(message).subspan(nub::kHeaderBytes), false, deadline,
                             progress, stop);
    if (received != Received::Complete) return Why(received, settings);
    // If the request cannot be marked as received, the connection is reported as evicted.
    if (!progress.MarkRequest()) return Why(Received::Evicted, settings);
    const std::optional<std::vector<std::byte>> answer = handler.Handle(message);
    if (!answer) return "a malformed request";
    // A wait cut short by the stop has no answer worth sending: the connection is shut already.
    if (stop.load()) return Why(Received::Stopping, settings);
    if (nub::SendAll(socket, *answer) != nub::kSuccess) {
      return std::string("the answer could not be sent: ") + std::strerror(errno);
    }
  }
}

}  // namespace

std::string ServeConnection(const NubSocket& socket, const ConnectionSettings& settings,
                            OpenBudget& budget, OpenBudget* addressOpens,
                            ConnectionProgress& progress, const std::atomic<bool>& stop) {
  std::string summary;
  // Exceptions from the handler or from the buffers become the summary instead of leaving this
  // connection's caller.
  try {
    RequestHandler handler(settings.handler, budget, addressOpens, &stop);
    const std::string why = Serve(socket, handler, settings, progress, stop);
    // Example: "the peer closed it; 1 request, " followed by the handler's board description and
    // ", protocol 3".
    summary = why + "; " + std::to_string(handler.Requests()) +
              (handler.Requests() == 1 ? " request, " : " requests, ") + handler.DescribeBoards() +
              ", protocol " + std::to_string(settings.handler.protocolVersion);
    if (handler.RefusedOpens() > 0) {
      summary += ", " + std::to_string(handler.RefusedOpens()) +
                 " opens refused (--max-opens-per-connection / --max-opens-per-address / "
                 "--max-opens)";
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
