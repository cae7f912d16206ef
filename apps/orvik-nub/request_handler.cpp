// Recognising and answering the requests of one connection. See request_handler.h.
#include "request_handler.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "card/channel_registers.h"
#include "card/vexo_card.h"
#include "driver/byte_order.h"
#include "driver/nub_protocol.h"
#include "testpattern/pattern_catalogue.h"
#include "testpattern/vexo_test_pattern.h"
#include "win/win_types.h"

namespace orvik::nubserver {

namespace {

// Board handles are unique in the process, whichever connection opened them.
std::atomic<std::int32_t> nextHandle{1};

struct Request {
  std::uint32_t version = 0;
  const nub::RequestKind* kind = nullptr;
  std::span<const std::byte> payload;
};

std::uint32_t Word(std::span<const std::byte> payload, std::size_t word) {
  return nub::WordAt(payload, word).value_or(0);
}

// The words whose range the message format fixes, whatever the board: a channel the card does
// not have, a pattern past the catalogue, or a setting wider than its field is no request.
bool WordsInRange(const nub::RequestKind& kind, std::span<const std::byte> payload) {
  if (kind.type != nub::kTypeDownloadTestPattern) return true;
  return FindChannelRegisters(Word(payload, nub::kPatternChannelWord)).has_value() &&
         Word(payload, nub::kPatternNumberWord) < kTestPatternCount &&
         Word(payload, nub::kPatternMaskWord) <= 0xFFFF &&
         Word(payload, nub::kPatternDmaWord) <= 0xFF;
}

// The request kind whose header type and tag the message carries, with a payload of exactly the
// kind's size; nullopt for anything else. `serverVersion` is the version this server answers with.
std::optional<Request> Recognise(const nub::Header& header, std::span<const std::byte> message,
                                 std::uint32_t serverVersion) {
  // The open request goes out under the newest version whatever the server speaks; after it
  // every message must carry the version this server answered with.
  const bool isOpen = header.type == nub::kTypeOpen;
  const std::uint32_t version = isOpen ? header.version : serverVersion;
  if (!isOpen && header.version != serverVersion) return std::nullopt;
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
      if (count > nub::MaxReadManyEntries(serverVersion)) return std::nullopt;
      expected = (std::size_t{count} + 1) * nub::kReadManyRowBytes;
    }
    if (payload.size() != expected || !WordsInRange(kind, payload)) return std::nullopt;
    return Request{version, &kind, payload};
  }
  return std::nullopt;
}

// The board's own test-pattern generator with the client's settings; the frame goes out.
bool DrawTestPattern(CVexoTestPattern& generator, std::span<const std::byte> in) {
  generator.SetPatternChannel(Word(in, nub::kPatternChannelWord));
  generator.SetPatternFormat(Word(in, nub::kPatternFormatWord));
  generator.SetPatternMask(Word(in, nub::kPatternMaskWord));
  generator.UseDma = Word(in, nub::kPatternDmaWord) != 0;
  generator.ShowFrame = true;
  return generator.DownloadTestPattern(Word(in, nub::kPatternNumberWord));
}

void AnswerReadMany(CVexoCard& card, std::span<const std::byte> in, nub::Payload& answer) {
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

void AnswerBitFileInformation(CVexoCard& card, std::span<const std::byte> in,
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

bool AutoCirculateControl(CVexoCard& card, std::span<const std::byte> in) {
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

void AnswerAutoCirculateStatus(CVexoCard& card, std::span<const std::byte> in,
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

// Requests that change the board: refused whole on a read-only server.
bool ChangesTheBoard(std::uint32_t type) {
  return type == nub::kTypeWriteRegister || type == nub::kTypeAutoCirculateControl ||
         type == nub::kTypeDownloadTestPattern;
}

}  // namespace

bool OpenBudget::TryTake() noexcept {
  std::uint32_t open = open_.load();
  while (open < most_) {
    if (open_.compare_exchange_weak(open, open + 1)) return true;
  }
  return false;
}

RequestHandler::RequestHandler(HandlerSettings settings, OpenBudget& budget,
                               OpenBudget* addressOpens, const std::atomic<bool>* stop)
    : settings_(settings), budget_(budget), addressOpens_(addressOpens), stop_(stop) {}

RequestHandler::~RequestHandler() {
  for (auto& [handle, board] : boards_) {
    board.card->Close();
    GiveOpen();
  }
}

bool RequestHandler::TakeOpen() noexcept {
  if (addressOpens_ != nullptr && !addressOpens_->TryTake()) return false;
  if (budget_.TryTake()) return true;
  if (addressOpens_ != nullptr) addressOpens_->Give();
  return false;
}

void RequestHandler::GiveOpen() noexcept {
  budget_.Give();
  if (addressOpens_ != nullptr) addressOpens_->Give();
}

std::string RequestHandler::DescribeBoards() const {
  if (opened_.empty()) return "no board";
  std::string text;
  for (const std::string& board : opened_) text += (text.empty() ? "" : ", ") + board;
  return text;
}

std::optional<std::vector<std::byte>> RequestHandler::Handle(std::span<const std::byte> message) {
  if (message.size() < nub::kHeaderBytes) return std::nullopt;
  const std::optional<nub::Header> header = nub::ReadHeader(message);
  if (!header || header->bodyLength == 0 || header->bodyLength > nub::kMaxBodyBytes ||
      message.size() != nub::kHeaderBytes + header->bodyLength) {
    return std::nullopt;
  }
  const std::optional<Request> request = Recognise(*header, message, settings_.protocolVersion);
  if (!request) return std::nullopt;
  ++requests_;
  return Answer(request->kind->type, request->payload);
}

std::optional<std::vector<std::byte>> RequestHandler::Answer(std::uint32_t type,
                                                             std::span<const std::byte> in) {
  if (type == nub::kTypeOpen) return AnswerOpen(in);
  nub::Payload answer(in.size());
  const auto build = [&]() {
    return nub::BuildMessage(settings_.protocolVersion, nub::AnswerType(type), answer.Bytes());
  };

  const auto handle = static_cast<std::int32_t>(Word(in, 0));
  const auto found = boards_.find(handle);
  if (found == boards_.end()) {
    // Not a board of this connection: the answer says so with the invalid handle.
    answer.PutWord(0, static_cast<std::uint32_t>(-1));
    return build();
  }
  answer.PutWord(0, static_cast<std::uint32_t>(handle));
  CVexoTestPattern& card = *found->second.card;
  if (settings_.readOnly && ChangesTheBoard(type)) {
    // The answer's success word stays 0: the protocol's failure for each of these requests.
    ++refusedWrites_;
    return build();
  }
  switch (type) {
    case nub::kTypeReadRegister: {
      std::uint32_t value = 0;
      const bool read = card.ReadRegister(Word(in, 1), value, Word(in, 3), Word(in, 4));
      answer.PutWord(2, read ? value : 0);
      answer.PutWord(5, read ? 1 : 0);
      break;
    }
    case nub::kTypeWriteRegister:
      answer.PutWord(
          5, card.WriteRegister(Word(in, 1), Word(in, 2), Word(in, 3), Word(in, 4)) ? 1 : 0);
      break;
    case nub::kTypeReadRegisterMulti:
      AnswerReadMany(card, in, answer);
      break;
    case nub::kTypeWaitForInterrupt:
      answer.PutWord(1, Wait(card, Word(in, 2), Word(in, 3)));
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
  return build();
}

std::optional<std::vector<std::byte>> RequestHandler::AnswerOpen(std::span<const std::byte> in) {
  nub::Payload answer(in.size());
  const auto number = Word(in, 0);
  const auto boardType = static_cast<std::int32_t>(Word(in, 1));
  std::int32_t handle = -1;
  // Past any limit the open is refused as one for a board that is not there.
  const bool allowed = boards_.size() < settings_.maxOpensPerConnection && TakeOpen();
  if (!allowed) {
    ++refusedOpens_;
  } else if (number <= 0xFFFF) {
    auto card = std::make_unique<CVexoTestPattern>();
    if (card->Open(static_cast<std::uint16_t>(number), false, boardType, nullptr)) {
      handle = nextHandle.fetch_add(1);
      const auto type = static_cast<std::uint32_t>(boardType);
      boards_.emplace(handle, OpenBoard{std::move(card), type, number});
      std::string name = "type " + std::to_string(type) + " board " + std::to_string(number);
      if (std::find(opened_.begin(), opened_.end(), name) == opened_.end())
        opened_.push_back(std::move(name));
    }
  }
  if (allowed && handle == -1) GiveOpen();
  answer.PutWord(0, static_cast<std::uint32_t>(handle));
  answer.PutWord(2, static_cast<std::uint32_t>(handle));
  return nub::BuildMessage(settings_.protocolVersion, nub::AnswerType(nub::kTypeOpen),
                           answer.Bytes());
}

// The first wait for a kind subscribes the board's own event for it; later waits reuse it. A kind
// the board has no event for, or whose subscription failed, fails at once instead of holding the
// connection for the whole time-out.
std::uint32_t RequestHandler::Wait(CVexoTestPattern& card, std::uint32_t kind,
                                   std::uint32_t timeoutMs) const {
  orvik::win::Handle* event = card.InterruptEventFor(kind);
  if (event == nullptr) return 0;
  if (*event == orvik::win::kNullHandle) card.ConfigureSubscription(true, kind, *event);
  if (*event == orvik::win::kNullHandle) return 0;
  const std::uint32_t longest = std::min(timeoutMs, settings_.longestWaitMs);
  if (stop_ == nullptr) return card.WaitForInterrupt(kind, longest) ? 1 : 0;
  // In short steps, so that a stopping server does not wait out the client's time-out. The board's
  // event stays set until a wait takes it, so no interrupt falls between two steps.
  constexpr std::uint32_t kStepMs = 50;
  std::uint32_t waited = 0;
  do {
    const std::uint32_t step = std::min(kStepMs, longest - waited);
    if (card.WaitForInterrupt(kind, step)) return 1;
    waited += step;
  } while (waited < longest && !stop_->load());
  return 0;
}

}  // namespace orvik::nubserver
