// The page rendered with Qt Widgets, offscreen: placement from the template in pixels, control
// state on screen, user actions on the widgets coming back as commands, a grab to PNG.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "hostsdk/host_tags.h"
#include "test_page.h"
#include "ui/dialog_units.h"
#include "ui/rendered_dialog.h"

namespace orvik::hostsdk::test {
namespace {

using Heard = std::vector<std::string>;

class RenderedPageTest : public ::testing::Test {
 protected:
  // Set once for the whole suite, before any test builds widgets, so Qt renders offscreen without
  // a display.
  static void SetUpTestSuite() { setenv("QT_QPA_PLATFORM", "offscreen", 1); }

  // The page is built directly rather than through the factory, so the template tag and the
  // resource instance are given by hand. The board is filled and selected before Create to show
  // that earlier state reaches the widgets.
  void SetUp() override {
    page_ = std::make_unique<TestPage>(&TestPageRecord(), ScriptVal(),
                                       TagList{{kPrefsPageTemplate, kTestTemplateId}});
    page_->SetResourceInstance(TestPageRecord().Module());
    for (const char* name : {"Tarsa 1", "Tarsa 2", "Selka 1"}) page_->board.AddString(name);
    page_->board.SetCurSel(1);
    ASSERT_TRUE(page_->Create());
    ASSERT_NE(page_->Window(), nullptr);
  }

  // qobject_cast yields null when the control is missing or is a different widget class, so a
  // wrong control kind shows as a null widget.
  template <typename Widget>
  Widget* WidgetOf(int id) {
    return qobject_cast<Widget*>(page_->Window()->ControlWidget(id));
  }

  std::unique_ptr<TestPage> page_;
};

// Dialog units become pixels with rounding, as (units x base.x + 2) / 4 horizontally and (units x
// base.y + 4) / 8 vertically. For example, with base.y = 13, the button's y of 94 gives (1222 + 4)
// / 8 = 153, which is 152.75 rounded.
TEST_F(RenderedPageTest, EveryItemSitsAtItsTemplatePlaceInPixels) {
  const ui::DialogBaseUnits base = page_->Window()->BaseUnits();
  // An 8-point font: a few pixels wide, some more high, whatever font stands in.
  EXPECT_GE(base.x, 3);
  EXPECT_LE(base.x, 20);
  EXPECT_GT(base.y, base.x);
  EXPECT_LE(base.y, 40);

  const QWidget* pageWidget = page_->Window()->Widget();
  const ui::DialogTemplate& dialog = TestTemplate();
  EXPECT_EQ(pageWidget->width(), (dialog.cx * base.x + 2) / 4);
  EXPECT_EQ(pageWidget->height(), (dialog.cy * base.y + 4) / 8);
  EXPECT_EQ(pageWidget->windowTitle().toStdString(), "Test PrefsPage");

  // Every child, labels included, in template order.
  const QList<QWidget*> children = pageWidget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  ASSERT_EQ(children.size(), static_cast<qsizetype>(dialog.items.size()));
  for (std::size_t i = 0; i < dialog.items.size(); ++i) {
    const ui::DialogItem& item = dialog.items[i];
    const QRect placed = children[static_cast<qsizetype>(i)]->geometry();
    SCOPED_TRACE(std::string(item.text) + " / " + std::to_string(item.id));
    EXPECT_EQ(placed.x(), (item.x * base.x + 2) / 4);
    EXPECT_EQ(placed.y(), (item.y * base.y + 4) / 8);
    EXPECT_EQ(placed.width(), (item.cx * base.x + 2) / 4);
    // The template height of a drop-down list (91 or 319 units here) covers the opened list, so
    // only the closed height is bounded.
    if (item.kind == ui::DialogItemKind::DropDownList) {
      // Closed, a list is one line high, never taller than its template box.
      EXPECT_LE(placed.height(), (item.cy * base.y + 4) / 8);
      EXPECT_GE(placed.height(), base.y);
    } else {
      EXPECT_EQ(placed.height(), (item.cy * base.y + 4) / 8);
    }
  }
  // Spot checks against the template's numbers directly.
  const QRect import = WidgetOf<QPushButton>(kImportId)->geometry();
  // MulDiv must give the same rounded result as the formulas above; the button's template place is
  // (46, 94).
  EXPECT_EQ(import.topLeft(), QPoint(ui::MulDiv(46, base.x, 4), ui::MulDiv(94, base.y, 8)));
  // The check box (x 97) sits left of the LUT name label (x 99).
  EXPECT_LT(WidgetOf<QCheckBox>(kAutoResizeId)->x(), WidgetOf<QLabel>(kLutNameId)->x());
}

// The group title and button text come from the template. Right alignment follows
// kStaticRightAligned, and the non-editable combo follows kComboDropDownList.
TEST_F(RenderedPageTest, WidgetsShowTheTemplateAndTheControlsState) {
  EXPECT_EQ(WidgetOf<QGroupBox>(kGroupId)->title().toStdString(), "Preview Options:");
  EXPECT_EQ(WidgetOf<QPushButton>(kImportId)->text().toStdString(), "Import LUT");
  const QLabel* label = WidgetOf<QLabel>(kSecondOutputLabelId);
  ASSERT_NE(label, nullptr);
  EXPECT_TRUE(label->alignment() & Qt::AlignRight);
  EXPECT_FALSE(WidgetOf<QLabel>(kLutNameId)->alignment() & Qt::AlignRight);

  // State set before the rendering shows once the controls are bound.
  const QComboBox* board = WidgetOf<QComboBox>(kBoardListId);
  ASSERT_NE(board, nullptr);
  EXPECT_FALSE(board->isEditable());
  ASSERT_EQ(board->count(), 3);
  EXPECT_EQ(board->itemText(2).toStdString(), "Selka 1");
  EXPECT_EQ(board->currentIndex(), 1);

  // Changes made after Create show on the widgets at once, without another data exchange.
  page_->format.AddString("625i");
  page_->format.AddString("1080i 50");
  page_->format.SetCurSel(1);
  EXPECT_EQ(WidgetOf<QComboBox>(kFormatListId)->currentText().toStdString(), "1080i 50");
  page_->format.ResetContent();
  EXPECT_EQ(WidgetOf<QComboBox>(kFormatListId)->count(), 0);

  page_->autoResize.SetCheck(kChecked);
  EXPECT_TRUE(WidgetOf<QCheckBox>(kAutoResizeId)->isChecked());
  page_->import.EnableWindow(false);
  EXPECT_FALSE(WidgetOf<QPushButton>(kImportId)->isEnabled());
  page_->SetDlgItemText(kSecondOutputLabelId, "HDMI Output:");
  EXPECT_EQ(label->text().toStdString(), "HDMI Output:");
  page_->SetDlgItemText(kLutNameId, "film.lut");
  EXPECT_EQ(WidgetOf<QLabel>(kLutNameId)->text().toStdString(), "film.lut");

  page_->BeginModalState();
  EXPECT_FALSE(page_->Window()->Widget()->isEnabled());
  page_->EndModalState();
  EXPECT_TRUE(page_->Window()->Widget()->isEnabled());
}

// setCurrentIndex is a program change and sends nothing. The emitted activated signal stands for
// the user's pick and must also update the control's selection.
TEST_F(RenderedPageTest, UserActionsOnTheWidgetsReachTheHandlers) {
  QComboBox* board = WidgetOf<QComboBox>(kBoardListId);
  board->setCurrentIndex(2);  // what the program does: no command
  EXPECT_TRUE(page_->heard.empty());
  emit board->activated(2);  // what the user does
  EXPECT_EQ(page_->board.GetCurSel(), 2);

  // click() toggles the check box from unchecked, so the handler reads 1 and the control reports
  // kChecked afterwards.
  WidgetOf<QCheckBox>(kAutoResizeId)->click();
  WidgetOf<QPushButton>(kImportId)->click();
  EXPECT_EQ(page_->heard, (Heard{"board 2", "auto 1", "import"}));
  EXPECT_EQ(page_->autoResize.GetCheck(), kChecked);
}

// Only the board was filled in SetUp, so the format list gets its two items here. With
// formatCurrent at 0, the refusing handler puts the widget back on item 0.
TEST_F(RenderedPageTest, ARefusedChangeShowsTheOldSelectionAgain) {
  page_->format.AddString("525i");
  page_->format.AddString("625i");
  page_->format.SetCurSel(0);
  page_->refuseFormats = true;
  QComboBox* format = WidgetOf<QComboBox>(kFormatListId);
  format->setCurrentIndex(1);
  emit format->activated(1);
  EXPECT_EQ(page_->heard, (Heard{"format 1"}));
  EXPECT_EQ(format->currentIndex(), 0);
}

TEST_F(RenderedPageTest, ThePageCanBeGrabbedToAPng) {
  // mkdtemp needs the trailing XXXXXX, which it replaces in place inside the string's buffer.
  std::string folder = (std::filesystem::temp_directory_path() / "orvik-grab-XXXXXX").string();
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  const std::string file = folder + "/page.png";
  EXPECT_TRUE(page_->Window()->GrabToPng(file));
  const QImage grabbed(QString::fromStdString(file));
  EXPECT_FALSE(grabbed.isNull());
  const QSize expected = page_->Window()->Widget()->size();
  // Dividing by the device pixel ratio compares the grab in logical pixels with the widget size.
  EXPECT_EQ(grabbed.size() / grabbed.devicePixelRatio(), expected);
  // Not a blank picture: the group box frame and the texts differ from the background.
  const QRgb corner = grabbed.pixel(0, 0);
  bool varied = false;
  // The scan stops at the first pixel that differs from the top-left corner.
  for (int y = 0; y < grabbed.height() && !varied; ++y) {
    for (int x = 0; x < grabbed.width() && !varied; ++x) varied = grabbed.pixel(x, y) != corner;
  }
  EXPECT_TRUE(varied);
  // A folder that does not exist makes the grab fail rather than create the path.
  EXPECT_FALSE(page_->Window()->GrabToPng(folder + "/missing/page.png"));
  std::filesystem::remove_all(folder);
}

// SetUp already called Create, so a second call fails.
TEST_F(RenderedPageTest, APageIsCreatedOnce) { EXPECT_FALSE(page_->Create()); }

}  // namespace
}  // namespace orvik::hostsdk::test
