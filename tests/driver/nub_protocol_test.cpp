// The message layout at its byte offsets and the tag tables both ends share.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "driver/byte_order.h"
#include "driver/nub_protocol.h"

namespace {

// Reads the four bytes at offset as one big-endian word, the byte order of every header field and
// payload word.
std::uint32_t BigEndianAt(const std::vector<std::byte>& bytes, std::size_t offset) {
  return driver_bytes::LoadBigEndian<std::uint32_t>(bytes, offset);
}

// A 64-byte header comes first: word 0 holds the first argument, word 4 the header type (4 here)
// and word 8 the body length, 31 being the 7-byte tag field plus the 24 payload bytes. The rest of
// the header is zero. The tag "Read1Q" ends with a zero byte at 70, so the payload starts at 71.
// PutWord indexes in words, so word 1 sits at payload byte 4 and word 5 at byte 20.
TEST(NubMessage, HeaderTagAndPayloadSitAtTheirOffsets) {
  nub::Payload payload(24);
  ASSERT_TRUE(payload.PutWord(1, 0x11223344));
  ASSERT_TRUE(payload.PutWord(5, 1));
  const std::vector<std::byte> message =
      nub::BuildMessage(3, nub::kTypeReadRegister, payload.Bytes()).value();
  ASSERT_EQ(message.size(), 64u + 7u + 24u);
  EXPECT_EQ(BigEndianAt(message, 0), 3u);
  EXPECT_EQ(BigEndianAt(message, 4), 4u);
  EXPECT_EQ(BigEndianAt(message, 8), 7u + 24u);
  for (std::size_t i = 12; i < 64; ++i) EXPECT_EQ(message[i], std::byte{0}) << i;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(message.data() + 64), 6), "Read1Q");
  EXPECT_EQ(message[70], std::byte{0});
  EXPECT_EQ(BigEndianAt(message, 71 + 4), 0x11223344u);
  EXPECT_EQ(BigEndianAt(message, 71 + 20), 1u);
}

// kMaxBodyBytes counts the 7-byte tag field as well, so a payload of kMaxBodyBytes minus 7 fills
// the body exactly and one byte more is refused.
TEST(NubMessage, BodyOverTheLimitIsNotBuilt) {
  nub::Payload largest(nub::kMaxBodyBytes - 7);
  EXPECT_TRUE(nub::BuildMessage(3, nub::kTypeReadRegisterMulti, largest.Bytes()).has_value());
  nub::Payload over(nub::kMaxBodyBytes - 6);
  EXPECT_FALSE(nub::BuildMessage(3, nub::kTypeReadRegisterMulti, over.Bytes()).has_value());
}

// An 8-byte payload holds words 0 and 1 only. Index SIZE_MAX / 4, whose byte offset wraps past the
// end of size_t, is refused as well. Four bytes fit at offset 4 (bytes 4 to 7) but not at 5.
TEST(NubMessage, PayloadRefusesWordsAndBytesPastItsEnd) {
  nub::Payload payload(8);
  EXPECT_TRUE(payload.PutWord(1, 1));
  EXPECT_FALSE(payload.PutWord(2, 1));
  EXPECT_FALSE(payload.PutWord(SIZE_MAX / 4, 1));
  const std::array<std::byte, 4> four{};
  EXPECT_TRUE(payload.PutBytes(4, four));
  EXPECT_FALSE(payload.PutBytes(5, four));
  EXPECT_FALSE(nub::WordAt(payload.Bytes(), 2).has_value());
}

// Bytes 12 to 63 of the header must all be zero, so setting byte 40 rejects it. A 63-byte span is
// too short to hold a header.
TEST(NubMessage, ReadHeaderWantsZeroReservedBytes) {
  std::vector<std::byte> message = nub::BuildMessage(2, nub::kTypeOpen, {}).value();
  EXPECT_TRUE(nub::ReadHeader(message).has_value());
  message[40] = std::byte{1};
  EXPECT_FALSE(nub::ReadHeader(message).has_value());
  EXPECT_FALSE(nub::ReadHeader(std::span(message).first(63)).has_value());
}

// In version 1, types 0 to 21 each have a tag of 9 to 90 characters and no two share a tag. Type
// 22 has no tag.
TEST(NubTags, VersionOneNamesEveryMessageWithASentence) {
  std::set<std::string_view> seen;
  for (std::uint32_t type = 0; type < 22; ++type) {
    const std::string_view tag = nub::TagFor(1, type).value();
    EXPECT_GE(tag.size(), 9u) << type;
    EXPECT_LE(tag.size(), 90u) << type;
    seen.insert(tag);
  }
  EXPECT_EQ(seen.size(), 22u);
  EXPECT_FALSE(nub::TagFor(1, 22).has_value());
}

// Types 0 to 3 give the same tag, or the same absence of one, in versions 1, 2 and 3.
TEST(NubTags, HandshakeIsTheSameInEveryVersion) {
  for (std::uint32_t type = 0; type < 4; ++type) {
    EXPECT_EQ(nub::TagFor(1, type), nub::TagFor(2, type));
    EXPECT_EQ(nub::TagFor(2, type), nub::TagFor(3, type));
  }
}

// Version 2 ends at type 21, and the version-3 table adds the build-information pair, whose reply
// is type 23. Type 24 is past the end of even that table.
TEST(NubTags, BuildInformationExistsOnlyFromVersionThree) {
  EXPECT_FALSE(nub::TagFor(2, nub::kTypeBuildInformation).has_value());
  EXPECT_EQ(nub::TagFor(2, 21).value(), "ACCtrlR");
  EXPECT_EQ(nub::TagFor(3, nub::kTypeBuildInformation).value(), "GetBIQ");
  EXPECT_EQ(nub::TagFor(3, 23).value(), "GetBIR");
  // Any version past the second uses the third table.
  EXPECT_EQ(nub::TagFor(9, 23).value(), "GetBIR");
  EXPECT_FALSE(nub::TagFor(3, 24).has_value());
}

// Only version 1 renumbers types 20 and 21 to 8 and 9 in the header, and it leaves type 8 itself
// unchanged. Later versions put the type in unchanged.
TEST(NubTags, VersionOneCarriesAutocirculateControlAsEightAndNine) {
  EXPECT_EQ(nub::HeaderTypeFor(1, 20), 8u);
  EXPECT_EQ(nub::HeaderTypeFor(1, 21), 9u);
  EXPECT_EQ(nub::HeaderTypeFor(1, 8), 8u);
  EXPECT_EQ(nub::HeaderTypeFor(2, 20), 20u);
  EXPECT_EQ(nub::HeaderTypeFor(3, 21), 21u);
}

}  // namespace
