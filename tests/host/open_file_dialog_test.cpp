// The Qt open-file dialog the page shows for "Import LUT", built from the system's question and
// read back from Qt (not shown).
#include "ui/open_file_dialog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

TEST(OpenFileDialog, AsksWhatTheQuestionSays) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  struct Case {
    orvik::ui::OpenFileQuestion question;
    std::wstring title;
    std::wstring filter;
  };
  const Case cases[] = {
      {{L"Open LUT File", L"LUT Setup (*.lut)", L"*.lut;", L"lut"},
       L"Open LUT File",
       L"LUT Setup (*.lut)"},
      {{L"Pictures", L"Pictures", L"*.png;*.tga;", L"png"}, L"Pictures", L"Pictures (*.png *.tga)"},
  };
  for (const Case& c : cases) {
    const orvik::ui::OpenFileDialogLook look = orvik::ui::DescribeOpenFileDialog(c.question);
    EXPECT_EQ(look.windowTitle, c.title);
    EXPECT_EQ(look.nameFilters, std::vector<std::wstring>{c.filter});
    EXPECT_EQ(look.defaultSuffix, c.question.defaultExtension);
    EXPECT_TRUE(look.existingFilesOnly);
  }
  // Offscreen nobody could answer: the dialog reports cancelled instead of waiting.
  EXPECT_FALSE(orvik::ui::ShowOpenFileDialog(nullptr, cases[0].question).has_value());
}

// The LUT question's second file type (the formats OpenColorIO reads) comes after the first.
TEST(OpenFileDialog, OffersFurtherFiltersAfterTheFirst) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  orvik::ui::OpenFileQuestion question{L"Open LUT File", L"LUT Setup (*.lut)", L"*.lut;", L"lut"};
  question.moreFilters = {{L"Colour LUTs (*.cube *.spi1d)", L"*.cube;*.spi1d;"},
                          {L"Others", L"*.csp;"}};
  const orvik::ui::OpenFileDialogLook look = orvik::ui::DescribeOpenFileDialog(question);
  EXPECT_EQ(look.nameFilters,
            (std::vector<std::wstring>{L"LUT Setup (*.lut)", L"Colour LUTs (*.cube *.spi1d)",
                                       L"Others (*.csp)"}));
}

}  // namespace
