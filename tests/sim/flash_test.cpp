// The configuration flash of the boards that carry one, read word by word the way the card is
// driven (registers 59, 58 and 61), and the bit-file information request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/sim_control.h"
#include "sim_test_support.h"

namespace orvik::test {
namespace {

// Bytes gathered from the flash, how many status reads still showed the busy bit, and whether
// every word finished within the poll limit.
struct FlashRead {
  std::vector<std::uint8_t> bytes;
  int busyReads = 0;
  bool completed = true;
};

// Reads 64 words, 256 bytes: each word's byte address goes to register 59, command 11 to register
// 58, register 58 is polled until bit 8 (0x100) clears, and the word is then read from register
// 61.
FlashRead ReadFlashHeader(const RegisterAccess& registers, int pollLimit = 100) {
  FlashRead read;
  for (std::uint32_t word = 0; word < 64; ++word) {
    EXPECT_TRUE(registers.Write(59, word * 4));
    EXPECT_TRUE(registers.Write(58, 11));
    std::uint32_t status = 0x100;
    int polls = 0;
    for (; polls < pollLimit; ++polls) {
      EXPECT_TRUE(registers.Read(58, status));
      if ((status & 0x100) == 0) break;
      ++read.busyReads;
    }
    // Reaching the limit means the busy bit never cleared; reading stops there and the bytes read
    // so far are returned as incomplete.
    if (polls == pollLimit) {
      read.completed = false;
      return read;
    }
    std::uint32_t value = 0;
    EXPECT_TRUE(registers.Read(61, value));
    // Bytes are stored low first, so a word 0x44332211 adds 0x11, 0x22, 0x33, 0x44.
    for (int i = 0; i < 4; ++i) read.bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
  return read;
}

// The four texts of the header, the bitstream length and the offset where the bitstream's sync
// word should follow.
struct ParsedHeader {
  std::string design, part, date, time;
  std::uint32_t bitstreamLength = 0;
  std::size_t syncOffset = 0;
};

// Reads the keyed fields; fails the test on any deviation from the layout.
ParsedHeader ParseHeader(const std::vector<std::uint8_t>& bytes) {
  ParsedHeader header;
  // Fixed 13 bytes the header must start with; the keyed fields begin right after them.
  const std::uint8_t preamble[13] = {0x00, 0x09, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F,
                                     0xF0, 0x0F, 0xF0, 0x00, 0x00, 0x01};
  EXPECT_TRUE(std::equal(std::begin(preamble), std::end(preamble), bytes.begin()));
  std::size_t at = 13;
  std::string* fields[] = {&header.design, &header.part, &header.date, &header.time};
  const char keys[] = {'a', 'b', 'c', 'd'};
  // Each field is its key byte, a two-byte big-endian length and that many bytes of text including
  // its NUL; a length of 12 gives 11 characters, and the next key sits 15 bytes later.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(bytes.at(at), keys[i]);
    const std::size_t length = (std::size_t{bytes.at(at + 1)} << 8) | bytes.at(at + 2);
    // The text starts at at + 3, so its last byte, which must be the NUL, is at at + 2 + length;
    // the string stops before it.
    EXPECT_EQ(bytes.at(at + 2 + length), 0) << "text not NUL-terminated";
    *fields[i] = std::string(bytes.begin() + static_cast<long>(at + 3),
                             bytes.begin() + static_cast<long>(at + 2 + length));
    at += 3 + length;
  }
  // Key 'e' carries the bitstream length as four big-endian bytes, and the bitstream begins right
  // after them, 5 bytes past the key.
  EXPECT_EQ(bytes.at(at), 'e');
  for (int i = 1; i <= 4; ++i)
    header.bitstreamLength = (header.bitstreamLength << 8) | bytes.at(at + i);
  header.syncOffset = at + 5;
  return header;
}

bool SyncWordAt(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  const std::uint8_t sync[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xAA, 0x99, 0x55, 0x66};
  // The size check comes first, so an offset too close to the end answers false instead of reading
  // past the bytes.
  return offset + 8 <= bytes.size() &&
         std::equal(std::begin(sync), std::end(sync), bytes.begin() + static_cast<long>(offset));
}

TEST(ConfigurationFlash, HoldsAValidBitFileHeaderForEitherPartFamily) {
  for (const char* rigText : {"4:0x10266400", "4:0x10322950"}) {
    sim::ScopedTestRig rig(rigText);
    const auto device = OpenBoard(4, 0);
    ASSERT_TRUE(device.Valid());
    const FlashRead read = ReadFlashHeader(RegisterAccess{device});
    ASSERT_TRUE(read.completed);
    // Every one of the 64 words must show the busy bit at least once, so at least 64 busy reads.
    EXPECT_GE(read.busyReads, 64) << "every word read shows the busy bit at least once";
    const ParsedHeader header = ParseHeader(read.bytes);
    EXPECT_FALSE(header.design.empty());
    EXPECT_LE(header.design.size(), 15u);
    EXPECT_FALSE(header.date.empty());
    EXPECT_FALSE(header.time.empty());
    EXPECT_NE(header.bitstreamLength, 0u);
    // Parts whose name starts with '5' or '6' carry 44 bytes before the sync word; others have it
    // right after the length field, and the sync word must be at exactly one of the two places.
    const bool padded = header.part[0] == '5' || header.part[0] == '6';
    EXPECT_EQ(SyncWordAt(read.bytes, header.syncOffset + (padded ? 44 : 0)), true) << rigText;
    EXPECT_FALSE(SyncWordAt(read.bytes, header.syncOffset + (padded ? 0 : 44))) << rigText;
  }
}

TEST(ConfigurationFlash, BoardsWithoutFlashKeepRegister58Plain) {
  sim::ScopedTestRig rig("4:0x10196500");
  const auto device = OpenBoard(4, 0);
  const RegisterAccess registers{device};
  ASSERT_TRUE(registers.Write(58, 11));
  std::uint32_t status = 0;
  ASSERT_TRUE(registers.Read(58, status));
  // On a board without flash, register 58 just keeps the written 11 and never shows the busy bit.
  EXPECT_EQ(status, 11u);
}

TEST(ConfigurationFlash, AHeldBusyFlashNeverFinishes) {
  sim::ScopedTestRig rig("4:0x10378800");
  const auto device = OpenBoard(4, 0);
  // Holding the busy bit keeps the first word from finishing; the limit of 20 polls keeps the
  // failing read short, and after release a full read completes.
  sim::BoardView::Attach(4, 0)->HoldFlashBusy(true);
  EXPECT_FALSE(ReadFlashHeader(RegisterAccess{device}, 20).completed);
  sim::BoardView::Attach(4, 0)->HoldFlashBusy(false);
  EXPECT_TRUE(ReadFlashHeader(RegisterAccess{device}).completed);
}

TEST(BitFileInformation, AnswersTheRecordWithTheLoadedBitFile) {
  sim::ScopedTestRig rig("2:0x10183400");
  const auto device = OpenBoard(2, 0);
  // The register accessor is told the board type 2, matching the board opened.
  const RegisterAccess registers{device, 2};
  // The value written to register 10050 is what the record reports at its offset 64.
  ASSERT_TRUE(registers.Write(10050, 3));
  // 1048 bytes are the 24-byte request header and a 1024-byte record, the size the record itself
  // reports at its offset 8.
  Request request(2, 17, 1, 1048);
  ASSERT_TRUE(device.IoControl(win::kIoctlKsProperty, request.Span()));
  EXPECT_EQ(request.Get32(24 + 8), 1024u);
  EXPECT_NE(request.Get32(24 + 12), 0u);
  EXPECT_EQ(request.Get32(24 + 64), 3u);
  // Four texts sit at record offsets 16, 32, 48 and 68, each in a 16-byte slot: the first byte is
  // set and the sixteenth is a NUL.
  for (const std::size_t text : {16u, 32u, 48u, 68u}) {
    EXPECT_NE(request.Get8(24 + text), 0) << text;       // a text is there
    EXPECT_EQ(request.Get8(24 + text + 15), 0) << text;  // and ends within its 16 bytes
  }
  EXPECT_EQ(request.Get32(24 + 84), 0u);
  EXPECT_EQ(request.Get32(24 + 1020), 0u);
}

}  // namespace
}  // namespace orvik::test
