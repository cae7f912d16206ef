// Any byte stream is a possible series of requests from a nub peer. The first byte picks the
// server's protocol version, whether it is read-only and how the rest is read:
//  - raw: cut into messages by their header's body length, as the connection cuts them;
//  - built: each message is a kind (one byte), a handle choice (one byte) and the payload bytes,
//    made into a request with the right header and tag, so the fuzzer reaches the board.
// Each message is recognised and answered against a simulated board until one is not a request.
// An answer must always be a whole message of the server's version and never longer than a
// message may be, and every open is given back when the connection ends.
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "driver/nub_protocol.h"
#include "request_handler.h"
#include "sim/sim_control.h"

namespace {

// A peer that would open every slot of the board is held to the server's limits.
constexpr std::uint32_t kMostOpens = 16;

// The next message of the built form, or empty when the input is used up.
std::vector<std::byte> NextBuiltMessage(std::uint32_t version, std::span<const std::byte>& rest,
                                        std::int32_t lastHandle) {
  if (rest.size() < 2) return {};
  const nub::RequestKind& kind =
      nub::kRequestKinds[std::to_integer<std::size_t>(rest[0]) % std::size(nub::kRequestKinds)];
  const bool ownHandle = (std::to_integer<unsigned>(rest[1]) & 1) != 0;
  const std::size_t entries = std::to_integer<std::size_t>(rest[1]) >> 1;
  rest = rest.subspan(2);
  const std::size_t payloadBytes = kind.type == nub::kTypeReadRegisterMulti
                                       ? (entries % 20 + 1) * nub::kReadManyRowBytes
                                       : kind.payloadBytes;
  nub::Payload payload(payloadBytes);
  const std::size_t taken = std::min(rest.size(), payloadBytes);
  payload.PutBytes(0, rest.first(taken));
  rest = rest.subspan(taken);
  if (kind.type == nub::kTypeReadRegisterMulti)
    payload.PutWord(1, static_cast<std::uint32_t>(entries % 20));
  if (ownHandle && kind.type != nub::kTypeOpen)
    payload.PutWord(0, static_cast<std::uint32_t>(lastHandle));
  return nub::BuildMessage(version, kind.type, payload.Bytes()).value_or(std::vector<std::byte>{});
}

// The handle an open answer carries in payload word 2.
std::int32_t HandleOfOpenAnswer(std::span<const std::byte> answer) {
  const std::optional<std::string_view> tag = nub::TagOf(answer);
  if (!tag) return -1;
  const auto payload = answer.subspan(std::min(answer.size(), nub::kHeaderBytes + tag->size() + 1));
  return static_cast<std::int32_t>(nub::WordAt(payload, 2).value_or(0xFFFFFFFF));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const orvik::sim::ScopedTestRig rig("4:0x10196500,8:0x10322950");
  if (size == 0) return 0;
  orvik::nubserver::HandlerSettings settings;
  settings.protocolVersion = 1 + data[0] % 3;
  settings.readOnly = (data[0] & 0x10) != 0;
  settings.maxOpensPerConnection = 4;
  // Waits end at once: the fuzzer looks at how the request is taken apart, not at the clock.
  settings.longestWaitMs = 0;
  orvik::nubserver::OpenBudget budget(kMostOpens);
  {
    orvik::nubserver::RequestHandler handler(settings, budget);
    const bool built = (data[0] & 0x20) != 0;
    std::span<const std::byte> rest = std::as_bytes(std::span(data + 1, size - 1));
    std::int32_t lastHandle = -1;
    while (!rest.empty()) {
      std::optional<std::vector<std::byte>> answer;
      if (built) {
        const std::vector<std::byte> message =
            NextBuiltMessage(settings.protocolVersion, rest, lastHandle);
        if (message.empty()) break;
        answer = handler.Handle(message);
        // A message built as the client builds it is always a request, but for a test pattern
        // whose words are out of the range the message format gives them.
        if (!answer && nub::ReadHeader(message)->type != nub::kTypeDownloadTestPattern)
          std::abort();
        if (nub::ReadHeader(message)->type == nub::kTypeOpen) {
          const std::int32_t handle = HandleOfOpenAnswer(*answer);
          if (handle != -1) lastHandle = handle;
        }
      } else {
        if (rest.size() < nub::kHeaderBytes) break;
        const std::optional<nub::Header> header = nub::ReadHeader(rest);
        if (!header || header->bodyLength > nub::kMaxBodyBytes) break;
        const std::size_t length = std::min(rest.size(), nub::kHeaderBytes + header->bodyLength);
        answer = handler.Handle(rest.first(length));
        rest = rest.subspan(length);
      }
      if (!answer) break;
      const std::optional<nub::Header> answered = nub::ReadHeader(*answer);
      if (!answered || answered->version != settings.protocolVersion ||
          answer->size() != nub::kHeaderBytes + answered->bodyLength ||
          answer->size() > nub::kMaxMessageBytes) {
        std::abort();
      }
    }
    if (budget.Open() > settings.maxOpensPerConnection) std::abort();
  }
  if (budget.Open() != 0) std::abort();  // every open is given back with its connection
  return 0;
}
