/*
 * Checks the byte layout and limits of RegisterWriteList by reading its raw memory: a 32-bit count
 * at offset 0, followed by 16-byte entries holding register, mask, shift and value. Each test
 * starts from a cleared list, because Clear is what makes every byte zero. The list is filled
 * through Add, which refuses an entry once fifteen are held or when the count is out of range.
 */
#include "card/register_write_list.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Copies four bytes out of the object instead of casting, so alignment and aliasing rules do not
// matter at any offset.
std::uint32_t WordAt(const RegisterWriteList& list, std::size_t byteOffset) {
  std::uint32_t word = 0;
  std::memcpy(&word, reinterpret_cast<const std::byte*>(&list) + byteOffset, sizeof(word));
  return word;
}

RegisterWriteList EmptyList() {
  RegisterWriteList list;
  list.Clear();
  return list;
}

TEST(RegisterWriteList, EntriesLieAtTheirByteOffsets) {
  RegisterWriteList list = EmptyList();
  ASSERT_TRUE(list.Add({138, 0xFF00, 8}, 5));
  ASSERT_TRUE(list.Add({141, 0xFF0000, 16}, 8));
  // With two entries the count is 2, the first entry spans bytes 4 to 19 and the second starts at
  // byte 20.
  EXPECT_EQ(WordAt(list, 0), 2u);
  EXPECT_EQ(WordAt(list, 4), 138u);
  EXPECT_EQ(WordAt(list, 8), 0xFF00u);
  EXPECT_EQ(WordAt(list, 12), 8u);
  EXPECT_EQ(WordAt(list, 16), 5u);
  EXPECT_EQ(WordAt(list, 20), 141u);
  EXPECT_EQ(WordAt(list, 24), 0xFF0000u);
  EXPECT_EQ(WordAt(list, 28), 16u);
  EXPECT_EQ(WordAt(list, 32), 8u);
}

TEST(RegisterWriteList, HoldsFifteenEntriesAndRefusesTheSixteenth) {
  RegisterWriteList list = EmptyList();
  for (std::uint32_t i = 0; i < 15; ++i) EXPECT_TRUE(list.Add({i, 0xFFFFFFFF, 0}, i * 10)) << i;
  EXPECT_FALSE(list.Add({99, 1, 0}, 1));
  EXPECT_EQ(list.count, 15u);
  EXPECT_EQ(WordAt(list, 4 + 14 * 16), 14u);  // the last entry
  // The value is 12 bytes into entry 14: 4 + 14*16 + 12 = 240, and that entry was added with 14*10
  // = 140.
  EXPECT_EQ(WordAt(list, 4 + 14 * 16 + 12), 140u);
  EXPECT_EQ(list.Writes().size(), 15u);
}

TEST(RegisterWriteList, ClearZeroesEveryByte) {
  RegisterWriteList list;
  // Filling with 0xA5 first makes any byte that Clear skipped show up as nonzero.
  std::memset(static_cast<void*>(&list), 0xA5, sizeof(list));
  list.Clear();
  for (std::size_t offset = 0; offset < sizeof(list); offset += 4)
    EXPECT_EQ(WordAt(list, offset), 0u) << offset;
  EXPECT_TRUE(list.Writes().empty());
}

TEST(RegisterWriteList, ACorruptCountYieldsNoWritesAndTakesNoEntry) {
  RegisterWriteList list = EmptyList();
  // 16 is one past the capacity of fifteen; both it and the largest count must read as no writes
  // and as a full list.
  list.count = 16;
  EXPECT_TRUE(list.Writes().empty());
  EXPECT_FALSE(list.Add({1, 1, 0}, 1));
  list.count = 0xFFFFFFFF;
  EXPECT_TRUE(list.Writes().empty());
  EXPECT_FALSE(list.Add({1, 1, 0}, 1));
}

TEST(RegisterWriteList, WritesFollowTheOrderOfAdding) {
  RegisterWriteList list = EmptyList();
  list.Add({7, 0xF, 0}, 1);
  list.Add({3, 0xF0, 4}, 2);
  // A repeated register is kept as its own entry, not merged with the earlier one.
  list.Add({7, 0xF, 0}, 3);
  const auto writes = list.Writes();
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[0].registerNumber, 7u);
  EXPECT_EQ(writes[1].registerNumber, 3u);
  EXPECT_EQ(writes[1].shift, 4u);
  EXPECT_EQ(writes[2].value, 3u);
}

}  // namespace
