// The description field: model name, " - ", board number, always terminated inside its 20 bytes.
#include <gtest/gtest.h>

#include <string>

#include "card/board_info.h"

namespace {

struct DescriptionCase {
  std::string_view name;
  std::uint32_t number;
  std::string_view expected;
};

constexpr DescriptionCase kCases[] = {
    {"TARSA A3 ", 0, "TARSA A3  - 0"},
    {"VEXO E4 QUAD ", 7, "VEXO E4 QUAD  - 7"},
    {"", 3, " - 3"},
    // 15 characters with the blank: numbers up to 9 fit, 10 and up lose their last digit.
    {"ABCDEFGHIJKLMN ", 9, "ABCDEFGHIJKLMN  - 9"},
    {"ABCDEFGHIJKLMN ", 12, "ABCDEFGHIJKLMN  - 1"},
    // The no-board row leaves no room for the number at all.
    {"BOARD NOT FOUND ", 0, "BOARD NOT FOUND  - "},
    {"BOARD NOT FOUND ", 65535, "BOARD NOT FOUND  - "},
};

TEST(BoardDescription, IsNameDashNumberCutToTheField) {
  for (const DescriptionCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << "'" << c.name << "' " << c.number);
    BoardInfo info;
    info.description.fill('#');
    ComposeBoardDescription(info.description, c.name, c.number);
    EXPECT_EQ(info.DescriptionText(), c.expected);
    EXPECT_EQ(info.description.back(), '\0');
    // Everything behind the text is cleared, so a shorter text never shows an older one's tail.
    for (std::size_t i = c.expected.size(); i < info.description.size(); ++i) {
      EXPECT_EQ(info.description[i], '\0') << "byte " << i;
    }
  }
}

}  // namespace
