// The stored records are byte layouts: a field written through the struct must land at its offset,
// little-endian, with nothing in between.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "boardsettings/catalogue.h"
#include "boardsettings/settings_records.h"
#include "field_copy.h"

namespace {

// Copies the object representation byte for byte, padding included, so the checks below read raw
// offsets rather than going through member access.
template <class Record>
std::vector<std::uint8_t> BytesOf(const Record& record) {
  std::vector<std::uint8_t> bytes(sizeof(Record));
  std::memcpy(bytes.data(), &record, sizeof(Record));
  return bytes;
}

// Assembles a 32-bit value with the byte at `offset` as the lowest, so it reads little-endian
// whatever the host order; bytes 0x89 00 00 00 give 137. The caller must keep offset + 3 inside
// the vector, since operator[] is unchecked.
std::uint32_t U32At(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  return static_cast<std::uint32_t>(bytes[offset]) |
         static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

// Reads the double in host representation through memcpy, which also works at an offset with no
// alignment, such as 48.
double F64At(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  double value = 0;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

TEST(SettingsRecords, BoardSettingsFieldsLandAtTheirOffsets) {
  // Allocated on the heap because the record spans more than 25 KB (the last byte checked is
  // 25376); the memset clears every byte, padding included, so bytes no field covers stay zero.
  auto record = std::make_unique<BoardSettings>();
  std::memset(record.get(), 0, sizeof(BoardSettings));
  record->version = 137;
  // The video format block starts at offset 8; the 19 bytes compared below are the 18 characters
  // plus the NUL that CopyText leaves.
  CopyText(record->videoFormat.text, "1920x1080 @ 29.97i");
  record->videoFormat.formatCode = 2;
  record->videoFormat.rateNumerator = 30000.0;
  // Sits 97 bytes into the format block, an odd offset, so the layout has no alignment padding
  // before this field.
  record->videoFormat.cadenceKind = 0xC0FFEE01;
  record->videoFormatIndex = 0x11111111;
  record->converterFormatIndex = 0x22222222;
  record->convertMode.value3 = 0x33333333;
  record->sdi2OutputIndex = 0x44444444;
  record->timecodeInput.value = 0x55555555;
  CopyText(record->timecodeInput.text, "RS422");
  record->audioInput.sampleRate = 48000.0f;
  // Read back as 0xFFFFFFFE, the two's-complement form of -2.
  record->timingUpper = -2;
  record->timingLower = 7;
  record->rgbLevelIndex = 0x66666666;
  record->lutEnabled = 1;
  record->lutImage[0] = 0xAB;
  // The check at 698 + 24575 puts the LUT slot at 24576 bytes, running from offset 698 up to
  // 25273.
  record->lutImage[kLutImageSlotSize - 1] = 0xCD;
  record->keyModeIndex = 0x77777777;
  // The 64-bit address lands low word first: 0x05060708 at 25347, then 0x01020304 at 25351.
  record->keyImageAddress = 0x0102030405060708ull;
  record->keyLevel = 100.0f;
  record->keyImageFormat = 2;
  record->outputFlag = 0x5A;

  const auto bytes = BytesOf(*record);
  EXPECT_EQ(U32At(bytes, 0), 137u);
  EXPECT_EQ(std::memcmp(bytes.data() + 8, "1920x1080 @ 29.97i", 19), 0);
  EXPECT_EQ(U32At(bytes, 8 + 32), 2u);
  EXPECT_EQ(F64At(bytes, 8 + 40), 30000.0);
  EXPECT_EQ(U32At(bytes, 8 + 97), 0xC0FFEE01u);
  // Offset 109 is 8 + 101: the format block ends with cadenceKind at bytes 105 to 108.
  EXPECT_EQ(U32At(bytes, 109), 0x11111111u);
  EXPECT_EQ(U32At(bytes, 149), 0x22222222u);
  EXPECT_EQ(U32At(bytes, 193 + 40), 0x33333333u);
  EXPECT_EQ(U32At(bytes, 365), 0x44444444u);
  EXPECT_EQ(U32At(bytes, 449), 0x55555555u);
  EXPECT_EQ(std::memcmp(bytes.data() + 453, "RS422", 6), 0);
  float rate = 0;
  std::memcpy(&rate, bytes.data() + 489 + 32, sizeof rate);
  EXPECT_EQ(rate, 48000.0f);
  EXPECT_EQ(U32At(bytes, 569), 0xFFFFFFFEu);
  EXPECT_EQ(U32At(bytes, 573), 7u);
  EXPECT_EQ(U32At(bytes, 653), 0x66666666u);
  EXPECT_EQ(bytes[697], 1);
  EXPECT_EQ(bytes[698], 0xAB);
  // Last byte of the LUT slot; the field after it starts at 25306.
  EXPECT_EQ(bytes[698 + 24575], 0xCD);
  EXPECT_EQ(U32At(bytes, 25306), 0x77777777u);
  EXPECT_EQ(U32At(bytes, 25347), 0x05060708u);
  EXPECT_EQ(U32At(bytes, 25351), 0x01020304u);
  float level = 0;
  std::memcpy(&level, bytes.data() + 25363, sizeof level);
  EXPECT_EQ(level, 100.0f);
  EXPECT_EQ(U32At(bytes, 25368), 2u);
  // A single byte at 25376, written through a one-byte field.
  EXPECT_EQ(bytes[25376], 0x5A);
}

TEST(SettingsRecords, BoardIdentityFieldsLandAtTheirOffsets) {
  // `{}` zeroes the whole record, so the field at 280, which the test never sets, must read 0.
  BoardIdentity identity{};
  identity.version = 137;
  CopyText(identity.description, "Board: 1 Type: X");
  CopyText(identity.description2, "second");
  identity.boardID = 0x10196500;
  identity.boardType = 4;
  identity.boardNumber = 0x00010002;
  identity.outputChannel = 1;
  identity.reserved1 = 2;
  identity.cardIndex = 7;
  const auto bytes = BytesOf(identity);
  EXPECT_EQ(U32At(bytes, 0), 137u);
  // The two description fields are 128 bytes each, at 4 and at 132; the numeric fields follow from
  // 260 in steps of 4.
  EXPECT_EQ(std::memcmp(bytes.data() + 4, "Board: 1 Type: X", 17), 0);
  EXPECT_EQ(std::memcmp(bytes.data() + 132, "second", 7), 0);
  EXPECT_EQ(U32At(bytes, 260), 0x10196500u);
  EXPECT_EQ(U32At(bytes, 264), 4u);
  EXPECT_EQ(U32At(bytes, 268), 0x00010002u);
  EXPECT_EQ(U32At(bytes, 272), 1u);
  EXPECT_EQ(U32At(bytes, 276), 2u);
  EXPECT_EQ(U32At(bytes, 280), 0u);
  EXPECT_EQ(U32At(bytes, 284), 7u);
}

TEST(SettingsRecords, ValueTextRecordPutsTheValueFirst) {
  ValueTextRecord record{};
  // FillRecord puts the entry's value at offset 0 and its text at 4; the 22 bytes compared are 21
  // characters, double space kept, and the NUL.
  FillRecord(record, TextValueEntry{"Embedded  LTC (RP188)", 1});
  const auto bytes = BytesOf(record);
  EXPECT_EQ(U32At(bytes, 0), 1u);
  EXPECT_EQ(std::memcmp(bytes.data() + 4, "Embedded  LTC (RP188)", 22), 0);
}

TEST(SettingsRecords, CopyTextCutsToTheFieldAndClearsTheRest) {
  // Prefilling with '#' shows that CopyText clears every byte after the text, not only the one
  // after it.
  std::array<char, 8> field;
  field.fill('#');
  CopyText(field, "abc");
  EXPECT_EQ(std::string_view(field.data(), 4), std::string_view("abc\0", 4));
  EXPECT_EQ(field[7], '\0');

  // An 8-byte field holds at most 7 characters, so "0123456789" is cut to "0123456" and byte 7 is
  // NUL.
  CopyText(field, "0123456789");  // longer than the field: 7 characters and the NUL
  EXPECT_EQ(TextOf(field), "0123456");
  EXPECT_EQ(field[7], '\0');
}

TEST(SettingsRecords, TextOfStopsAtTheFieldEndWithoutANul) {
  std::array<char, 4> field{'a', 'b', 'c', 'd'};
  // With no NUL in the field, TextOf stops at the array's end and returns all four characters.
  EXPECT_EQ(TextOf(field), "abcd");
}

TEST(SettingsRecords, DescribeEntryFallsBackOutsideTheList) {
  constexpr std::array<TextValueEntry, 2> list{{{"One", 1}, {"Two", 2}}};
  TextValueRecord record{};
  // Double parentheses keep the template's comma from splitting the macro argument; index 1 is
  // inside the two-entry list, so its entry is copied and the call answers true.
  EXPECT_TRUE((DescribeEntry<TextValueRecord, TextValueEntry>(list, 1, record, {"Miss", 9})));
  EXPECT_EQ(TextOf(record.text), "Two");
  EXPECT_EQ(Copy(record.value), 2u);
  // Index 2 equals the list size: the fallback entry is copied instead and the call answers false.
  EXPECT_FALSE((DescribeEntry<TextValueRecord, TextValueEntry>(list, 2, record, {"Miss", 9})));
  EXPECT_EQ(TextOf(record.text), "Miss");
  EXPECT_EQ(Copy(record.value), 9u);
}

}  // namespace
