// The client's side of the wire: connecting to a nub, sending a whole message, receiving with a
// time-out, and checking an answer against the kind of request that asked for it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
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
// all): 0, kPeerClosed, kReceiveFailed or kNoAnswer.
std::int32_t ReceiveOnce(const NubSocket& socket, int timeoutMs, std::vector<std::byte>& into);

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

}  // namespace nub
