// The client's side of the wire: connecting to a nub, sending a whole message, receiving with a
// time-out, and checking an answer against the kind of request that asked for it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/nub_protocol.h"
#include "driver/nub_socket.h"

namespace nub {

// How long an answer may take, and the read-many request's shorter steps.
inline constexpr int kAnswerTimeoutMs = 2000;
inline constexpr int kReadManyStepTimeoutMs = 250;
inline constexpr int kReadManySteps = 3;

// "HOST" or "HOST:PORT" (the port defaults to 7474). Resolves the host to IPv4 and connects to the
// first address; on failure writes "socket" or "connect" with the system error to the error stream
// and answers an invalid socket.
NubSocket Connect(std::string_view hostAndPort);

// Sends every byte, repeating partial sends: 0, or kSendFailed.
std::int32_t SendAll(const NubSocket& socket, std::span<const std::byte> bytes);

// Waits at most timeoutMs for data and appends what one receive brings (never past 8256 bytes in
// all): 0, kPeerClosed, kReceiveFailed or kNoAnswer. A failed select or receive writes
// "recvtimeout_sec" with the system error to the error stream, as the driver's remote branch
// does, unless `quiet`: a probe that says in its own words what the peer did.
enum class ReceiveReport { ToErrorStream, Quiet };
std::int32_t ReceiveOnce(const NubSocket& socket, int timeoutMs, std::vector<std::byte>& into,
                         ReceiveReport report = ReceiveReport::ToErrorStream);

// Builds and sends one request (kMessageNotBuilt when it cannot be built: nothing is sent).
std::int32_t SendRequest(const NubSocket& socket, std::uint32_t version, std::uint32_t type,
                         std::span<const std::byte> payload);

// An answer checked against its kind: code 0, the kind's wrong-answer code, kShortAnswer, or
// kInvalidHandle (the kind's text printed; the payload is still there to read).
struct Answer {
  std::int32_t code = kShortAnswer;
  std::uint32_t version = 0;
  std::span<const std::byte> payload;
};
Answer CheckAnswer(const RequestKind& kind, std::uint32_t version,
                   std::span<const std::byte> message, std::size_t payloadBytes);

// Why the last request of this thread got no answer from a nub server when the connection, not
// the board, failed it: for a tool to name the cause instead of a board that seems missing. A
// request that is answered (even with failure) clears it.
enum class ConnectionTrouble {
  None,
  ClosedBeforeAnswer,  // the peer closed or reset the connection before it answered
  NoAnswer,            // nothing came within the time-out
  ReceiveFailed,       // the receive itself failed
  NotANubServer,       // the answer to the open is no nub answer
  RefusedByLimits,     // the server answered the open with its handshake and closed: it is full
};
struct ConnectionProblem {
  ConnectionTrouble trouble = ConnectionTrouble::None;
  std::string peer;    // "ADDR:PORT"
  std::string detail;  // the system error, or the time-out
};
const ConnectionProblem& LastConnectionProblem();
void ForgetConnectionProblem();
// "closed by 127.0.0.1:7474 before it answered (its connection limits may be full)", and so on;
// empty for None.
std::string DescribeConnectionProblem(const ConnectionProblem& problem);

// Connects to hostAndPort, sends an open request for a board no server has (so that nothing is
// opened) and looks at the answer: nullopt when a nub server answered it, otherwise what went
// wrong, naming hostAndPort. Prints nothing.
std::optional<std::string> ProbeServer(std::string_view hostAndPort);

}  // namespace nub
