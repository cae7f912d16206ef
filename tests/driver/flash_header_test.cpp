// The bit-file header as the configuration flash holds it.
#include "driver/flash_header.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// The defaults make a header the parser accepts, and each test changes only the field it is about.
struct HeaderFields {
  std::string design = "tarsa_top.ncd";
  std::string part = "4vlx25ff668";
  std::string date = "2009/03/17";
  std::string time = "11:42:05";
  std::uint32_t bitstreamLength = 0x000F4240;
  // The number of extra 0xFF bytes put between the length field and the four 0xFF bytes before the
  // sync word.
  std::size_t gapBeforeSync = 0;
  bool withSync = true;
};

void Append(std::vector<std::uint8_t>& out, std::initializer_list<std::uint8_t> bytes) {
  out.insert(out.end(), bytes);
}

void AppendField(std::vector<std::uint8_t>& out, char key, const std::string& text) {
  // The length counts the terminating NUL and is written big-endian. For "tarsa_top.ncd" (13
  // characters) the field is 'a', 0x00, 0x0E, the text, then 0.
  const auto length = static_cast<std::uint16_t>(text.size() + 1);
  out.push_back(static_cast<std::uint8_t>(key));
  out.push_back(static_cast<std::uint8_t>(length >> 8));
  out.push_back(static_cast<std::uint8_t>(length & 0xFF));
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
}

std::array<std::byte, kFlashHeaderBytes> MakeHeader(const HeaderFields& fields) {
  std::vector<std::uint8_t> out;
  // The fixed 13-byte preamble the parser checks first. The MismatchLeaves test spoils its byte 3.
  Append(out, {0x00, 0x09, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x00, 0x00, 0x01});
  AppendField(out, 'a', fields.design);
  AppendField(out, 'b', fields.part);
  AppendField(out, 'c', fields.date);
  AppendField(out, 'd', fields.time);
  // The 'e' key has no length prefix. It is followed directly by the bitstream length as four
  // big-endian bytes.
  out.push_back('e');
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<std::uint8_t>(fields.bitstreamLength >> shift));
  }
  out.insert(out.end(), fields.gapBeforeSync, 0xFF);
  if (fields.withSync) Append(out, {0xFF, 0xFF, 0xFF, 0xFF, 0xAA, 0x99, 0x55, 0x66});
  std::array<std::byte, kFlashHeaderBytes> header{};
  // Everything past the built bytes reads as erased flash (0xFF), and built bytes beyond the
  // header size are dropped.
  header.fill(std::byte{0xFF});
  for (std::size_t i = 0; i < out.size() && i < header.size(); ++i) {
    header[i] = static_cast<std::byte>(out[i]);
  }
  return header;
}

// Values no good parse leaves in place, so a test can see whether a failed parse wrote into the
// caller's record.
BitFileInfo CallerRecord() {
  BitFileInfo info;
  info.bitstreamLength = 77;
  info.date = {'o', 'l', 'd'};
  return info;
}

TEST(FlashHeader, GoodHeaderFillsTextsAndLength) {
  const HeaderFields fields;
  BitFileInfo info = CallerRecord();
  ASSERT_TRUE(ParseFlashHeader(MakeHeader(fields), info));
  EXPECT_EQ(FieldText(info.designName), fields.design);
  EXPECT_EQ(FieldText(info.partName), fields.part);
  EXPECT_EQ(FieldText(info.date), fields.date);
  EXPECT_EQ(FieldText(info.time), fields.time);
  EXPECT_EQ(info.bitstreamLength, fields.bitstreamLength);
}

// The part name decides where the sync word must be. Parts of families 5 and 6 need the 44-byte
// gap, and any other part needs none.
TEST(FlashHeader, PartsFiveAndSixCarryTheLongGapBeforeTheSyncWord) {
  for (const char* part : {"5vlx30tff665", "6slx45tfgg484"}) {
    HeaderFields fields;
    fields.part = part;
    fields.gapBeforeSync = 44;
    BitFileInfo info;
    EXPECT_TRUE(ParseFlashHeader(MakeHeader(fields), info)) << part;
    EXPECT_EQ(FieldText(info.partName), part);

    fields.gapBeforeSync = 0;  // sync directly behind the length is wrong for these parts
    EXPECT_FALSE(ParseFlashHeader(MakeHeader(fields), info)) << part;
  }
  HeaderFields other;
  other.gapBeforeSync = 44;  // and the long gap is wrong for any other part
  BitFileInfo info;
  EXPECT_FALSE(ParseFlashHeader(MakeHeader(other), info));
}

// Texts are cut to the 16-byte fields, not refused: only the first 16 characters of the design
// name are kept.
TEST(FlashHeader, LongTextsAreCutToTheirSixteenByteFields) {
  HeaderFields fields;
  fields.design = "a_design_name_far_longer_than_sixteen";
  BitFileInfo info;
  ASSERT_TRUE(ParseFlashHeader(MakeHeader(fields), info));
  EXPECT_EQ(FieldText(info.designName), "a_design_name_fa");
}

TEST(FlashHeader, MismatchLeavesTheCallersRecord) {
  struct Case {
    const char* what;
    std::array<std::byte, kFlashHeaderBytes> header;
  };
  HeaderFields noSync;
  noSync.withSync = false;
  auto badPreamble = MakeHeader({});
  badPreamble[3] = std::byte{0xF1};
  auto wrongKey = MakeHeader({});
  // Byte 13 is the first key, right behind the 13-byte preamble, so writing 'b' there makes the
  // first field arrive under the wrong key.
  wrongKey[13] = std::byte{'b'};
  // A length that runs past the end of the header.
  auto overlong = MakeHeader({});
  // Bytes 14 and 15 are the big-endian length of the first field; 0x01 0x00 makes it 256.
  overlong[14] = std::byte{0x01};
  overlong[15] = std::byte{0x00};
  std::array<std::byte, kFlashHeaderBytes> erased{};
  erased.fill(std::byte{0xFF});

  const Case cases[] = {{"bad preamble", badPreamble},
                        {"no sync word", MakeHeader(noSync)},
                        {"wrong first key", wrongKey},
                        {"text past the end", overlong},
                        {"erased flash", erased}};
  // Each case starts from the same known record, so a partial write before the failure would show
  // up.
  for (const Case& c : cases) {
    BitFileInfo info = CallerRecord();
    EXPECT_FALSE(ParseFlashHeader(c.header, info)) << c.what;
    EXPECT_EQ(info.bitstreamLength, 77u) << c.what;
    EXPECT_EQ(FieldText(info.date), "old") << c.what;
    // The design name is checked empty because a fresh record has none, and a failed parse must
    // not fill it.
    EXPECT_EQ(FieldText(info.designName), "") << c.what;
  }
}

}  // namespace
