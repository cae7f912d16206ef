// The nub protocol as both ends speak it: the message layout (a 64-byte big-endian header, a
// NUL-terminated tag, big-endian payload words), the tag tables of the three protocol versions,
// the request kinds with their payload sizes, and the result codes. The client in the driver
// interface and the orvik-nub server share this one copy, so the handshake texts cannot drift.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace nub {

inline constexpr std::uint16_t kDefaultPort = 7474;
inline constexpr std::size_t kHeaderBytes = 64;
inline constexpr std::size_t kMaxBodyBytes = 8192;
inline constexpr std::size_t kMaxMessageBytes = kHeaderBytes + kMaxBodyBytes;
// The open request always goes out under the newest version; the server's answer names its own.
inline constexpr std::uint32_t kNewestVersion = 3;

// Header field offsets; bytes 12-63 are zero.
inline constexpr std::size_t kVersionOffset = 0;
inline constexpr std::size_t kTypeOffset = 4;
inline constexpr std::size_t kBodyLengthOffset = 8;

// Message types: each request type is even, its answer the next odd number.
inline constexpr std::uint32_t kTypeHello = 0;
inline constexpr std::uint32_t kTypeOpen = 2;
inline constexpr std::uint32_t kTypeReadRegister = 4;
inline constexpr std::uint32_t kTypeWriteRegister = 6;
inline constexpr std::uint32_t kTypeAutoCirculateStatus = 8;
inline constexpr std::uint32_t kTypeWaitForInterrupt = 10;
inline constexpr std::uint32_t kTypeBitFileInformation = 12;
inline constexpr std::uint32_t kTypeDownloadTestPattern = 14;
inline constexpr std::uint32_t kTypeReadRegisterMulti = 16;
inline constexpr std::uint32_t kTypeDriverVersion = 18;
inline constexpr std::uint32_t kTypeAutoCirculateControl = 20;
inline constexpr std::uint32_t kTypeBuildInformation = 22;
inline constexpr std::uint32_t kTypeCount = 24;

constexpr std::uint32_t AnswerType(std::uint32_t requestType) { return requestType + 1; }

// The tag that names a message type under a protocol version; nullopt when that version has none.
std::optional<std::string_view> TagFor(std::uint32_t version, std::uint32_t type);
// The type written into the header: version 1 carries autocirculate control as types 8 and 9.
std::uint32_t HeaderTypeFor(std::uint32_t version, std::uint32_t type);

// Result codes of one remote request (0 = success).
inline constexpr std::int32_t kSuccess = 0;
inline constexpr std::int32_t kNoConnection = -1;
inline constexpr std::int32_t kMessageNotBuilt = -2;
inline constexpr std::int32_t kSendFailed = -3;
inline constexpr std::int32_t kPeerClosed = -4;
inline constexpr std::int32_t kReceiveFailed = -5;
inline constexpr std::int32_t kNoAnswer = -6;
inline constexpr std::int32_t kInvalidHandle = -7;
inline constexpr std::int32_t kShortAnswer = -9;

// Where an answer carries no success word.
inline constexpr std::size_t kNoSuccessWord = ~std::size_t{0};

// What one request kind looks like on the wire and what its failures answer.
struct RequestKind {
  std::uint32_t type;              // request type; the answer is type + 1
  std::size_t payloadBytes;        // request and answer payload (read-many: per-entry form below)
  std::int32_t wrongAnswerCode;    // answer of another type or tag, or of the wrong length
  std::size_t successWord;         // the answer word the server sets to non-zero on success
  std::int32_t remoteFailureCode;  // the server's success word is 0 (0: the request still succeeds)
  std::string_view invalidHandleText;
  std::string_view remoteFailureText;  // printed when the success word is 0 (empty: nothing, or
                                       // a numbered line the request prints itself)
};

inline constexpr RequestKind kRequestKinds[] = {
    {kTypeOpen, 12, -8, kNoSuccessWord, 0, "Got invalid handle on open response.\n", ""},
    {kTypeReadRegister, 24, -10, 5, -24, "Got invalid nub handle back from register read.\n", ""},
    {kTypeWriteRegister, 24, -11, 5, 0, "Got invalid nub handle back from register write.\n", ""},
    {kTypeAutoCirculateStatus, 104, -12, 1, 0, "Got invalid nub handle back from register write.\n",
     "Autocirculate GET failed on remote side.\n"},
    {kTypeWaitForInterrupt, 16, -13, 1, -14, "Got invalid nub handle back from register write.\n",
     ""},
    {kTypeBitFileInformation, 1036, -17, 1, -16,
     "Got invalid nub handle back from get bitfile info.\n", ""},
    {kTypeDownloadTestPattern, 28, -18, 1, -19,
     "Got invalid nub handle back from download test pattern.\n",
     "Download test pattern failed on remote side.\n"},
    {kTypeReadRegisterMulti, 16, -21, 2, -20, "Got invalid nub handle back from read reg multi.\n",
     ""},
    {kTypeDriverVersion, 12, -8, 1, 0, "Got invalid nub handle back from register read.\n", ""},
    {kTypeAutoCirculateControl, 72, -12, 1, -15,
     "Got invalid nub handle back from register write.\n", ""},
    {kTypeBuildInformation, 2056, -26, 1, -25, "Got invalid nub handle back from get build info.\n",
     ""},
};

// The test-pattern download request: the generator's settings and the pattern to draw.
inline constexpr std::size_t kPatternChannelWord = 2;
inline constexpr std::size_t kPatternFormatWord = 3;
inline constexpr std::size_t kPatternMaskWord = 4;  // carries 16 bits
inline constexpr std::size_t kPatternDmaWord = 5;   // carries 8 bits
inline constexpr std::size_t kPatternNumberWord = 6;

// The kind of a request type; nullptr for a type that is no request.
const RequestKind* FindRequestKind(std::uint32_t requestType);

// Read-many: one 16-byte row of words 0-3, then one 16-byte row per entry.
inline constexpr std::size_t kReadManyRowBytes = 16;
// The most entries whose request (tag included) still fits in one body.
std::size_t MaxReadManyEntries(std::uint32_t version);

// Big-endian words and raw bytes at payload offsets, bounds-checked: a write or read past the
// payload is refused (false / nullopt), never performed.
class Payload {
 public:
  explicit Payload(std::size_t bytes) : bytes_(bytes) {}
  bool PutWord(std::size_t word, std::uint32_t value);
  bool PutBytes(std::size_t offset, std::span<const std::byte> bytes);
  std::span<const std::byte> Bytes() const { return bytes_; }

 private:
  std::vector<std::byte> bytes_;
};

std::optional<std::uint32_t> WordAt(std::span<const std::byte> payload, std::size_t word);

// A whole message: header, tag and payload. nullopt when the body would pass 8192 bytes or the
// version has no tag for the type.
std::optional<std::vector<std::byte>> BuildMessage(std::uint32_t version, std::uint32_t type,
                                                   std::span<const std::byte> payload);

struct Header {
  std::uint32_t version = 0;
  std::uint32_t type = 0;
  std::uint32_t bodyLength = 0;
};
// The header of a message (at least 64 bytes must be there); nullopt when shorter or when the
// reserved bytes 12-63 are not zero.
std::optional<Header> ReadHeader(std::span<const std::byte> message);

// The outcome of checking a received message against the tag and payload size it must carry.
enum class Check { Accepted, Short, Mismatch };
struct CheckedMessage {
  Check check = Check::Mismatch;
  Header header;
  std::span<const std::byte> payload;  // exactly the expected size when Accepted
};
// Accepted only when the header type is expectedType, the tag equals expectedTag up to its NUL,
// the body length field says tag + NUL + payloadBytes and exactly that much arrived. Fewer bytes
// than the message needs is Short; anything else is Mismatch.
CheckedMessage CheckMessage(std::span<const std::byte> message, std::uint32_t expectedType,
                            std::string_view expectedTag, std::size_t payloadBytes);

// The tag a message carries (up to its NUL), if a NUL arrives within the body.
std::optional<std::string_view> TagOf(std::span<const std::byte> message);

}  // namespace nub
