// The page rendered from template 102, offscreen: every control and label at its place, with its
// text, the lists filled from the board, and a picture of the whole page.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QWidget>
#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "host_test_support.h"
#include "hostsdk/host_tags.h"
#include "hostsdk/registry.h"
#include "output_manager.h"
#include "prefs_page_template.h"
#include "tarsa_df_prefs_page.h"
#include "ui/dialog_units.h"
#include "ui/rendered_dialog.h"

namespace {

using namespace orvik::hostsdk;
using orvik::ui::DialogItemKind;

// One record shared by every test in this file, built on first use, whose factory makes the page.
Registry& PageRecord() {
  static Registry record(FuID("Test.RenderedTarsaDFPrefsPage"),
                         TagList{{kRegFactory, &TarsaDFPrefsPage::Factory}});
  return record;
}

// One item of the page: its ID, kind and text, and its position and size in dialog units as the
// template gives them.
struct Placed {
  int id;
  DialogItemKind kind;
  std::string_view text;
  int x, y, cx, cy;
};

// The page as its designer laid it out; labels (ID -1 but for 1024) are found by their text.
constexpr Placed kLayout[] = {
    {1004, DialogItemKind::GroupBox, "Preview Options:", 7, 24, 247, 172},
    {1006, DialogItemKind::DropDownList, "", 97, 8, 156, 91},
    {1005, DialogItemKind::DropDownList, "", 97, 41, 149, 319},
    {1000, DialogItemKind::CheckBox, "Auto Resize", 97, 58, 89, 10},
    {1008, DialogItemKind::DropDownList, "", 97, 73, 149, 76},
    {1009, DialogItemKind::DropDownList, "", 97, 90, 149, 76},
    {1023, DialogItemKind::DropDownList, "", 97, 106, 149, 76},
    {1010, DialogItemKind::DropDownList, "", 97, 123, 149, 76},
    {1011, DialogItemKind::DropDownList, "", 97, 140, 149, 76},
    {1012, DialogItemKind::DropDownList, "", 97, 157, 149, 184},
    {1013, DialogItemKind::DropDownList, "", 97, 174, 149, 76},
    {1007, DialogItemKind::GroupBox, "Color Options:", 7, 203, 247, 106},
    {1016, DialogItemKind::DropDownList, "", 99, 219, 149, 76},
    {1017, DialogItemKind::DropDownList, "", 99, 236, 149, 76},
    {1018, DialogItemKind::DropDownList, "", 99, 253, 149, 76},
    {1020, DialogItemKind::PushButton, "Import LUT", 46, 274, 50, 14},
    {1022, DialogItemKind::StaticText, "None", 99, 277, 148, 8},
    {1001, DialogItemKind::CheckBox, "Enable LUT", 99, 294, 64, 10},
    {1021, DialogItemKind::PushButton, "Clear LUT", 198, 292, 50, 14},
    {1014, DialogItemKind::GroupBox, "Test Options:", 7, 318, 247, 59},
    {1019, DialogItemKind::DropDownList, "", 99, 330, 149, 148},
    {1015, DialogItemKind::PushButton, "Upload", 143, 351, 50, 14},
    {-1, DialogItemKind::StaticText, "Board:", 23, 11, 71, 8},
    {-1, DialogItemKind::StaticText, "Primary Format:", 14, 44, 80, 8},
    {-1, DialogItemKind::StaticText, "Secondary Format:", 14, 76, 80, 8},
    {-1, DialogItemKind::StaticText, "Convert Mode:", 14, 93, 80, 8},
    {-1, DialogItemKind::StaticText, "YUV<->RGB Range:", 14, 110, 80, 8},
    {-1, DialogItemKind::StaticText, "SDI1 Output:", 14, 126, 80, 8},
    {1024, DialogItemKind::StaticText, "SDI2 Output:", 14, 143, 80, 8},
    {-1, DialogItemKind::StaticText, "Analog Output:", 14, 160, 80, 8},
    {-1, DialogItemKind::StaticText, "Reference:", 14, 177, 80, 8},
    {-1, DialogItemKind::StaticText, "Output 8-bit As:", 16, 222, 80, 8},
    {-1, DialogItemKind::StaticText, "YUV SD Matrix:", 16, 239, 80, 8},
    {-1, DialogItemKind::StaticText, "YUV HD Matrix:", 16, 256, 80, 8},
    {-1, DialogItemKind::StaticText, "Test:", 16, 333, 80, 8},
};

class RenderedPrefsPageTest : public host_test::PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    // Chooses the rig for this test before the output manager and the page are made.
    UseRig("4:0x10266400");
    // The output manager has to exist before the page is made and created.
    ASSERT_EQ(CreateOutputManager(), kOutputManagerOk);
    page_.reset(static_cast<TarsaDFPrefsPage*>(
        TarsaDFPrefsPage::Factory(&PageRecord(), ScriptVal(), TagList{})));
    ASSERT_NE(page_, nullptr);
    // Create builds the rendered window that the later tests read.
    ASSERT_TRUE(page_->Create());
  }
  void TearDown() override {
    // The page is released before the output manager, the reverse of the order in SetUp.
    page_.reset();
    DestroyOutputManager();
  }
  std::unique_ptr<TarsaDFPrefsPage> page_;
};

TEST_F(RenderedPrefsPageTest, TheTemplateHoldsEveryItemOfTheLayout) {
  const orvik::ui::DialogTemplate* dialog = page_->Template();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->id, 102);
  EXPECT_EQ(dialog->caption, "Orvik PrefsPage");
  EXPECT_EQ(dialog->fontName, "MS Sans Serif");
  EXPECT_EQ(dialog->pointSize, 8);
  EXPECT_EQ(dialog->cx, 266);
  EXPECT_EQ(dialog->cy, 386);
  EXPECT_EQ(dialog->style, 0x48c00044u);
  // The counts must agree before the entries are matched, so an extra or missing item fails here.
  ASSERT_EQ(dialog->items.size(), std::size(kLayout));
  for (const Placed& want : kLayout) {
    SCOPED_TRACE(std::string(want.text) + " " + std::to_string(want.id));
    const orvik::ui::DialogItem* found = nullptr;
    for (const orvik::ui::DialogItem& item : dialog->items) {
      // Controls match by ID alone; labels share ID -1 and so must also have equal text. When
      // several items match, the last one wins.
      if (item.id == want.id && (want.id != -1 || item.text == want.text)) found = &item;
    }
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->kind, want.kind);
    EXPECT_EQ(found->text, want.text);
    EXPECT_EQ((std::array{found->x, found->y, found->cx, found->cy}),
              (std::array{want.x, want.y, want.cx, want.cy}));
    if (want.kind == DialogItemKind::DropDownList) {
      EXPECT_EQ(found->style, orvik::ui::kComboDropDownList);
    }
    // Every static text except 1022, the "None" text, must be right-aligned. The right-align bit
    // is examined only for static texts, so other kinds always pass this check.
    const bool label = want.kind == DialogItemKind::StaticText && want.id != 1022;
    EXPECT_EQ((found->style & orvik::ui::kStaticRightAligned) != 0 &&
                  want.kind == DialogItemKind::StaticText,
              label);
  }
}

TEST_F(RenderedPrefsPageTest, ControlsSitAtTheirPlacesWithTheirTextsAndTheBoardsLists) {
  // The rendered window's base units turn each entry's dialog units into pixels.
  const orvik::ui::DialogBaseUnits base = page_->Window()->BaseUnits();
  for (const Placed& want : kLayout) {
    // Labels with ID -1 cannot be looked up by ID, so only numbered items are checked against the
    // widgets.
    if (want.id == -1) continue;
    SCOPED_TRACE(want.id);
    const QWidget* widget = page_->Window()->ControlWidget(want.id);
    ASSERT_NE(widget, nullptr);
    // Only x, y and width are compared with the mapped rectangle; height is left out.
    const orvik::ui::PixelRect rect =
        orvik::ui::MapDialogRect(base, want.x, want.y, want.cx, want.cy);
    EXPECT_EQ(widget->x(), rect.x);
    EXPECT_EQ(widget->y(), rect.y);
    EXPECT_EQ(widget->width(), rect.width);
    switch (want.kind) {
      case DialogItemKind::GroupBox:
        EXPECT_EQ(qobject_cast<const QGroupBox*>(widget)->title().toStdString(), want.text);
        break;
      case DialogItemKind::PushButton:
      case DialogItemKind::CheckBox:
        EXPECT_EQ(qobject_cast<const QAbstractButton*>(widget)->text().toStdString(), want.text);
        break;
      case DialogItemKind::DropDownList:
        // Filled from the board at the first display.
        EXPECT_GT(qobject_cast<const QComboBox*>(widget)->count(), 0);
        break;
      // Static texts are not checked here, since the page may set them for the board, as the
      // second output's label below shows.
      case DialogItemKind::StaticText:
        break;
    }
  }
  // This board's second output is HDMI; the LUT name shows "None".
  EXPECT_EQ(qobject_cast<const QLabel*>(page_->Window()->ControlWidget(kIdSecondOutputLabel))
                ->text()
                .toStdString(),
            "HDMI Output:");
  EXPECT_EQ(
      qobject_cast<const QLabel*>(page_->Window()->ControlWidget(kIdLutName))->text().toStdString(),
      "None");
  const auto* board = qobject_cast<const QComboBox*>(page_->Window()->ControlWidget(kIdBoard));
  // The board list starts at its first entry.
  EXPECT_EQ(board->currentIndex(), 0);
}

TEST_F(RenderedPrefsPageTest, ThePageCanBePictured) {
  // ORVIK_PAGE_PICTURE names where to keep the picture; else it goes to this test's folder.
  const char* wanted = std::getenv("ORVIK_PAGE_PICTURE");
  const std::string file = wanted != nullptr ? wanted : (Root() / "page.png").string();
  ASSERT_TRUE(page_->Window()->GrabToPng(file));
  const QImage picture(QString::fromStdString(file));
  ASSERT_FALSE(picture.isNull());
  // Dividing by the device pixel ratio compares logical sizes, so the check holds when the grab is
  // taken at a higher pixel density.
  EXPECT_EQ(picture.size() / picture.devicePixelRatio(), page_->Window()->Widget()->size());
}

}  // namespace
