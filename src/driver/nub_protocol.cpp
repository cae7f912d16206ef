/*
 * Turns requests into wire messages and checks the messages that come back. BuildMessage looks up
 * the type's tag for the version through TagFor and writes three big-endian header words, using
 * HeaderTypeFor to remap version-1 autocirculate control. It then writes the tag, a NUL and the
 * payload. ReadHeader refuses any message whose reserved header bytes are not zero, while
 * CheckMessage ignores those bytes and judges type, tag, body length and size in that order.
 * Payload and WordAt give bounds-checked big-endian word access, and MaxReadManyEntries derives
 * the read-many limit from the same tag tables and the body limit.
 */
#include "driver/nub_protocol.h"

#include <algorithm>
#include <cstring>

#include "driver/byte_order.h"

namespace nub {

namespace {

// Types 0-3: the opening handshake, the same in every version. A peer that does not hold these
// exact sentences is not one of ours and its open is refused.
constexpr std::string_view kHelloQuestion = "Is a board server listening on this port?";
// The open request and its answer use these sentences in every version, so a peer can be
// recognised before any version has been agreed.
constexpr std::string_view kHelloAnswer = "A board server is listening on this port.";
constexpr std::string_view kOpenQuestion =
    "Please open the board named in this message for remote use.";
constexpr std::string_view kOpenAnswer = "The board named in your message is open for remote use.";

// Version 1 names every message with a sentence.
constexpr std::array<std::string_view, 22> kVersion1Tags = {
    kHelloQuestion,
    kHelloAnswer,
    kOpenQuestion,
    kOpenAnswer,
    "Please read the register named in this message.",
    "Here is the value of the register you asked for.",
    "Please write the value in this message to its register.",
    "The register write you asked for has been carried out.",
    "Please report the state of autocirculation.",
    "Here is the state of autocirculation you asked for.",
    "Please wait for the interrupt named in this message.",
    "The wait for the interrupt you named has ended.",
    "Please describe the bit-file loaded on the board.",
    "Here is the description of the loaded bit-file.",
    "Please draw the test pattern named in this message.",
    "The test pattern you asked for has been drawn.",
    "Please read every register listed in this message.",
    "Here are the values of the registers you listed.",
    "Please report the version of the board driver.",
    "Here is the version of the board driver.",
    "Please carry out the autocirculate command in this message.",
    "The autocirculate command you sent has been carried out.",
};

// Versions 2 and 3 name the requests with short tags; version 2 stops before build information.
constexpr std::array<std::string_view, kTypeCount> kShortTags = {
    kHelloQuestion, kHelloAnswer, kOpenQuestion, kOpenAnswer, "Read1Q",   "Read1R",
    "Write1Q",      "Write1R",    "GetACQ",      "GetACR",    "WaitIntQ", "WaitIntR",
    "GetBFIQ",      "GetBFIR",    "DLTPQ",       "DLTPR",     "ReadMQ",   "ReadMR",
    "GetDVQ",       "GetDVR",     "ACCtrlQ",     "ACCtrlR",   "GetBIQ",   "GetBIR",
};
// Version 2 knows types 0 to 21 only: TagFor refuses build information (22 and 23) for it, so such
// a request cannot be built under version 2.
constexpr std::uint32_t kVersion2TypeCount = 22;

// Compile-time bound on the version-1 sentences: a table entry shorter than 9 or longer than 90
// characters fails the build.
static_assert(std::all_of(kVersion1Tags.begin(), kVersion1Tags.end(), [](std::string_view tag) {
  return tag.size() >= 9 && tag.size() <= 90;
}));

// Writes the most significant byte first, whatever the host order; the caller keeps offset + 4
// within the span.
void PutBigEndian(std::span<std::byte> bytes, std::size_t offset, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) {
    bytes[offset + i] = static_cast<std::byte>((value >> (24 - 8 * i)) & 0xFF);
  }
}

}  // namespace

// Version 1 is looked up in the sentence table; every other version number, not only 3, gets the
// short-tag table, cut to 22 entries for version 2.
std::optional<std::string_view> TagFor(std::uint32_t version, std::uint32_t type) {
  if (version == 1) {
    if (type < kVersion1Tags.size()) return kVersion1Tags[type];
    return std::nullopt;
  }
  const std::uint32_t count = version == 2 ? kVersion2TypeCount : kTypeCount;
  if (type < count) return kShortTags[type];
  return std::nullopt;
}

// Worked example: under version 1, control request 20 goes out as 20 - (20 - 8) = 8 and its answer
// 21 as 9, the status types. The tag still comes from the control entries of the version-1 table.
std::uint32_t HeaderTypeFor(std::uint32_t version, std::uint32_t type) {
  if (version == 1 &&
      (type == kTypeAutoCirculateControl || type == AnswerType(kTypeAutoCirculateControl))) {
    return type - (kTypeAutoCirculateControl - kTypeAutoCirculateStatus);
  }
  return type;
}

// Linear search of kRequestKinds; answer types and the hello type match no entry and give nullptr.
const RequestKind* FindRequestKind(std::uint32_t requestType) {
  for (const RequestKind& kind : kRequestKinds) {
    if (kind.type == requestType) return &kind;
  }
  return nullptr;
}

// Example for versions 2 and 3: the tags "ReadMQ" and "ReadMR" give longest = 7, and (8192 - 7) /
// 16 = 511 rows, minus the leading row of words 0-3, gives 510 entries. A body of 7 + 511 * 16 =
// 8183 bytes still fits.
std::size_t MaxReadManyEntries(std::uint32_t version) {
  const std::optional<std::string_view> tag = TagFor(version, kTypeReadRegisterMulti);
  const std::optional<std::string_view> answerTag =
      TagFor(version, AnswerType(kTypeReadRegisterMulti));
  // A version without both read-many tags allows no entries, so any non-empty read-many request is
  // refused.
  if (!tag || !answerTag) return 0;
  const std::size_t longest = std::max(tag->size(), answerTag->size()) + 1;
  return (kMaxBodyBytes - longest) / kReadManyRowBytes - 1;
}

bool Payload::PutWord(std::size_t word, std::uint32_t value) {
  // The first test keeps (word + 1) * 4 from overflowing for a huge word index before the second
  // test bounds the last byte.
  if (word > bytes_.size() / 4 || (word + 1) * 4 > bytes_.size()) return false;
  PutBigEndian(bytes_, word * 4, value);
  return true;
}

bool Payload::PutBytes(std::size_t offset, std::span<const std::byte> bytes) {
  // Written as a subtraction so that offset + size cannot overflow; a zero-length copy at offset
  // == size is allowed.
  if (offset > bytes_.size() || bytes.size() > bytes_.size() - offset) return false;
  std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
  return true;
}

std::optional<std::uint32_t> WordAt(std::span<const std::byte> payload, std::size_t word) {
  // A word that does not lie wholly inside the payload gives nullopt rather than a partial read.
  if (word > payload.size() / 4 || (word + 1) * 4 > payload.size()) return std::nullopt;
  return driver_bytes::LoadBigEndian<std::uint32_t>(payload, word * 4);
}

std::optional<std::vector<std::byte>> BuildMessage(std::uint32_t version, std::uint32_t type,
                                                   std::span<const std::byte> payload) {
  const std::optional<std::string_view> tag = TagFor(version, type);
  if (!tag) return std::nullopt;
  const std::size_t bodyLength = tag->size() + 1 + payload.size();
  // The separate payload test keeps the sum above from wrapping for an enormous payload before it
  // is compared with the limit.
  if (payload.size() > kMaxBodyBytes || bodyLength > kMaxBodyBytes) return std::nullopt;

  // The zero fill supplies both the reserved header bytes 12-63 and the NUL after the tag.
  // Example: version 3 "Read1Q" with a 24-byte payload gives a body of 6 + 1 + 24 = 31 and a
  // 95-byte message.
  std::vector<std::byte> message(kHeaderBytes + bodyLength, std::byte{0});
  PutBigEndian(message, kVersionOffset, version);
  PutBigEndian(message, kTypeOffset, HeaderTypeFor(version, type));
  PutBigEndian(message, kBodyLengthOffset, static_cast<std::uint32_t>(bodyLength));
  std::memcpy(message.data() + kHeaderBytes, tag->data(), tag->size());
  std::copy(payload.begin(), payload.end(),
            message.begin() + static_cast<std::ptrdiff_t>(kHeaderBytes + tag->size() + 1));
  return message;
}

std::optional<Header> ReadHeader(std::span<const std::byte> message) {
  if (message.size() < kHeaderBytes) return std::nullopt;
  // Any non-zero reserved byte rejects the header.
  for (std::size_t i = kBodyLengthOffset + 4; i < kHeaderBytes; ++i) {
    if (message[i] != std::byte{0}) return std::nullopt;
  }
  Header header;
  header.version = driver_bytes::LoadBigEndian<std::uint32_t>(message, kVersionOffset);
  header.type = driver_bytes::LoadBigEndian<std::uint32_t>(message, kTypeOffset);
  header.bodyLength = driver_bytes::LoadBigEndian<std::uint32_t>(message, kBodyLengthOffset);
  return header;
}

std::optional<std::string_view> TagOf(std::span<const std::byte> message) {
  // A message of exactly 64 bytes has no body and so no tag.
  if (message.size() <= kHeaderBytes) return std::nullopt;
  const std::span<const std::byte> body = message.subspan(kHeaderBytes);
  const auto nul = std::find(body.begin(), body.end(), std::byte{0});
  if (nul == body.end()) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(body.data()),
                          static_cast<std::size_t>(nul - body.begin()));
}

CheckedMessage CheckMessage(std::span<const std::byte> message, std::uint32_t expectedType,
                            std::string_view expectedTag, std::size_t payloadBytes) {
  CheckedMessage checked;
  if (message.size() < kHeaderBytes) {
    checked.check = Check::Short;
    return checked;
  }
  // The reserved bytes are not part of the verdict on an answer: only what the fields say.
  checked.header.version = driver_bytes::LoadBigEndian<std::uint32_t>(message, kVersionOffset);
  checked.header.type = driver_bytes::LoadBigEndian<std::uint32_t>(message, kTypeOffset);
  checked.header.bodyLength =
      driver_bytes::LoadBigEndian<std::uint32_t>(message, kBodyLengthOffset);
  // A wrong type leaves the verdict at the default Mismatch, even when the message is short.
  if (checked.header.type != expectedType) return checked;

  // tagEnd counts the NUL, so a received tag that merely starts with expectedTag but runs on fails
  // at the NUL position.
  const std::size_t tagEnd = kHeaderBytes + expectedTag.size() + 1;
  // Only the bytes that arrived are compared. Example: a 66-byte message against "Read1R" compares
  // 2 bytes; if they match it then falls through to Short, not Mismatch.
  const std::size_t comparable = std::min(message.size(), tagEnd) - kHeaderBytes;
  const std::span<const std::byte> tagBytes = message.subspan(kHeaderBytes, comparable);
  for (std::size_t i = 0; i < tagBytes.size(); ++i) {
    const std::byte wanted =
        i < expectedTag.size() ? static_cast<std::byte>(expectedTag[i]) : std::byte{0};
    if (tagBytes[i] != wanted) return checked;
  }
  // Short is judged before the length field, so a truncated but so-far-correct answer is reported
  // as Short.
  if (message.size() < tagEnd + payloadBytes) {
    checked.check = Check::Short;
    return checked;
  }
  // Both the declared body length and the received size must match exactly; surplus bytes make a
  // Mismatch.
  if (checked.header.bodyLength != expectedTag.size() + 1 + payloadBytes ||
      message.size() != tagEnd + payloadBytes) {
    return checked;
  }
  checked.payload = message.subspan(tagEnd, payloadBytes);
  checked.check = Check::Accepted;
  return checked;
}

}  // namespace nub
