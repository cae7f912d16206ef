// Bit-file header layout: a 13-byte preamble, keyed fields 'a' (design), 'b' (part), 'c' (date),
// 'd' (time) with 16-bit big-endian lengths and NUL-terminated texts, key 'e' with the 32-bit
// big-endian bitstream length, then the configuration sync word. Parts of the families whose names
// begin with '5' or '6' carry 44 more bytes of padding before the sync word.
#include "flash_image.h"

#include <algorithm>
#include <array>

#include "board_catalogue.h"
#include "byte_fields.h"

namespace orvik::sim {

namespace {

constexpr std::array<std::uint8_t, 13> kPreamble = {0x00, 0x09, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F,
                                                    0xF0, 0x0F, 0xF0, 0x00, 0x00, 0x01};
constexpr std::array<std::uint8_t, 8> kSyncWord = {0xFF, 0xFF, 0xFF, 0xFF, 0xAA, 0x99, 0x55, 0x66};
constexpr std::size_t kLongPartPadding = 44;

class HeaderWriter {
 public:
  explicit HeaderWriter(std::span<std::byte> flash) : flash_(flash) {}

  void Bytes(std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t b : bytes) flash_[at_++] = static_cast<std::byte>(b);
  }
  void TextField(char key, std::string_view text) {
    flash_[at_++] = static_cast<std::byte>(key);
    StoreBE16(flash_, at_, static_cast<std::uint16_t>(text.size() + 1));
    at_ += 2;
    for (const char c : text) flash_[at_++] = static_cast<std::byte>(c);
    flash_[at_++] = std::byte{0};
  }
  void LengthField(char key, std::uint32_t length) {
    flash_[at_++] = static_cast<std::byte>(key);
    StoreBE32(flash_, at_, length);
    at_ += 4;
  }
  void Skip(std::size_t count) { at_ += count; }

 private:
  std::span<std::byte> flash_;
  std::size_t at_ = 0;
};

}  // namespace

BitFileDescription DescribeBitFile(std::uint32_t boardId) {
  if (HasPaddedBitFileHeader(boardId)) {
    return {"orvik_out_k.ncd", "6slx100tfgg484", "2012/09/21", "10:05:33", 0x003A1F7C};
  }
  return {"orvik_out.ncd", "3sd1800afg676", "2011/03/14", "16:42:07", 0x0021F4A0};
}

void WriteFlashImage(std::uint32_t boardId, std::span<std::byte> flash) {
  std::fill(flash.begin(), flash.end(), std::byte{0xFF});
  const BitFileDescription bitFile = DescribeBitFile(boardId);
  HeaderWriter header(flash);
  header.Bytes(kPreamble);
  header.TextField('a', bitFile.designName);
  header.TextField('b', bitFile.partName);
  header.TextField('c', bitFile.date);
  header.TextField('d', bitFile.time);
  header.LengthField('e', bitFile.bitstreamLength);
  if (bitFile.partName.starts_with('5') || bitFile.partName.starts_with('6')) {
    header.Skip(kLongPartPadding);  // left erased
  }
  header.Bytes(kSyncWord);
}

}  // namespace orvik::sim
