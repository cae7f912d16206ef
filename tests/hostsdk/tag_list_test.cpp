/*
 * Checks TagList, a list of tag and value pairs in which a tag's top nibble fixes the kind of
 * value it may hold. Add refuses a value of another kind, and reading an absent tag, or one
 * through the getter of another kind, gives the caller's default. Texts are copied while pointers
 * are kept as given. Building from a list stops at tag zero, a repeated tag keeps all its entries
 * but reads as the first, and Append places the other list's entries after the list's own.
 */
#include "hostsdk/tag_list.h"

#include <gtest/gtest.h>

#include <string>

namespace orvik::hostsdk {
namespace {

struct KindCase {
  Tag tag;
  TagKind kind;
};

// A top nibble of 1 gives Integer, 3 gives String and 6 gives Pointer. End belongs to the whole
// value zero only: 0x00040005 has a zero nibble and is Unknown.
TEST(TagListTest, KindComesFromTheTopNibble) {
  const KindCase cases[] = {
      {0x10040005, TagKind::Integer},
      {0x1000002b, TagKind::Integer},
      {0x30000008, TagKind::String},
      {0x30000002, TagKind::String},
      {0x60000001, TagKind::Pointer},
      {0x60040009, TagKind::Pointer},
      {0, TagKind::End},
      {0x20000000, TagKind::Unknown},
      {0x70000001, TagKind::Unknown},
      {0x00040005, TagKind::Unknown},
  };
  for (const KindCase& c : cases) {
    EXPECT_EQ(TagKindOf(c.tag), c.kind) << std::hex << c.tag;
  }
}

// Each getter returns the given default, null included, when the tag is missing.
TEST(TagListTest, AbsentTagsAnswerTheDefault) {
  const TagList tags{{0x10040005, 12}};
  EXPECT_EQ(tags.GetLong(0x10040006, -1), -1);
  EXPECT_EQ(tags.GetLong(0x10040005, -1), 12);
  EXPECT_STREQ(tags.GetString(0x30000002, "fallback"), "fallback");
  EXPECT_EQ(tags.GetString(0x30000002, nullptr), nullptr);
  int marker = 0;
  EXPECT_EQ(tags.GetPtr(0x60040001, &marker), &marker);
  EXPECT_EQ(tags.GetCallback<bool (*)()>(0x60000001), nullptr);
}

// A value of the wrong kind, an Unknown tag or tag zero is refused without adding anything. A
// stored text tag reads as absent through GetLong and GetPtr.
TEST(TagListTest, AValueOfAnotherKindIsRefusedAndReadsAsAbsent) {
  TagList tags;
  int object = 0;
  EXPECT_FALSE(tags.Add(0x10000000, "text"));
  EXPECT_FALSE(tags.Add(0x30000002, 5));
  EXPECT_FALSE(tags.Add(0x60040001, 7));
  EXPECT_FALSE(tags.Add(0x20000000, 7));
  EXPECT_FALSE(tags.Add(0, 7));
  EXPECT_FALSE(tags.Add(0x10000000, static_cast<void*>(&object)));
  EXPECT_EQ(tags.Size(), 0u);
  ASSERT_TRUE(tags.Add(0x30000002, "Orvik Preview"));
  EXPECT_EQ(tags.GetLong(0x30000002, 99), 99);
  EXPECT_EQ(tags.GetPtr(0x30000002, nullptr), nullptr);
}

// The text is copied when added, so changing `name` afterwards leaves it as it was. The pointer
// tag still holds the address of `name`.
TEST(TagListTest, TextsAreCopiedButPointerTagsKeepTheCallersPointer) {
  char name[] = "clip.tga";
  TagList tags;
  ASSERT_TRUE(tags.Add(0x30000002, name));
  ASSERT_TRUE(tags.Add(0x60040000, name));
  name[0] = 'X';
  EXPECT_STREQ(tags.GetString(0x30000002, nullptr), "clip.tga");
  EXPECT_EQ(tags.GetPtr(0x60040000, nullptr), static_cast<void*>(name));
}

// The {0, 0} entry ends the list, so 0x10000006 after it is dropped. Both entries for 0x10000005
// are kept, making the size 2, and a lookup answers the first one.
TEST(TagListTest, TheListEndsAtTagZeroAndTheFirstEntryOfATagWins) {
  const TagList tags{{0x10000005, 1}, {0x10000005, 2}, {0, 0}, {0x10000006, 3}};
  EXPECT_EQ(tags.Size(), 2u);
  EXPECT_EQ(tags.GetLong(0x10000005, -1), 1);
  EXPECT_FALSE(tags.Contains(0x10000006));
}

// Appended entries go after the list's own, so the page's 102 hides the host's 5 for the same tag
// while both stay stored.
TEST(TagListTest, AppendKeepsTheOwnEntriesFirst) {
  TagList page{{0x10010000, 102}};
  const TagList host{{0x10010000, 5}, {0x10000007, 9}};
  page.Append(host);
  ASSERT_EQ(page.Size(), 3u);
  EXPECT_EQ(page.Entries()[0].tag, 0x10010000u);
  EXPECT_EQ(page.GetLong(0x10010000, -1), 102);
  EXPECT_EQ(page.GetLong(0x10000007, -1), 9);
}

bool AnswerTrue() { return true; }
int AddOne(int value) { return value + 1; }

// GetCallback returns the function pointer as the requested type, and GetPtr does not hand out a
// function pointer as an object pointer.
TEST(TagListTest, CallbacksComeBackAsTheirOwnType) {
  const TagList tags{{0x60000001, &AnswerTrue}, {0x60000000, &AddOne}};
  const auto init = tags.GetCallback<bool (*)()>(0x60000001);
  const auto factory = tags.GetCallback<int (*)(int)>(0x60000000);
  ASSERT_NE(init, nullptr);
  ASSERT_NE(factory, nullptr);
  EXPECT_TRUE(init());
  EXPECT_EQ(factory(41), 42);
  // A callback is no object pointer.
  EXPECT_EQ(tags.GetPtr(0x60000001, nullptr), nullptr);
}

// Values are stored at 64 bits: -5 keeps its sign and 2^32 is not cut to 32 bits.
TEST(TagListTest, NegativeAndWideIntegersKeepTheirValue) {
  const TagList tags{{0x10040005, std::int64_t{-5}}, {0x10040006, std::int64_t{0x1'0000'0000}}};
  EXPECT_EQ(tags.GetLong(0x10040005, 0), -5);
  EXPECT_EQ(tags.GetLong(0x10040006, 0), 0x1'0000'0000);
}

}  // namespace
}  // namespace orvik::hostsdk
