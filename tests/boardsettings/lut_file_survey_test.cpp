// The ".lut" file told in words: header line, value count, overlong lines and odd values, by the
// same rules the reader loads by.
#include "boardsettings/lut_file_survey.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

// Wraps the text in a string stream, so each case runs SurveyLUTStream on exactly these bytes with
// no file on disk.
LutFileSurvey Survey(const std::string& text) {
  std::istringstream in(text);
  return SurveyLUTStream(in);
}

// Joins `count` copies of `value`, each ending in a newline. The default "512" is a plain code, so
// lines built with it raise no oddity.
std::string Values(int count, const std::string& value = "512") {
  std::string text;
  for (int i = 0; i < count; ++i) text += value + "\n";
  return text;
}

TEST(LutFileSurvey, CountsTheValuesBehindTheHeader) {
  struct Case {
    std::string text;
    std::size_t headerLine, values;
  };
  const Case kCases[] = {
      {"LUT: 3 1024\n" + Values(3072), 1, 3072},
      {"# a\n# b\nLUT: 3 1024\n" + Values(3100), 3, 3072},  // the rest is not read
      {"LUT: 3 1024\n" + Values(11), 1, 11},
      {"LUT: 3 1024\n", 1, 0},
  };
  for (const Case& k : kCases) {
    const LutFileSurvey survey = Survey(k.text);
    ASSERT_TRUE(survey.headerLine.has_value());
    EXPECT_EQ(*survey.headerLine, k.headerLine);
    EXPECT_TRUE(survey.headerWithinSearch);
    EXPECT_EQ(survey.valueLines, k.values);
    EXPECT_FALSE(survey.overlongLine.has_value());
    EXPECT_EQ(survey.oddityCount, 0u);
  }
}

TEST(LutFileSurvey, SaysWhereTheHeaderIsWhenTheReaderCannotFindIt) {
  const LutFileSurvey late = Survey(Values(100, "# preamble") + "LUT: 3 1024\n1\n");
  ASSERT_TRUE(late.headerLine.has_value());
  EXPECT_EQ(*late.headerLine, 101u);
  EXPECT_FALSE(late.headerWithinSearch);

  const LutFileSurvey none = Survey("no header here\n");
  EXPECT_FALSE(none.headerLine.has_value());

  const LutFileSurvey overlong = Survey("# a\n" + std::string(5000, 'x') + "\nLUT: 3 1024\n1\n");
  EXPECT_FALSE(overlong.headerLine.has_value());
  ASSERT_TRUE(overlong.overlongLine.has_value());
  EXPECT_EQ(*overlong.overlongLine, 2u);
  // Exactly 4095 characters is still a line.
  EXPECT_FALSE(Survey(std::string(4095, 'y') + "\nLUT: 3 1024\n").overlongLine.has_value());
}

TEST(LutFileSurvey, NamesTheLinesThatAreNoPlainCode) {
  const LutFileSurvey survey = Survey("LUT: 3 1024\n1\nabc\n2000\n-1\n  7 apples\n1023\n" +
                                      std::string(5000, '9') + "\n5\n");
  EXPECT_EQ(survey.valueLines, 6u);  // the overlong line ends the values
  ASSERT_TRUE(survey.overlongLine.has_value());
  EXPECT_EQ(*survey.overlongLine, 8u);
  ASSERT_EQ(survey.oddities.size(), 4u);
  EXPECT_EQ(survey.oddities[0].line, 3u);
  EXPECT_EQ(survey.oddities[0].text, "abc");
  EXPECT_NE(survey.oddities[0].what.find("not a number"), std::string::npos);
  EXPECT_EQ(survey.oddities[1].line, 4u);
  EXPECT_NE(survey.oddities[1].what.find("outside"), std::string::npos);
  EXPECT_EQ(survey.oddities[2].line, 5u);
  EXPECT_NE(survey.oddities[2].what.find("outside"), std::string::npos);
  EXPECT_EQ(survey.oddities[3].line, 6u);
  EXPECT_NE(survey.oddities[3].what.find("read as 7"), std::string::npos);
}

TEST(LutFileSurvey, KeepsAFewOdditiesAndCountsAll) {
  // All forty "x" lines are oddities. oddityCount counts every one of them, but the oddities list
  // keeps only the first five.
  const LutFileSurvey survey = Survey("LUT: 3 1024\n" + Values(40, "x"));
  EXPECT_EQ(survey.oddityCount, 40u);
  EXPECT_EQ(survey.oddities.size(), 5u);
}

}  // namespace
