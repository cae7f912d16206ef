/*
 * Checks a 256-byte configuration-flash header field by field with a cursor that tests the bytes
 * remaining before every read, then copies its texts and bitstream length into a BitFileInfo. The
 * cursor moves only over bytes that matched or were read, so a short or garbled header ends the
 * parse with false instead of reading past the span.
 */
#include "driver/flash_header.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

#include "driver/byte_order.h"

namespace {

constexpr std::array<std::uint8_t, 13> kPreamble = {0x00, 0x09, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F,
                                                    0xF0, 0x0F, 0xF0, 0x00, 0x00, 0x01};
constexpr std::array<std::uint8_t, 8> kSyncWord = {0xFF, 0xFF, 0xFF, 0xFF, 0xAA, 0x99, 0x55, 0x66};
// Parts whose name begins with '5' or '6' carry 44 more bytes between length and sync word.
constexpr std::size_t kLongGapBytes = 44;

// Walks the header without ever reading past its end.
class HeaderReader {
 public:
  explicit HeaderReader(std::span<const std::byte> bytes) : bytes_(bytes) {}

  // Consumes the expected bytes only when every one matches; on a mismatch or too few remaining
  // bytes the position stays where it was.
  bool Matches(std::span<const std::uint8_t> expected) {
    if (Remaining() < expected.size()) return false;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      if (std::to_integer<std::uint8_t>(bytes_[position_ + i]) != expected[i]) return false;
    }
    position_ += expected.size();
    return true;
  }

  bool Key(char key) {
    const std::array<std::uint8_t, 1> expected = {static_cast<std::uint8_t>(key)};
    return Matches(expected);
  }

  // A 16-bit big-endian length and that many bytes of NUL-terminated text.
  std::optional<std::string_view> Text() {
    if (Remaining() < 2) return std::nullopt;
    const auto length = driver_bytes::LoadBigEndian<std::uint16_t>(bytes_, position_);
    position_ += 2;
    if (Remaining() < length) return std::nullopt;
    const auto* first = reinterpret_cast<const char*>(bytes_.data() + position_);
    std::string_view text(first, length);
    // Cut at the first NUL; with no NUL, find gives npos and substr keeps the whole length. A
    // length of 0 yields an empty text, which still counts as found.
    text = text.substr(0, text.find('\0'));
    position_ += length;
    return text;
  }

  std::optional<std::uint32_t> BigEndianWord() {
    if (Remaining() < 4) return std::nullopt;
    const auto value = driver_bytes::LoadBigEndian<std::uint32_t>(bytes_, position_);
    position_ += 4;
    return value;
  }

  bool Skip(std::size_t count) {
    if (Remaining() < count) return false;
    position_ += count;
    return true;
  }

 private:
  std::size_t Remaining() const { return bytes_.size() - position_; }

  std::span<const std::byte> bytes_;
  std::size_t position_ = 0;
};

// Texts longer than 16 characters are truncated, and a text of 16 or more fills the field with no
// terminating NUL, which FieldText then reads back whole.
void CopyText(std::string_view text, std::array<char, 16>& field) {
  field.fill('\0');
  std::copy_n(text.begin(), std::min(text.size(), field.size()), field.begin());
}

}  // namespace

bool ParseFlashHeader(std::span<const std::byte, kFlashHeaderBytes> header, BitFileInfo& info) {
  HeaderReader reader(header);
  if (!reader.Matches(kPreamble)) return false;
  std::optional<std::string_view> design, part, date, time;
  if (!reader.Key('a') || !(design = reader.Text())) return false;
  if (!reader.Key('b') || !(part = reader.Text())) return false;
  if (!reader.Key('c') || !(date = reader.Text())) return false;
  if (!reader.Key('d') || !(time = reader.Text())) return false;
  if (!reader.Key('e')) return false;
  const std::optional<std::uint32_t> bitstreamLength = reader.BigEndianWord();
  if (!bitstreamLength) return false;
  // The gap is chosen by the first character of the part name alone; an empty part name takes the
  // layout without the gap.
  const bool longGap = !part->empty() && (part->front() == '5' || part->front() == '6');
  if (longGap && !reader.Skip(kLongGapBytes)) return false;
  if (!reader.Matches(kSyncWord)) return false;

  // Nothing is written into info until the sync word has matched, so every failing return above
  // leaves it untouched.
  CopyText(*date, info.date);
  CopyText(*time, info.time);
  CopyText(*design, info.designName);
  CopyText(*part, info.partName);
  info.bitstreamLength = *bitstreamLength;
  return true;
}
