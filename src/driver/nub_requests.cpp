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

const nub::RequestKind& KindOf(std::uint32_t type) { return *nub::FindRequestKind(type); }

std::uint32_t Word(std::span<const std::byte> payload, std::size_t word) {
  return WordAt(payload, word).value_or(0);
}

// One request and its single receive of at most 8256 bytes.
std::int32_t RoundTrip(const NubSocket& socket, std::uint32_t version, std::uint32_t type,
                       const Payload& request, std::vector<std::byte>& answer) {
  if (const std::int32_t sent = nub::SendRequest(socket, version, type, request.Bytes());
      sent != nub::kSuccess) {
    return sent;
  }
  return nub::ReceiveOnce(socket, nub::kAnswerTimeoutMs, answer);
}

// Record offsets of the autocirculate status in the caller's first block (the driver's layout).
constexpr std::size_t kStatusLeadingWords = 5;
constexpr std::size_t kStatusTimeValues = 4;
constexpr std::size_t kStatusTrailingWords = 3;
constexpr std::size_t kStatusTimeValuesOffset = kStatusLeadingWords * 4;                    // 20
constexpr std::size_t kStatusTrailingOffset = kStatusTimeValuesOffset + kStatusTimeValues * 8;  // 52
constexpr std::size_t kStatusFlagsOffset = kStatusTrailingOffset + kStatusTrailingWords * 4;    // 64
// Where the answer carries the same fields.
constexpr std::size_t kAnswerStatusWord = 3;
constexpr std::size_t kAnswerTimeValuesOffset = 32;
constexpr std::size_t kAnswerTrailingWord = 16;
constexpr std::size_t kAnswerFlagOffsets[] = {76, 80, 88, 92, 96, 100};
static_assert(kStatusFlagsOffset + std::size(kAnswerFlagOffsets) <=
              kAutoCirculateStatusAnswerBytes);

void FillAutoCirculateStatus(std::span<const std::byte> payload, std::span<std::byte> block) {
  for (std::size_t i = 0; i < kStatusLeadingWords; ++i) {
    driver_bytes::StoreLittleEndian<std::uint32_t>(block, i * 4, Word(payload, kAnswerStatusWord + i));
  }
  std::memcpy(block.data() + kStatusTimeValuesOffset, payload.data() + kAnswerTimeValuesOffset,
              kStatusTimeValues * 8);
  for (std::size_t i = 0; i < kStatusTrailingWords; ++i) {
    driver_bytes::StoreLittleEndian<std::uint32_t>(block, kStatusTrailingOffset + i * 4,
                                                   Word(payload, kAnswerTrailingWord + i));
  }
  for (std::size_t i = 0; i < std::size(kAnswerFlagOffsets); ++i) {
    const bool set = Word(payload, kAnswerFlagOffsets[i] / 4) != 0;
    block[kStatusFlagsOffset + i] = std::byte{set ? std::uint8_t{1} : std::uint8_t{0}};
  }
}

bool SentOverNub(std::uint32_t command) {
  constexpr std::uint32_t kRemoteCommands[] = {1, 2, 3, 4, 6, 9};
  return std::find(std::begin(kRemoteCommands), std::end(kRemoteCommands), command) !=
         std::end(kRemoteCommands);
}
constexpr std::uint32_t kAutoCirculateGetStatus = 4;
constexpr std::uint32_t kAutoCirculateWithOption = 3;
constexpr std::size_t kControlOptionWord = 10;

// The bit-file record inside the request and answer, from payload byte 12.
constexpr std::size_t kBitFileRecordOffset = 12;
constexpr std::size_t kBitFileTextsOffset = offsetof(BitFileInfo, date);
constexpr std::size_t kBitFileTextsBytes = 48;  // date, time and design name

}  // namespace

std::int32_t CVexoDriverInterface::NubOpen(std::uint16_t number, std::int32_t type) {
  const nub::RequestKind& kind = KindOf(nub::kTypeOpen);
  Payload request(kind.payloadBytes);
  request.PutWord(0, number);
  request.PutWord(1, static_cast<std::uint32_t>(type));
  std::vector<std::byte> received;
  const std::int32_t code = RoundTrip(nubSocket, nub::kNewestVersion, kind.type, request, received);
  if (code != nub::kSuccess) return code;
  const nub::Answer answer = nub::CheckAnswer(kind, nub::kNewestVersion, received, kind.payloadBytes);
  if (answer.code != nub::kSuccess) return answer.code;
  const auto handle = static_cast<std::int32_t>(Word(answer.payload, 2));
  if (handle == kLocalBoardHandle) {
    // A refusal must not leave the object looking like an open local board.
    std::fputs(std::string(kind.invalidHandleText).c_str(), stdout);
    std::fflush(stdout);
    return nub::kInvalidHandle;
  }
  nubHandle = handle;
  nubProtocolVersion = answer.version;
  return nub::kSuccess;
}

std::int32_t CVexoDriverInterface::NubReadRegister(std::uint32_t registerNumber,
                                                   std::uint32_t& value, std::uint32_t mask,
                                                   std::uint32_t shift) {
  const nub::RequestKind& kind = KindOf(nub::kTypeReadRegister);
  if (!nubSocket.Valid()) return nub::kNoConnection;
  Payload request(kind.payloadBytes);
  request.PutWord(0, static_cast<std::uint32_t>(nubHandle));
  request.PutWord(1, registerNumber);
  request.PutWord(3, mask);
  request.PutWord(4, shift);
  std::vector<std::byte> received;
  const std::int32_t code = RoundTrip(nubSocket, nubProtocolVersion, kind.type, request, received);
  if (code != nub::kSuccess) return code;
  const nub::Answer answer = nub::CheckAnswer(kind, nubProtocolVersion, received, kind.payloadBytes);
  if (answer.code != nub::kSuccess) return answer.code;
  if (Word(answer.payload, 5) == 0) return kind.remoteFailureCode;
  value = Word(answer.payload, 2);
  return nub::kSuccess;
}

std::int32_t CVexoDriverInterface::NubWriteRegister(std::uint32_t registerNumber,
                                                    std::uint32_t value, std::uint32_t mask,
                                                    std::uint32_t shift) {
  const nub::RequestKind& kind = KindOf(nub::kTypeWriteRegister);
  if (!nubSocket.Valid()) return nub::kNoConnection;
  Payload request(kind.payloadBytes);
  request.PutWord(0, static_cast<std::uint32_t>(nubHandle));
  request.PutWord(1, registerNumber);
  request.PutWord(2, value);
  request.PutWord(3, mask);
  request.PutWord(4, shift);
  std::vector<std::byte> received;
  const std::int32_t code = RoundTrip(nubSocket, nubProtocolVersion, kind.type, request, received);
  if (code != nub::kSuccess) return code;
  const nub::Answer answer = nub::CheckAnswer(kind, nubProtocolVersion, received, kind.payloadBytes);
  if (answer.code != nub::kSuccess) return answer.code;
  // The caller is told of a refused write only through this line: the request itself went through.
  if (Word(answer.payload, 5) == 0) {
    std::printf("Write Register %d failed on remote side.\n", static_cast<int>(registerNumber));
    std::fflush(stdout);
  }
  return nub::kSuccess;
}

std::int32_t CVexoDriverInterface::NubReadRegisterMulti(std::span<RegisterReadRecord> records,
                                                        std::uint32_t& failingRegister) {
  const nub::RequestKind& kind = KindOf(nub::kTypeReadRegisterMulti);
  if (!nubSocket.Valid()) return nub::kNoConnection;
  if (records.size() > nub::MaxReadManyEntries(nubProtocolVersion)) return nub::kMessageNotBuilt;
  const std::size_t payloadBytes = (records.size() + 1) * nub::kReadManyRowBytes;
  Payload request(payloadBytes);
  request.PutWord(0, static_cast<std::uint32_t>(nubHandle));
  request.PutWord(1, static_cast<std::uint32_t>(records.size()));
  for (std::size_t i = 0; i < records.size(); ++i) {
    request.PutWord(4 + 4 * i, records[i].registerNumber);
    request.PutWord(6 + 4 * i, records[i].mask);
    request.PutWord(7 + 4 * i, records[i].shift);
  }
  if (const std::int32_t sent =
          nub::SendRequest(nubSocket, nubProtocolVersion, kind.type, request.Bytes());
      sent != nub::kSuccess) {
    return sent;
  }

  // The answer may come in pieces: up to three short waits, stopping once all of it is here.
  const std::size_t tagBytes =
      nub::TagFor(nubProtocolVersion, nub::AnswerType(kind.type)).value_or("").size() + 1;
  const std::size_t expected = nub::kHeaderBytes + tagBytes + payloadBytes;
  std::vector<std::byte> received;
  for (int step = 0; step < nub::kReadManySteps && received.size() < expected; ++step) {
    if (const std::int32_t code =
            nub::ReceiveOnce(nubSocket, nub::kReadManyStepTimeoutMs, received);
        code != nub::kSuccess) {
      return code;
    }
  }
  const nub::Answer answer = nub::CheckAnswer(kind, nubProtocolVersion, received, payloadBytes);
  if (answer.code != nub::kSuccess) return answer.code;

  std::size_t copied = records.size();
  std::int32_t code = nub::kSuccess;
  if (Word(answer.payload, 2) == 0) {
    const std::uint32_t reported = Word(answer.payload, 3);
    std::printf("Read register multi failed on remote side on register number %d.\n",
                static_cast<int>(reported));
    std::fflush(stdout);
    failingRegister = reported;
    copied = std::min<std::size_t>(records.size(), reported);
    code = kind.remoteFailureCode;
  }
  for (std::size_t i = 0; i < copied; ++i) {
    if (code == nub::kSuccess) records[i].registerNumber = Word(answer.payload, 4 + 4 * i);
    records[i].value = Word(answer.payload, 5 + 4 * i);
  }
  return code;
}

std::int32_t CVexoDriverInterface::NubWaitForInterrupt(std::uint32_t interruptKind,
                                                       std::uint32_t timeoutMs) {
  const nub::RequestKind& kind = KindOf(nub::kTypeWaitForInterrupt);
  if (!nubSocket.Valid()) return nub::kNoConnection;
  Payload request(kind.payloadBytes);
  request.PutWord(0, static_cast<std::uint32_t>(nubHandle));
  request.PutWord(2, interruptKind);
  request.PutWord(3, timeoutMs);
  std::vector<std::byte> received;
  const std::int32_t code = RoundTrip(nubSocket, nubProtocolVersion, kind.type, request, received);
  if (code != nub::kSuccess) return code;
  const nub::Answer answer = nub::CheckAnswer(kind, nubProtocolVersion, received, kind.payloadBytes);
  if (answer.code != nub::kSuccess) return answer.code;
  return Word(answer.payload, 1) != 0 ? nub::kSuccess : kind.remoteFailureCode;
}

std::int32_t CVexoDriverInterface::NubAutoCirculate(AutoCirculateCommand& command) {
  if (!nubSocket.Valid()) return nub::kNoConnection;
  if (!SentOverNub(command.command)) return nub::kMessageNotBuilt;
  const bool status = command.command == kAutoCirculateGetStatus;
  if (status && (command.blocks[0].data() == nullptr ||
                 command.blocks[0].size() < kAutoCirculateStatusAnswerBytes)) {
    return nub::kMessageNotBuilt;
  }
  const nub::RequestKind& kind =
      KindOf(status ? nub::kTypeAutoCirculateStatus : nub::kTypeAutoCirculateControl);
  Payload request(kind.payloadBytes);
  request.PutWord(0, static_cast<std::uint32_t>(nubHandle));
  request.PutWord(2, command.command);
  request.PutWord(3, command.field2);
  if (command.command == kAutoCirculateWithOption) {
    request.PutWord(kControlOptionWord, command.options[0]);
  }
  std::vector<std::byte> received;
  const std::int32_t code = RoundTrip(nubSocket, nubProtocolVersion, kind.type, request, received);
  if (code != nub::kSuccess) return code;
  const nub::Answer answer = nub::CheckAnswer(kind, nubProtocolVersion, received, kind.payloadBytes);
  if (answer.code != nub::kSuccess) return answer.code;
  const bool succeeded = Word(answer.payload, 1) != 0;
  if (!status) return succeeded ? nub::kSuccess : kind.remoteFailureCode;
  if (succeeded) {
    FillAutoCirculateStatus(answer.payload, command.blocks[0]);
  } else {
    std::fputs("Autocirculate GET failed on remote side.\n", stdout);
    std::fflush(stdout);
  }
  return nub::kSuccess;
}

std::int32_t CVexoDriverInterface::NubGetBitFileInformation(BitFileInfo& info,
                                                            std::uint32_t bitfileKind) {
  const nub::RequestKind& kind = KindOf(nub::kTypeBitFileInformation);
  if (!nubSocket.Valid()) return nub::kNoConnection;
  Payload request(kind.payloadBytes);
  request.PutWord(0, static_cast<std::uint32_t>(nubHandle));
  request.PutWord(2, bitfileKind);
  request.PutWord((kBitFileRecordOffset + offsetof(BitFileInfo, bitfileKind)) / 4, bitfileKind);
  std::vector<std::byte> received;
  const std::int32_t code = RoundTrip(nubSocket, nubProtocolVersion, kind.type, request, received);
  if (code != nub::kSuccess) return code;
  const nub::Answer answer = nub::CheckAnswer(kind, nubProtocolVersion, received, kind.payloadBytes);
  if (answer.code != nub::kSuccess) return answer.code;
  if (Word(answer.payload, 1) == 0) return kind.remoteFailureCode;

  constexpr std::size_t kFirstWord = kBitFileRecordOffset / 4;
  info.checkValue = Word(answer.payload, kFirstWord + 0);
  info.recordVersion = Word(answer.payload, kFirstWord + 1);
  info.recordSize = Word(answer.payload, kFirstWord + 2);
  info.bitstreamLength = Word(answer.payload, kFirstWord + 3);
  const std::byte* texts = answer.payload.data() + kBitFileRecordOffset + kBitFileTextsOffset;
  std::memcpy(info.date.data(), texts, info.date.size());
  std::memcpy(info.time.data(), texts + 16, info.time.size());
  std::memcpy(info.designName.data(), texts + 32, info.designName.size());
  info.loadedBitfile =
      Word(answer.payload, (kBitFileRecordOffset + offsetof(BitFileInfo, loadedBitfile)) / 4);
  info.bitfileKind =
      Word(answer.payload, (kBitFileRecordOffset + offsetof(BitFileInfo, bitfileKind)) / 4);
  static_assert(kBitFileTextsBytes == 3 * 16);
  return nub::kSuccess;
}

std::int32_t CVexoDriverInterface::NubGetBuildInformation(DriverBuildInfo& info) {
  const nub::RequestKind& kind = KindOf(nub::kTypeBuildInformation);
  if (!nubSocket.Valid()) return nub::kNoConnection;
  Payload request(kind.payloadBytes);
  request.PutWord(0, static_cast<std::uint32_t>(nubHandle));
  std::vector<std::byte> received;
  const std::int32_t code = RoundTrip(nubSocket, nubProtocolVersion, kind.type, request, received);
  if (code != nub::kSuccess) return code;
  const nub::Answer answer = nub::CheckAnswer(kind, nubProtocolVersion, received, kind.payloadBytes);
  if (answer.code != nub::kSuccess) return answer.code;
  if (Word(answer.payload, 1) == 0) return kind.remoteFailureCode;
  info.word0 = Word(answer.payload, 2);
  info.word1 = Word(answer.payload, 3);
  std::memcpy(info.data.data(), answer.payload.data() + 16, info.data.size());
  return nub::kSuccess;
}
