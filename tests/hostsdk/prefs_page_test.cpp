// The page's logic without any rendering: binding, command routing, item texts, results.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hostsdk/class_registry.h"
#include "hostsdk/dialog_resources.h"
#include "hostsdk/host_tags.h"
#include "test_page.h"

namespace orvik::hostsdk::test {
namespace {

using Heard = std::vector<std::string>;

class PrefsPageTest : public ::testing::Test {
 protected:
  // made_ is declared before page_, so it is built first and page_ can cast its pointer. made_
  // owns the object, and page_ is only a typed view of it. If the factory made anything other than
  // a TestPage, the cast yields null and SetUp stops the test.
  PrefsPageTest()
      : made_(TestPageRecord().CreateInstance(ScriptVal(), TagList{})),
        page_(dynamic_cast<TestPage*>(made_.get())) {}

  void SetUp() override {
    ASSERT_NE(page_, nullptr);
    // Lists are filled before OnInitDialog, so tests can select board items 0 to 2 and format
    // items 0 to 3.
    for (const char* name : {"Tarsa 1", "Tarsa 2", "Selka 1"}) page_->board.AddString(name);
    for (const char* name : {"525i", "625i", "1080i 50", "720p 60"}) page_->format.AddString(name);
    page_->board.SetCurSel(0);
    page_->format.SetCurSel(0);
  }

  std::unique_ptr<Object> made_;
  TestPage* page_;
};

// The factory sets both the template tag and the resource instance (the record's module), and the
// record can be found by its class name.
TEST_F(PrefsPageTest, TheFactoryPutsTheTemplateAndTheResourceInstanceInPlace) {
  EXPECT_EQ(page_->TemplateId(), kTestTemplateId);
  EXPECT_EQ(page_->ResourceInstance(), TestPageRecord().Module());
  EXPECT_EQ(page_->Template(), &TestTemplate());
  EXPECT_EQ(page_->GetRegistry(), &TestPageRecord());
  EXPECT_EQ(ClassRegistry::Instance().Find("Test.PrefsPage"), &TestPageRecord());
}

// OnCommand returns true only when the message map holds an entry for both the control id and the
// event. "board 2" and "auto 1" show that each handler reads the control's state at the time of
// the call.
TEST_F(PrefsPageTest, CommandsReachTheHandlerOfTheirControlAndEvent) {
  page_->OnInitDialog();
  page_->board.SetCurSel(2);
  page_->autoResize.SetCheck(kChecked);
  EXPECT_TRUE(page_->OnCommand(kBoardListId, kListSelectionChange));
  EXPECT_TRUE(page_->OnCommand(kAutoResizeId, kButtonClicked));
  EXPECT_TRUE(page_->OnCommand(kImportId, kButtonClicked));
  // Right control, wrong event; an unknown control; a control without handlers.
  EXPECT_FALSE(page_->OnCommand(kBoardListId, kButtonClicked));
  EXPECT_FALSE(page_->OnCommand(kImportId, kListSelectionChange));
  // 4711 is an id that no template item uses. The group box is bound, but the map has no entry for
  // it.
  EXPECT_FALSE(page_->OnCommand(4711, kButtonClicked));
  EXPECT_FALSE(page_->OnCommand(kGroupId, kButtonClicked));
  EXPECT_EQ(page_->heard, (Heard{"board 2", "auto 1", "import"}));
}

// UserSelect and UserClick stand for user input on a bound control and are turned into commands.
// Two clicks toggle the check from 1 to 0.
TEST_F(PrefsPageTest, WhatTheUserDoesOnABoundControlBecomesACommand) {
  page_->OnInitDialog();
  EXPECT_EQ(page_->board.GetDlgCtrlID(), kBoardListId);
  page_->board.UserSelect(1);
  page_->autoResize.UserClick();
  page_->autoResize.UserClick();
  page_->import.UserClick();
  EXPECT_EQ(page_->heard, (Heard{"board 1", "auto 1", "auto 0", "import"}));
  EXPECT_EQ(page_->board.GetCurSel(), 1);
}

// SetCurSel and SetCheck from the program send no command. A user selection outside the list, or
// an action on a disabled control, sends nothing and leaves the selection as it was.
TEST_F(PrefsPageTest, ProgramChangesAndImpossibleActionsSendNothing) {
  page_->OnInitDialog();
  page_->board.SetCurSel(2);
  page_->autoResize.SetCheck(kChecked);
  page_->board.UserSelect(3);  // no such item
  page_->board.UserSelect(-1);
  page_->import.EnableWindow(false);
  page_->import.UserClick();
  page_->format.EnableWindow(false);
  page_->format.UserSelect(1);
  EXPECT_TRUE(page_->heard.empty());
  EXPECT_EQ(page_->board.GetCurSel(), 2);
  EXPECT_EQ(page_->format.GetCurSel(), 0);
}

// Without OnInitDialog, no data exchange has run, so the control has no dialog id and user actions
// reach no handler.
TEST_F(PrefsPageTest, ControlsAreSilentUntilTheDataExchangeBindsThem) {
  page_->board.UserSelect(1);
  EXPECT_TRUE(page_->heard.empty());
  EXPECT_FALSE(page_->board.IsBound());
  EXPECT_EQ(page_->board.GetDlgCtrlID(), 0);
}

// The handler first records the new index 3 and then puts the selection back to formatCurrent, so
// the list ends at 1.
TEST_F(PrefsPageTest, AHandlerCanPutARefusedSelectionBack) {
  page_->OnInitDialog();
  page_->refuseFormats = true;
  page_->formatCurrent = 1;
  page_->format.UserSelect(3);
  EXPECT_EQ(page_->heard, (Heard{"format 3"}));
  EXPECT_EQ(page_->format.GetCurSel(), 1);
}

// AddString returns the new item's index. GetLBText answers an empty string for any index outside
// 0 to count - 1. A failed SetCurSel returns kListError and leaves no item selected.
TEST_F(PrefsPageTest, ListsAnswerLikeTheWindowLibrary) {
  DFComboBox& list = page_->format;
  EXPECT_EQ(list.GetCount(), 4);
  EXPECT_EQ(list.AddString("1080p 24"), 4);
  EXPECT_EQ(list.GetLBText(4), "1080p 24");
  EXPECT_EQ(list.GetLBText(5), "");
  EXPECT_EQ(list.GetLBText(-1), "");
  EXPECT_EQ(list.SetCurSel(3), 3);
  EXPECT_EQ(list.SetCurSel(9), kListError);
  EXPECT_EQ(list.GetCurSel(), kListError);  // an impossible selection clears it
  list.SetCurSel(2);
  list.ResetContent();
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.GetCurSel(), kListError);
  EXPECT_EQ(list.SetCurSel(0), kListError);
}

// Before binding, item texts are read from the template, and unknown ids give an empty string.
// After OnInitDialog, a bound control and GetDlgItemText see the same text.
TEST_F(PrefsPageTest, ItemTextsStartFromTheTemplate) {
  EXPECT_EQ(page_->GetDlgItemText(kSecondOutputLabelId), "SDI2 Output:");
  page_->SetDlgItemText(kSecondOutputLabelId, "HDMI Output:");
  EXPECT_EQ(page_->GetDlgItemText(kSecondOutputLabelId), "HDMI Output:");
  page_->OnInitDialog();
  EXPECT_EQ(page_->lutName.GetWindowText(), "None");
  EXPECT_EQ(page_->autoResize.GetWindowText(), "Auto Resize");
  page_->SetDlgItemText(kLutNameId, "film.lut");
  EXPECT_EQ(page_->lutName.GetWindowText(), "film.lut");
  EXPECT_EQ(page_->GetDlgItemText(kLutNameId), "film.lut");
  EXPECT_EQ(page_->GetDlgItemText(9999), "");
}

// OnOK runs a saving data exchange, which binds the controls as OnInitDialog does. The modal state
// disables the page window until EndModalState.
TEST_F(PrefsPageTest, OkCancelAndModalStateAreTheBasesOwn) {
  EXPECT_EQ(page_->Result(), PageResult::Open);
  page_->OnOK();
  EXPECT_EQ(page_->Result(), PageResult::Ok);
  EXPECT_TRUE(page_->board.IsBound());  // saving exchange binds too
  page_->OnCancel();
  EXPECT_EQ(page_->Result(), PageResult::Cancel);
  page_->BeginModalState();
  EXPECT_FALSE(page_->IsWindowEnabled());
  page_->EndModalState();
  EXPECT_TRUE(page_->IsWindowEnabled());
  EXPECT_TRUE(page_->OnSetActive());
}

// Templates are looked up in the resource instance by id. A null instance finds none, so Create
// fails and no window is made. Id 103 is not held in the test module, though 102 is.
TEST(PrefsPageTemplateTest, APageFindsNoTemplateOutsideItsResourceInstance) {
  TestPage page(nullptr, ScriptVal(), TagList{{kPrefsPageTemplate, kTestTemplateId}});
  page.SetResourceInstance(nullptr);
  EXPECT_EQ(page.Template(), nullptr);
  EXPECT_FALSE(page.Create());
  EXPECT_EQ(page.Window(), nullptr);
  TestPage otherNumber(nullptr, ScriptVal(), TagList{{kPrefsPageTemplate, 103}});
  otherNumber.SetResourceInstance(TestPageRecord().Module());
  EXPECT_EQ(otherNumber.Template(), nullptr);
  EXPECT_EQ(FindDialogTemplate(TestPageRecord().Module(), kTestTemplateId), &TestTemplate());
}

}  // namespace
}  // namespace orvik::hostsdk::test
