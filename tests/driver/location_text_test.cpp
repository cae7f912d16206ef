// Chassis slot numbers from location texts.
#include "driver/location_text.h"

#include <gtest/gtest.h>

namespace {

// The last word is read with an automatic base and 10 is added. "0x0A" gives 10 + 10 = 20, "010"
// is octal 8 and gives 18, "0X1f" gives 31 + 10 = 41, and "9abc" stops at 'a' and gives 19. An
// empty or non-numeric last word counts as 0, giving 10.
TEST(LocationText, ChassisSlotIsTheLastWordPlusTen) {
  struct Case {
    const char* text;
    std::uint32_t slot;
  };
  const Case cases[] = {
      {"Magma chassis slot 2", 12}, {"Magma chassis slot 0x0A", 20}, {"Magma chassis slot 010", 18},
      {"PCI bus 3 Magma 7", 17},    {"Magma chassis slot 0X1f", 41}, {"Magma chassis slot ", 10},
      {"Magma chassis slot x", 10}, {"Magma chassis slot 9abc", 19},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChassisSlotNumber(c.text), c.slot) << c.text;
  }
}

// Only texts holding the maker's word, spelled with a capital first letter, count as a chassis.
// Anything else gives nullopt, not slot 10.
TEST(LocationText, OtherLocationsAreNoChassis) {
  EXPECT_EQ(ChassisSlotNumber("PCI bus 4, device 0, function 0"), std::nullopt);
  EXPECT_EQ(ChassisSlotNumber(""), std::nullopt);
  EXPECT_EQ(ChassisSlotNumber("magma slot 2"), std::nullopt);  // the maker's name is capitalised
}

// The base follows the prefix: "0x" means hex, a leading 0 means octal, and anything else is
// decimal. Parsing stops at the first digit the base does not allow, so "08" and "0x" both give 0.
TEST(LocationText, AutomaticBase) {
  EXPECT_EQ(ParseNumberAutoBase("42"), 42u);
  EXPECT_EQ(ParseNumberAutoBase("0x2A"), 42u);
  EXPECT_EQ(ParseNumberAutoBase("052"), 42u);
  EXPECT_EQ(ParseNumberAutoBase("08"), 0u);  // octal stops at 8
  EXPECT_EQ(ParseNumberAutoBase("0x"), 0u);  // no hex digit: the 0 alone
  EXPECT_EQ(ParseNumberAutoBase(""), 0u);
}

}  // namespace
