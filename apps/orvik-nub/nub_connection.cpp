// One client connection: read a request, check it as strictly as the client checks answers, carry
// it out on the local board behind the handle, answer. A request that is not well formed ends the
// connection (and nothing else); a well-formed request that fails is answered with failure.
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "card/channel_registers.h"
#include "card/vexo_card.h"
#include "driver/byte_order.h"
#include "driver/nub_client_transport.h"
#include "driver/nub_protocol.h"
#include "nub_server.h"
#include "testpattern/pattern_catalogue.h"
#include "testpattern/vexo_test_pattern.h"
#include "win/win_types.h"

namespace orvik::nubserver {

namespace {

constexpr int kPollStepMs = 100;
// Once a message has begun, the rest must follow within this many poll steps (2 s).
constexpr int kMidMessageSteps = 20;
// A wait for an interrupt never holds the connection longer than this.
constexpr std::uint32_t kLongestWaitMs = 10000;
// Board handles are unique in the process, whichever connection opened them.
std::atomic<std::int32_t> nextHandle{1};

enum class Received { Complete, Ended };

// Fills `into` completely. Before the first byte the peer may stay silent as long as it likes;
// after it, a pause of 2 s ends the connection.
Received ReceiveExactly(const NubSocket& socket, std::span<std::byte> into, bool mayIdle,
                        const std::atomic<bool>& stop) {
  std::size_t have = 0;
  int quietSteps = 0;
  while (have < into.size()) {
    if (stop.load()) return Received::Ended;
    pollfd waiting{socket.Descriptor(), POLLIN, 0};
    const int ready = ::poll(&waiting, 1, kPollStepMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return Received::Ended;
    if (ready == 0) {
      if ((!mayIdle || have > 0) && ++quietSteps >= kMidMessageSteps) return Received::Ended;
      continue;
    }
    const ssize_t got = ::recv(socket.Descriptor(), into.data() + have, into.size() - have, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return Received::Ended;
    have += static_cast<std::size_t>(got);
    quietSteps = 0;
  }
  return Received::Complete;
}


struct Request {
  std::uint32_t version = 0;
  const nub::RequestKind* kind = nullptr;
  std::span<const std::byte> payload;
};

class Connection {
 public:
  Connection(NubSocket socket, std::uint32_t version) : socket_(std::move(socket)), version_(version) {}
  // Closing a board also ends its interrupt subscriptions.
  ~Connection() {
    for (auto& [handle, card] : boards_) card->Close();
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void Serve(const std::atomic<bool>& stop) {
    while (!stop.load()) {
      std::array<std::byte, nub::kHeaderBytes> header{};
      if (ReceiveExactly(socket_, header, true, stop) != Received::Complete) return;
      const std::optional<nub::Header> fields = nub::ReadHeader(header);
      if (!fields || fields->bodyLength == 0 || fields->bodyLength > nub::kMaxBodyBytes) return;
      std::vector<std::byte> message(header.begin(), header.end());
      message.resize(nub::kHeaderBytes + fields->bodyLength);
      if (ReceiveExactly(socket_, std::span(message).subspan(nub::kHeaderBytes), false, stop) !=
          Received::Complete) {
        return;
      }
      const std::optional<Request> request = Recognise(*fields, message);
      if (!request || !Answer(*request)) return;
    }
  }

 private:
  // The request kind whose header type and tag the message carries, with a payload of exactly
  // the kind's size; nullopt for anything else.
  std::optional<Request> Recognise(const nub::Header& header, std::span<const std::byte> message) {
    // The open request goes out under the newest version whatever the server speaks; after it
    // every message must carry the version this server answered with.
    const bool isOpen = header.type == nub::kTypeOpen;
    const std::uint32_t version = isOpen ? header.version : version_;
    if (!isOpen && header.version != version_) return std::nullopt;
    const std::optional<std::string_view> tag = nub::TagOf(message);
    if (!tag) return std::nullopt;
    for (const nub::RequestKind& kind : nub::kRequestKinds) {
      const std::optional<std::string_view> wanted = nub::TagFor(version, kind.type);
      if (!wanted || *wanted != *tag || nub::HeaderTypeFor(version, kind.type) != header.type) {
        continue;
      }
      const std::span<const std::byte> payload = message.subspan(nub::kHeaderBytes + tag->size() + 1);
      std::size_t expected = kind.payloadBytes;
      if (kind.type == nub::kTypeReadRegisterMulti) {
        const std::uint32_t count = nub::WordAt(payload, 1).value_or(0xFFFFFFFF);
        if (count > nub::MaxReadManyEntries(version_)) return std::nullopt;
        expected = (std::size_t{count} + 1) * nub::kReadManyRowBytes;
      }
      if (payload.size() != expected || !WordsInRange(kind, payload)) return std::nullopt;
      return Request{version, &kind, payload};
    }
    return std::nullopt;
  }

  // The words whose range the message format fixes, whatever the board: a channel the card does
  // not have, a pattern past the catalogue, or a setting wider than its field is no request.
  static bool WordsInRange(const nub::RequestKind& kind, std::span<const std::byte> payload) {
    if (kind.type != nub::kTypeDownloadTestPattern) return true;
    return FindChannelRegisters(Word(payload, nub::kPatternChannelWord)).has_value() &&
           Word(payload, nub::kPatternNumberWord) < kTestPatternCount &&
           Word(payload, nub::kPatternMaskWord) <= 0xFFFF &&
           Word(payload, nub::kPatternDmaWord) <= 0xFF;
  }

  bool Send(std::uint32_t requestType, const nub::Payload& answer) {
    const std::optional<std::vector<std::byte>> message =
        nub::BuildMessage(version_, nub::AnswerType(requestType), answer.Bytes());
    return message && nub::SendAll(socket_, *message) == nub::kSuccess;
  }

  static std::uint32_t Word(std::span<const std::byte> payload, std::size_t word) {
    return nub::WordAt(payload, word).value_or(0);
  }

  bool Answer(const Request& request) {
    const std::uint32_t type = request.kind->type;
    nub::Payload answer(request.payload.size());
    if (type == nub::kTypeOpen) return AnswerOpen(request, answer);

    const auto handle = static_cast<std::int32_t>(Word(request.payload, 0));
    const auto found = boards_.find(handle);
    if (found == boards_.end()) {
      // Not a board of this connection: the answer says so with the invalid handle.
      answer.PutWord(0, static_cast<std::uint32_t>(-1));
      return Send(type, answer);
    }
    answer.PutWord(0, static_cast<std::uint32_t>(handle));
    CVexoTestPattern& card = *found->second;
    const std::span<const std::byte> in = request.payload;
    switch (type) {
      case nub::kTypeReadRegister: {
        std::uint32_t value = 0;
        const bool read = card.ReadRegister(Word(in, 1), value, Word(in, 3), Word(in, 4));
        answer.PutWord(2, read ? value : 0);
        answer.PutWord(5, read ? 1 : 0);
        break;
      }
      case nub::kTypeWriteRegister:
        answer.PutWord(5, card.WriteRegister(Word(in, 1), Word(in, 2), Word(in, 3), Word(in, 4)) ? 1 : 0);
        break;
      case nub::kTypeReadRegisterMulti:
        AnswerReadMany(card, in, answer);
        break;
      case nub::kTypeWaitForInterrupt:
        answer.PutWord(1, Wait(card, Word(in, 2), Word(in, 3)) ? 1 : 0);
        break;
      case nub::kTypeBitFileInformation:
        AnswerBitFileInformation(card, in, answer);
        break;
      case nub::kTypeBuildInformation: {
        DriverBuildInfo info;
        const bool got = card.DriverGetBuildInformation(info);
        answer.PutWord(1, got ? 1 : 0);
        if (got) {
          answer.PutWord(2, info.word0);
          answer.PutWord(3, info.word1);
          answer.PutBytes(16, info.data);
        }
        break;
      }
      case nub::kTypeDriverVersion: {
        std::uint32_t version = 0;
        const bool got = card.GetDriverVersion(version);
        answer.PutWord(1, got ? 1 : 0);
        answer.PutWord(2, got ? version : 0);
        break;
      }
      case nub::kTypeAutoCirculateControl:
        answer.PutWord(1, AutoCirculateControl(card, in) ? 1 : 0);
        break;
      case nub::kTypeAutoCirculateStatus:
        AnswerAutoCirculateStatus(card, in, answer);
        break;
      case nub::kTypeDownloadTestPattern:
        answer.PutWord(1, DrawTestPattern(card, in) ? 1 : 0);
        break;
      default:
        answer.PutWord(1, 0);
        break;
    }
    return Send(type, answer);
  }

  bool AnswerOpen(const Request& request, nub::Payload& answer) {
    const auto number = Word(request.payload, 0);
    const auto boardType = static_cast<std::int32_t>(Word(request.payload, 1));
    std::int32_t handle = -1;
    if (number <= 0xFFFF) {
      auto card = std::make_unique<CVexoTestPattern>();
      if (card->Open(static_cast<std::uint16_t>(number), false, boardType, nullptr)) {
        handle = nextHandle.fetch_add(1);
        boards_.emplace(handle, std::move(card));
      }
    }
    answer.PutWord(0, static_cast<std::uint32_t>(handle));
    answer.PutWord(2, static_cast<std::uint32_t>(handle));
    return Send(nub::kTypeOpen, answer);
  }

  // The board's own test-pattern generator with the client's settings; the frame goes out.
  static bool DrawTestPattern(CVexoTestPattern& generator, std::span<const std::byte> in) {
    generator.SetPatternChannel(Word(in, nub::kPatternChannelWord));
    generator.SetPatternFormat(Word(in, nub::kPatternFormatWord));
    generator.SetPatternMask(Word(in, nub::kPatternMaskWord));
    generator.UseDma = Word(in, nub::kPatternDmaWord) != 0;
    generator.ShowFrame = true;
    return generator.DownloadTestPattern(Word(in, nub::kPatternNumberWord));
  }

  static void AnswerReadMany(CVexoCard& card, std::span<const std::byte> in, nub::Payload& answer) {
    const std::uint32_t count = Word(in, 1);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::size_t row = 4 + 4 * std::size_t{i};
      const std::uint32_t reg = Word(in, row);
      std::uint32_t value = 0;
      answer.PutWord(row, reg);
      if (!card.ReadRegister(reg, value, Word(in, row + 2), Word(in, row + 3))) {
        answer.PutWord(2, 0);
        answer.PutWord(3, reg);
        return;
      }
      answer.PutWord(row + 1, value);
    }
    answer.PutWord(2, 1);
  }

  // The first wait for a kind subscribes the board's own event for it; later waits reuse it.
  static bool Wait(CVexoCard& card, std::uint32_t kind, std::uint32_t timeoutMs) {
    orvik::win::Handle* event = card.InterruptEventFor(kind);
    if (event != nullptr && *event == orvik::win::kNullHandle) {
      card.ConfigureSubscription(true, kind, *event);
    }
    return card.WaitForInterrupt(kind, std::min(timeoutMs, kLongestWaitMs));
  }

  static void AnswerBitFileInformation(CVexoCard& card, std::span<const std::byte> in,
                                       nub::Payload& answer) {
    BitFileInfo info;
    if (!card.DriverGetBitFileInformation(info, Word(in, 2))) {
      answer.PutWord(1, 0);
      return;
    }
    constexpr std::size_t kRecord = 12;
    answer.PutWord(1, 1);
    answer.PutWord(kRecord / 4 + 0, info.checkValue);
    answer.PutWord(kRecord / 4 + 1, info.recordVersion);
    answer.PutWord(kRecord / 4 + 2, info.recordSize);
    answer.PutWord(kRecord / 4 + 3, info.bitstreamLength);
    answer.PutBytes(kRecord + offsetof(BitFileInfo, date), std::as_bytes(std::span(info.date)));
    answer.PutBytes(kRecord + offsetof(BitFileInfo, time), std::as_bytes(std::span(info.time)));
    answer.PutBytes(kRecord + offsetof(BitFileInfo, designName),
                    std::as_bytes(std::span(info.designName)));
    answer.PutWord((kRecord + offsetof(BitFileInfo, loadedBitfile)) / 4, info.loadedBitfile);
    answer.PutBytes(kRecord + offsetof(BitFileInfo, partName),
                    std::as_bytes(std::span(info.partName)));
    answer.PutWord((kRecord + offsetof(BitFileInfo, bitfileKind)) / 4, info.bitfileKind);
  }

  static bool AutoCirculateControl(CVexoCard& card, std::span<const std::byte> in) {
    constexpr std::uint32_t kControlCommands[] = {1, 2, 3, 6, 9};
    AutoCirculateCommand command;
    command.command = Word(in, 2);
    command.field2 = Word(in, 3);
    if (std::find(std::begin(kControlCommands), std::end(kControlCommands), command.command) ==
        std::end(kControlCommands)) {
      return false;
    }
    const std::uint32_t option = Word(in, 10);
    if (option > 0xFF) return false;
    command.options[0] = static_cast<std::uint8_t>(option);
    return card.AutoCirculate(command);
  }

  static void AnswerAutoCirculateStatus(CVexoCard& card, std::span<const std::byte> in,
                                        nub::Payload& answer) {
    std::array<std::byte, kAutoCirculateStatusAnswerBytes> status{};
    AutoCirculateCommand command;
    command.command = Word(in, 2);
    command.field2 = Word(in, 3);
    command.blocks[0] = status;
    if (command.command != 4 || !card.AutoCirculate(command)) {
      answer.PutWord(1, 0);
      return;
    }
    // The driver's record: five words, four 64-bit values, three words, six one-byte flags.
    answer.PutWord(1, 1);
    for (std::size_t i = 0; i < 5; ++i) {
      answer.PutWord(3 + i, driver_bytes::LoadLittleEndian<std::uint32_t>(status, i * 4));
    }
    answer.PutBytes(32, std::span(status).subspan(20, 32));
    for (std::size_t i = 0; i < 3; ++i) {
      answer.PutWord(16 + i, driver_bytes::LoadLittleEndian<std::uint32_t>(status, 52 + i * 4));
    }
    constexpr std::size_t kFlagOffsets[] = {76, 80, 88, 92, 96, 100};
    for (std::size_t i = 0; i < std::size(kFlagOffsets); ++i) {
      answer.PutWord(kFlagOffsets[i] / 4, std::to_integer<std::uint32_t>(status[64 + i]));
    }
  }

  NubSocket socket_;
  std::uint32_t version_;
  // Every board is opened as a test-pattern generator, which is a card object like any other.
  std::map<std::int32_t, std::unique_ptr<CVexoTestPattern>> boards_;
};

}  // namespace

void ServeConnection(NubSocket socket, std::uint32_t protocolVersion,
                     const std::atomic<bool>& stop) {
  Connection connection(std::move(socket), protocolVersion);
  connection.Serve(stop);
}

}  // namespace orvik::nubserver
