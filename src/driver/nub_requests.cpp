// The nub requests, one function each: build the payload, send it with the board's handle and the
// server's protocol version, wait for the answer, check it, and hand its words to the caller.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "driver/byte_order.h"
#include "driver/nub_client_transport.h"
#include "driver/nub_protocol.h"
#include "driver/vexo_driver_interface.h"

namespace {

using nub::Payload;
using nub::WordAt;

// Precondition: type must be a request type listed in kRequestKinds, since the looked-up pointer
// is dereferenced unchecked.
const nub::RequestKind& KindOf(std::uint32_t type) { return *nub::FindRequestKind(type); }

// A word beyond the payload reads as 0, which is also what every Word call on a failed exchange
// sees.
std::uint32_t WordOf(std::span<const std::byte> payload, std::size_t word) {
  return WordAt(payload, word).value_or(0);
}

// One request and its answer, checked: the answer's bytes stay here and the payload is read from
// them.
struct Exchange {
  // Starts at kNoConnection, which is what Converse returns untouched for an invalid socket.
  std::int32_t code = nub::kNoConnection;
  std::uint32_t version = 0;  // the version in the answer's header
  bool remoteFailed = false;  // the answer came, and its success word is 0
  // The answer's bytes, kept with offsets rather than a span so that Payload stays valid after the
  // Exchange is returned or copied.
  std::vector<std::byte> received;
  std::size_t payloadOffset = 0;
  std::size_t payloadBytes = 0;

  // Empty until an answer has been accepted, because offset and size stay 0.
  std::span<const std::byte> Payload() const {
    return std::span(received).subspan(payloadOffset, payloadBytes);
  }
  std::uint32_t Word(std::size_t word) const { return WordOf(Payload(), word); }
};

// The read-many answer may come in pieces: up to three short waits, stopping once all of it is
// here. Every other answer is one receive within the answer time-out.
std::int32_t ReceiveAnswer(const NubSocket& socket, const nub::RequestKind& kind,
                           std::uint32_t version, std::size_t payloadBytes,
                           std::vector<std::byte>& received) {
  // Every kind other than read-many gets a single receive; whatever it brought is left to
  // CheckAnswer.
  if (kind.type != nub::kTypeReadRegisterMulti) {
    return nub::ReceiveOnce(socket, nub::kAnswerTimeoutMs, received);
  }
  // Example: a version 3 read-many of 2 entries expects 64 + ("ReadMR" 6 + 1) + 3 * 16 = 119
  // bytes.
  const std::size_t tagBytes =
      nub::TagFor(version, nub::AnswerType(kind.type)).value_or("").size() + 1;
  const std::size_t expected = nub::kHeaderBytes + tagBytes + payloadBytes;
  // Each receive appends to received, so the loop stops as soon as the total reaches the expected
  // size. After three waits it returns success even if fewer bytes came, and CheckAnswer judges
  // the length.
  for (int step = 0; step < nub::kReadManySteps && received.size() < expected; ++step) {
    if (const std::int32_t code = nub::ReceiveOnce(socket, nub::kReadManyStepTimeoutMs, received);
        code != nub::kSuccess) {
      return code;
    }
  }
  return nub::kSuccess;
}

// Sends the request, waits for its answer and checks it: type and tag (the kind's code), the
// handle word (-1: the kind's text and -7), then the success word (the kind's code and text).
// payloadBytes is the size both ways: the kind's own, or the read-many request's for its count.
Exchange Converse(const NubSocket& socket, const nub::RequestKind& kind, std::uint32_t version,
                  const Payload& request, std::size_t payloadBytes) {
  Exchange exchange;
  // An invalid socket sends nothing and leaves code at kNoConnection.
  if (!socket.Valid()) return exchange;
  exchange.code = nub::SendRequest(socket, version, kind.type, request.Bytes());
  if (exchange.code != nub::kSuccess) return exchange;
  // Send and receive errors return at once with their own codes, before any answer check.
  exchange.code = ReceiveAnswer(socket, kind, version, payloadBytes, exchange.received);
  if (exchange.code != nub::kSuccess) return exchange;

  const nub::Answer answer = nub::CheckAnswer(kind, version, exchange.received, payloadBytes);
  exchange.code = answer.code;
  exchange.version = answer.version;
  if (answer.code != nub::kSuccess) return exchange;
  // answer.payload points into exchange.received, so its position is turned into an offset that
  // survives the Exchange being copied.
  exchange.payloadOffset =
      static_cast<std::size_t>(answer.payload.data() - exchange.received.data());
  exchange.payloadBytes = answer.payload.size();

  // The open kind has no success word and skips this check. For a kind whose remoteFailureCode is
  // 0, such as register write, code stays 0 while remoteFailed is still set for the caller to act
  // on.
  if (kind.successWord != nub::kNoSuccessWord && exchange.Word(kind.successWord) == 0) {
    exchange.remoteFailed = true;
    exchange.code = kind.remoteFailureCode;
    if (!kind.remoteFailureText.empty()) {
      std::fwrite(kind.remoteFailureText.data(), 1, kind.remoteFailureText.size(), stdout);
      std::fflush(stdout);
    }
  }
  return exchange;
}

// Uses the kind's fixed payload size both ways; only read-many passes its own size.
Exchange Converse(const NubSocket& socket, const nub::RequestKind& kind, std::uint32_t version,
                  const Payload& request) {
  return Converse(socket, kind, version, request, kind.payloadBytes);
}

// A request whose word 0 is the board's handle on the server.
Payload RequestFor(const nub::RequestKind& kind, std::int32_t handle,
                   std::size_t payloadBytes = 0) {
  // A payloadBytes of 0 selects the kind's size. A negative handle is written as its
  // two's-complement word, so -1 goes out as 0xFFFFFFFF.
  Payload request(payloadBytes != 0 ? payloadBytes : kind.payloadBytes);
  request.PutWord(0, static_cast<std::uint32_t>(handle));
  return request;
}

// Record offsets of the autocirculate status in the caller's first block (the driver's layout).
constexpr std::size_t kStatusLeadingWords = 5;
constexpr std::size_t kStatusTimeValues = 4;
constexpr std::size_t kStatusTrailingWords = 3;
// Five leading 4-byte words end at byte 20, where the four 8-byte time values begin.
constexpr std::size_t kStatusTimeValuesOffset = kStatusLeadingWords * 4;  // 20
constexpr std::size_t kStatusTrailingOffset =
    kStatusTimeValuesOffset + kStatusTimeValues * 8;                                          // 52
// Three trailing words take 12 bytes, so the one-byte flags start at 52 + 12 = 64.
constexpr std::size_t kStatusFlagsOffset = kStatusTrailingOffset + kStatusTrailingWords * 4;  // 64
// Where the answer carries the same fields.
constexpr std::size_t kAnswerStatusWord = 3;
// Answer bytes 32-63 hold the four time values; status words 3-7 lie just before them at bytes
// 12-31.
constexpr std::size_t kAnswerTimeValuesOffset = 32;
constexpr std::size_t kAnswerTrailingWord = 16;
// Byte offsets of the flag words, turned into word indexes 19, 20, 22, 23, 24 and 25 by dividing
// by 4; word 21 is skipped.
constexpr std::size_t kAnswerFlagOffsets[] = {76, 80, 88, 92, 96, 100};
// The six flag bytes end at byte 70 of the caller's block, whose size NubAutoCirculate checks
// against this same constant.
static_assert(kStatusFlagsOffset + std::size(kAnswerFlagOffsets) <=
              kAutoCirculateStatusAnswerBytes);

// Precondition: payload is an accepted 104-byte status answer, since the memcpy of bytes 32-63 is
// not bounds-checked. Words are turned from big-endian to little-endian, the time values are
// copied byte for byte, and each flag becomes 1 or 0.
void FillAutoCirculateStatus(std::span<const std::byte> payload, std::span<std::byte> block) {
  for (std::size_t i = 0; i < kStatusLeadingWords; ++i) {
    driver_bytes::StoreLittleEndian<std::uint32_t>(block, i * 4,
                                                   WordOf(payload, kAnswerStatusWord + i));
  }
  std::memcpy(block.data() + kStatusTimeValuesOffset, payload.data() + kAnswerTimeValuesOffset,
              kStatusTimeValues * 8);
  for (std::size_t i = 0; i < kStatusTrailingWords; ++i) {
    driver_bytes::StoreLittleEndian<std::uint32_t>(block, kStatusTrailingOffset + i * 4,
                                                   WordOf(payload, kAnswerTrailingWord + i));
  }
  for (std::size_t i = 0; i < std::size(kAnswerFlagOffsets); ++i) {
    const bool set = WordOf(payload, kAnswerFlagOffsets[i] / 4) != 0;
    block[kStatusFlagsOffset + i] = std::byte{set ? std::uint8_t{1} : std::uint8_t{0}};
  }
}

// Only commands 1, 2, 3, 4, 6 and 9 go to the server; NubAutoCirculate refuses the others with
// kMessageNotBuilt.
bool SentOverNub(std::uint32_t command) {
  constexpr std::uint32_t kRemoteCommands[] = {1, 2, 3, 4, 6, 9};
  return std::find(std::begin(kRemoteCommands), std::end(kRemoteCommands), command) !=
         std::end(kRemoteCommands);
}
// Command 4 uses the status kind and fills the caller's first block; every other command sent uses
// the control kind.
constexpr std::uint32_t kAutoCirculateGetStatus = 4;
// Only command 3 carries its first option, in word 10 of the control request.
constexpr std::uint32_t kAutoCirculateWithOption = 3;
constexpr std::size_t kControlOptionWord = 10;

// The bit-file record inside the request and answer, from payload byte 12.
constexpr std::size_t kBitFileRecordOffset = 12;
// The record is laid out like BitFileInfo, so its field offsets, added to byte 12, locate the same
// fields in the payload.
constexpr std::size_t kBitFileTextsOffset = offsetof(BitFileInfo, date);
constexpr std::size_t kBitFileTextsBytes = 48;  // date, time and design name

}  // namespace

// Always sent under the newest version, because the server's version is unknown until its answer
// names it.
std::int32_t CVexoDriverInterface::NubOpen(std::uint16_t number, std::int32_t type) {
  const nub::RequestKind& kind = KindOf(nub::kTypeOpen);
  Payload request(kind.payloadBytes);
  request.PutWord(0, number);
  request.PutWord(1, static_cast<std::uint32_t>(type));
  // Any transport or check failure returns its code, leaving nubHandle and nubProtocolVersion
  // unchanged.
  const Exchange answer = Converse(nubSocket, kind, nub::kNewestVersion, request);
  if (answer.code != nub::kSuccess) return answer.code;
  // Word 2 of the answer is the server's handle for the board.
  const auto handle = static_cast<std::int32_t>(answer.Word(2));
  if (handle == kLocalBoardHandle) {
    // A refusal must not leave the object looking like an open local board.
    std::fwrite(kind.invalidHandleText.data(), 1, kind.invalidHandleText.size(), stdout);
    std::fflush(stdout);
    return nub::kInvalidHandle;
  }
  // Every later request sends this handle and version, so NubOpen must succeed before they can be
  // answered properly.
  nubHandle = handle;
  nubProtocolVersion = answer.version;
  return nub::kSuccess;
}

std::int32_t CVexoDriverInterface::NubReadRegister(std::uint32_t registerNumber,
                                                   std::uint32_t& value, std::uint32_t mask,
                                                   std::uint32_t shift) {
  const nub::RequestKind& kind = KindOf(nub::kTypeReadRegister);
  // Word 0 carries the handle, words 1, 3 and 4 the register, mask and shift; word 2 is left 0 and
  // carries the value back.
  Payload request = RequestFor(kind, nubHandle);
  request.PutWord(1, registerNumber);
  request.PutWord(3, mask);
  request.PutWord(4, shift);
  const Exchange answer = Converse(nubSocket, kind, nubProtocolVersion, request);
  // A zero success word arrives here as -24, leaving value untouched.
  if (answer.code != nub::kSuccess) return answer.code;
  value = answer.Word(2);
  return nub::kSuccess;
}

std::int32_t CVexoDriverInterface::NubWriteRegister(std::uint32_t registerNumber,
                                                    std::uint32_t value, std::uint32_t mask,
                                                    std::uint32_t shift) {
  const nub::RequestKind& kind = KindOf(nub::kTypeWriteRegister);
  Payload request = RequestFor(kind, nubHandle);
  request.PutWord(1, registerNumber);
  request.PutWord(2, value);
  request.PutWord(3, mask);
  request.PutWord(4, shift);
  // Register write's remoteFailureCode is 0, so answer.code is 0 even when remoteFailed is set.
  const Exchange answer = Converse(nubSocket, kind, nubProtocolVersion, request);
  // The caller is told of a refused write only through this line: the request itself went through.
  if (answer.remoteFailed) {
    std::printf("Write Register %d failed on remote side.\n", static_cast<int>(registerNumber));
    std::fflush(stdout);
  }
  return answer.code;
}

std::int32_t CVexoDriverInterface::NubReadRegisterMulti(std::span<RegisterReadRecord> records,
                                                        std::uint32_t& failingRegister) {
  const nub::RequestKind& kind = KindOf(nub::kTypeReadRegisterMulti);
  // The socket is checked first so that an unconnected board gets kNoConnection rather than a size
  // refusal.
  if (!nubSocket.Valid()) return nub::kNoConnection;
  // Too many records are refused before anything is sent, using the limit for the open server's
  // version.
  if (records.size() > nub::MaxReadManyEntries(nubProtocolVersion)) return nub::kMessageNotBuilt;
  // One leading row plus one 16-byte row per record. Example: 3 records give 4 * 16 = 64 bytes.
  const std::size_t payloadBytes = (records.size() + 1) * nub::kReadManyRowBytes;
  Payload request = RequestFor(kind, nubHandle, payloadBytes);
  request.PutWord(1, static_cast<std::uint32_t>(records.size()));
  for (std::size_t i = 0; i < records.size(); ++i) {
    // Row i starts at word 4 + 4i: register, then the value slot (5 + 4i, filled by the answer),
    // mask and shift.
    request.PutWord(4 + 4 * i, records[i].registerNumber);
    request.PutWord(6 + 4 * i, records[i].mask);
    request.PutWord(7 + 4 * i, records[i].shift);
  }
  const Exchange answer = Converse(nubSocket, kind, nubProtocolVersion, request, payloadBytes);
  // A remote failure is not returned here, because the records read before the failing one still
  // get their values.
  if (answer.code != nub::kSuccess && !answer.remoteFailed) return answer.code;

  std::size_t copied = records.size();
  if (answer.remoteFailed) {
    // Word 3 of the answer names where the remote read stopped. Example: reported 2 of 5 records
    // copies values into the first two only, and the call returns -20.
    const std::uint32_t reported = answer.Word(3);
    std::printf("Read register multi failed on remote side on register number %d.\n",
                static_cast<int>(reported));
    std::fflush(stdout);
    failingRegister = reported;
    copied = std::min<std::size_t>(records.size(), reported);
  }
  for (std::size_t i = 0; i < copied; ++i) {
    // After a remote failure the register numbers are left as the caller sent them; otherwise they
    // are taken from the answer.
    if (!answer.remoteFailed) records[i].registerNumber = answer.Word(4 + 4 * i);
    records[i].value = answer.Word(5 + 4 * i);
  }
  return answer.code;
}

std::int32_t CVexoDriverInterface::NubWaitForInterrupt(std::uint32_t interruptKind,
                                                       std::uint32_t timeoutMs) {
  const nub::RequestKind& kind = KindOf(nub::kTypeWaitForInterrupt);
  Payload request = RequestFor(kind, nubHandle);
  // Word 1 stays 0; the interrupt kind and time-out go in words 2 and 3. A zero success word
  // returns -14.
  request.PutWord(2, interruptKind);
  request.PutWord(3, timeoutMs);
  return Converse(nubSocket, kind, nubProtocolVersion, request).code;
}

std::int32_t CVexoDriverInterface::NubAutoCirculate(AutoCirculateCommand& command) {
  if (!nubSocket.Valid()) return nub::kNoConnection;
  // Unsent commands are refused before a kind is chosen, so no request is built.
  if (!SentOverNub(command.command)) return nub::kMessageNotBuilt;
  const bool status = command.command == kAutoCirculateGetStatus;
  // A status command needs a caller block at least as large as the status layout, since
  // FillAutoCirculateStatus writes into it unchecked.
  if (status && (command.blocks[0].data() == nullptr ||
                 command.blocks[0].size() < kAutoCirculateStatusAnswerBytes)) {
    return nub::kMessageNotBuilt;
  }
  const nub::RequestKind& kind =
      KindOf(status ? nub::kTypeAutoCirculateStatus : nub::kTypeAutoCirculateControl);
  Payload request = RequestFor(kind, nubHandle);
  request.PutWord(2, command.command);
  request.PutWord(3, command.field2);
  if (command.command == kAutoCirculateWithOption) {
    request.PutWord(kControlOptionWord, command.options[0]);
  }
  const Exchange answer = Converse(nubSocket, kind, nubProtocolVersion, request);
  // The status kind's remoteFailureCode is 0, so a zero success word still gives code 0.
  // remoteFailed alone keeps the caller's block untouched, after the kind's text has been printed.
  if (status && answer.code == nub::kSuccess && !answer.remoteFailed) {
    FillAutoCirculateStatus(answer.Payload(), command.blocks[0]);
  }
  return answer.code;
}

std::int32_t CVexoDriverInterface::NubGetBitFileInformation(BitFileInfo& info,
                                                            std::uint32_t bitfileKind) {
  const nub::RequestKind& kind = KindOf(nub::kTypeBitFileInformation);
  Payload request = RequestFor(kind, nubHandle);
  request.PutWord(2, bitfileKind);
  // The bit-file kind goes both into word 2 and into the record's own field inside the request.
  request.PutWord((kBitFileRecordOffset + offsetof(BitFileInfo, bitfileKind)) / 4, bitfileKind);
  const Exchange answer = Converse(nubSocket, kind, nubProtocolVersion, request);
  if (answer.code != nub::kSuccess) return answer.code;

  constexpr std::size_t kFirstWord = kBitFileRecordOffset / 4;
  // Words 3-6 are the first four fields of the record, which starts at byte 12.
  info.checkValue = answer.Word(kFirstWord + 0);
  info.recordVersion = answer.Word(kFirstWord + 1);
  info.recordSize = answer.Word(kFirstWord + 2);
  info.bitstreamLength = answer.Word(kFirstWord + 3);
  // The accepted payload is exactly 1036 bytes, so the three 16-byte texts are read from inside
  // it.
  const std::byte* texts = answer.Payload().data() + kBitFileRecordOffset + kBitFileTextsOffset;
  std::memcpy(info.date.data(), texts, info.date.size());
  std::memcpy(info.time.data(), texts + 16, info.time.size());
  std::memcpy(info.designName.data(), texts + 32, info.designName.size());
  info.loadedBitfile =
      answer.Word((kBitFileRecordOffset + offsetof(BitFileInfo, loadedBitfile)) / 4);
  info.bitfileKind = answer.Word((kBitFileRecordOffset + offsetof(BitFileInfo, bitfileKind)) / 4);
  static_assert(kBitFileTextsBytes == 3 * 16);
  return nub::kSuccess;
}

std::int32_t CVexoDriverInterface::NubGetBuildInformation(DriverBuildInfo& info) {
  const nub::RequestKind& kind = KindOf(nub::kTypeBuildInformation);
  const Exchange answer =
      Converse(nubSocket, kind, nubProtocolVersion, RequestFor(kind, nubHandle));
  if (answer.code != nub::kSuccess) return answer.code;
  // The answer's words 2 and 3, then raw bytes from byte 16 of the 2056-byte payload.
  info.word0 = answer.Word(2);
  info.word1 = answer.Word(3);
  std::memcpy(info.data.data(), answer.Payload().data() + 16, info.data.size());
  return nub::kSuccess;
}

std::int32_t CVexoDriverInterface::NubDownloadTestPattern(std::uint32_t channel,
                                                          std::uint32_t frameBufferFormat,
                                                          std::uint16_t componentMask, bool useDma,
                                                          std::uint32_t patternNumber) {
  const nub::RequestKind& kind = KindOf(nub::kTypeDownloadTestPattern);
  Payload request = RequestFor(kind, nubHandle);
  request.PutWord(nub::kPatternChannelWord, channel);
  request.PutWord(nub::kPatternFormatWord, frameBufferFormat);
  // The 16-bit mask is widened to a full word, and the bool below is sent as 0 or 1.
  request.PutWord(nub::kPatternMaskWord, componentMask);
  request.PutWord(nub::kPatternDmaWord, useDma ? 1 : 0);
  request.PutWord(nub::kPatternNumberWord, patternNumber);
  // A zero success word returns -19 after the kind's remote-failure text is printed.
  return Converse(nubSocket, kind, nubProtocolVersion, request).code;
}
