// Name checking and the mapping of names to file names: refused names, safety and injectivity.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "win/object_names.h"

namespace orvik::win {
namespace {

using namespace std::string_literals;

TEST(ObjectNames, RefusesComponentsThatCouldLeaveAFolderOrNameNothing) {
  const std::string refused[] = {
      "",      ".",           "..",        "a/b",      "/",          "a\\b", "\\",
      "a\0b"s, "line\nbreak", "tab\there", "bell\x07", "delete\x7F", "\x1F",
  };
  for (const std::string& name : refused) {
    SCOPED_TRACE(testing::PrintToString(name));
    EXPECT_FALSE(IsValidNameComponent(name));
    EXPECT_FALSE(EncodeNameComponent(name, NameCase::Sensitive));
    EXPECT_FALSE(EncodeNameComponent(name, NameCase::Insensitive));
  }
}

TEST(ObjectNames, EncodesOddButHarmlessNamesIntoPlainFileNames) {
  struct Case {
    std::string name;
    std::string sensitive;
    std::string insensitive;
  };
  // Escapes are upper-case hex; folding touches only the letters of the name itself.
  const Case cases[] = {
      {"TarsaCard0", "TarsaCard0", "tarsacard0"},
      {"DF Preview Settings", "DF Preview Settings", "df preview settings"},
      {"Board: 1 Type: X  ", "Board%3A 1 Type%3A X  ", "board%3A 1 type%3A x  "},
      {"...", "...", "..."},
      {"%2E%2E", "%252E%252E", "%252e%252e"},
      {"a=b#c", "a%3Db%23c", "a%3Db%23c"},
      {"\xC3\xBC", "%C3%BC", "%C3%BC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EncodeNameComponent(c.name, NameCase::Sensitive), c.sensitive);
    EXPECT_EQ(EncodeNameComponent(c.name, NameCase::Insensitive), c.insensitive);
  }
}

TEST(ObjectNames, DifferentNamesNeverShareAFileName) {
  // Names built to collide under a careless mapping: escapes spelled out, case, "/" versus "%2F".
  const std::string names[] = {"a:b", "a%3Ab", "a%3ab", "A:b", "a b",  "a_b", "a%20b",
                               "a.b", "a%2Eb", "a-b",   "a%",  "a%25", "%"};
  std::set<std::string> sensitive;
  for (const std::string& name : names) {
    const auto encoded = EncodeNameComponent(name, NameCase::Sensitive);
    ASSERT_TRUE(encoded) << name;
    EXPECT_TRUE(sensitive.insert(*encoded).second) << name << " collides as " << *encoded;
  }
  // Folding case merges only names that differ in the case of ASCII letters.
  EXPECT_EQ(EncodeNameComponent("A:b", NameCase::Insensitive),
            EncodeNameComponent("a:B", NameCase::Insensitive));
  EXPECT_NE(EncodeNameComponent("a%3Ab", NameCase::Insensitive),
            EncodeNameComponent("a:b", NameCase::Insensitive));
}

TEST(ObjectNames, RefusesNamesTooLongForOneFileName) {
  EXPECT_TRUE(EncodeNameComponent(std::string(kMaxEncodedNameBytes, 'x'), NameCase::Sensitive));
  EXPECT_FALSE(
      EncodeNameComponent(std::string(kMaxEncodedNameBytes + 1, 'x'), NameCase::Sensitive));
  // Escapes count at their encoded length.
  EXPECT_FALSE(
      EncodeNameComponent(std::string(kMaxEncodedNameBytes / 3 + 1, ':'), NameCase::Sensitive));
}

TEST(ObjectNames, ValueNamesTakeAnyByteButNul) {
  EXPECT_EQ(EncodeValueName(""), "");
  EXPECT_EQ(EncodeValueName("MagicNumber"), "magicnumber");
  EXPECT_EQ(EncodeValueName("a\\b/c"), "a%5Cb%2Fc");
  EXPECT_EQ(EncodeValueName(".."), "..");  // safe: value files carry a prefix
  EXPECT_FALSE(EncodeValueName("a\0b"s));
}

}  // namespace
}  // namespace orvik::win
