/*
 * Builds the test page the way a plug-in builds one. A constant dialog template is held as a
 * resource under kTestTemplateId, and a registry record named Test.PrefsPage has a factory that
 * makes a TestPage. A message map routes pairs of control id and event to member handlers, and
 * DoDataExchange binds the control objects to template items. The handlers only append what they
 * see to `heard`, so the tests can check routing and order.
 */
#include "test_page.h"

#include "hostsdk/dialog_resources.h"
#include "hostsdk/host_tags.h"

namespace orvik::hostsdk::test {

namespace {

using ui::DialogItemKind;

// Places and sizes are in dialog units. Labels with id -1 cannot be reached by id, and a drop-down
// list's height covers its opened list.
constexpr ui::DialogItem kItems[] = {
    {kGroupId, DialogItemKind::GroupBox, "Preview Options:", 7, 24, 247, 60, 0},
    {-1, DialogItemKind::StaticText, "Board:", 23, 11, 71, 8, ui::kStaticRightAligned},
    {kBoardListId, DialogItemKind::DropDownList, "", 97, 8, 156, 91, ui::kComboDropDownList},
    {-1, DialogItemKind::StaticText, "Primary Format:", 14, 44, 80, 8, ui::kStaticRightAligned},
    {kFormatListId, DialogItemKind::DropDownList, "", 97, 41, 149, 319, ui::kComboDropDownList},
    {kAutoResizeId, DialogItemKind::CheckBox, "Auto Resize", 97, 58, 89, 10, 0},
    {kSecondOutputLabelId, DialogItemKind::StaticText, "SDI2 Output:", 14, 73, 80, 8,
     ui::kStaticRightAligned},
    {kImportId, DialogItemKind::PushButton, "Import LUT", 46, 94, 50, 14, 0},
    {kLutNameId, DialogItemKind::StaticText, "None", 99, 97, 148, 8, 0},
};

// A 266 x 120 unit page, titled "Test PrefsPage", in an 8-point font.
constexpr ui::DialogTemplate kTemplate{
    kTestTemplateId, "Test PrefsPage", "MS Sans Serif", 8, 266, 120, 0x48c00044, kItems};
// Holds kTemplate as this module's resource, where FindDialogTemplate and a page's Template() find
// it under kTestTemplateId.
const DialogTemplateResource kTemplateResource(kTemplate);

// The template tag goes in first, and in a TagList the first entry of a tag wins, so a template
// tag among the caller's tags cannot replace it. The resource instance is the record's module, the
// one that holds kTemplate.
Object* MakeTestPage(Registry* record, const ScriptVal& value, const TagList& tags) {
  TagList pageTags{{kPrefsPageTemplate, kTestTemplateId}};
  pageTags.Append(tags);
  auto page = std::make_unique<TestPage>(record, value, pageTags);
  page->SetResourceInstance(record->Module());
  // The host holds the page by its Object base from here on.
  return page.release();
}

// The record pairs the class name with the factory and a display name. Tests reach it through
// TestPageRecord().
Registry kPageRecord(FuID("Test.PrefsPage"),
                     TagList{{kRegFactory, &MakeTestPage}, {kRegDisplayName, "I/O\\Test Page"}});

// Only these four pairs reach a handler. Any other id and event, including commands for the group
// box or the LUT label, finds no entry.
constexpr CommandEntry kMessageMap[] = {
    {kBoardListId, kListSelectionChange, &CommandHandler<TestPage, &TestPage::OnBoardChange>},
    {kFormatListId, kListSelectionChange, &CommandHandler<TestPage, &TestPage::OnFormatChange>},
    {kAutoResizeId, kButtonClicked, &CommandHandler<TestPage, &TestPage::OnAutoResize>},
    {kImportId, kButtonClicked, &CommandHandler<TestPage, &TestPage::OnImport>},
};

}  // namespace

const ui::DialogTemplate& TestTemplate() { return kTemplate; }

Registry& TestPageRecord() { return kPageRecord; }

TestPage::TestPage(Registry* record, const ScriptVal& value, const TagList& tags)
    : PrefsPage(record, value, tags) {}

std::span<const CommandEntry> TestPage::GetMessageMap() const { return kMessageMap; }

// The group box and the LUT label are bound too, although no handler uses them, so their ids and
// texts are live after the exchange.
void TestPage::DoDataExchange(DataExchange& exchange) {
  DDX_Control(exchange, kBoardListId, board);
  DDX_Control(exchange, kGroupId, group);
  DDX_Control(exchange, kFormatListId, format);
  DDX_Control(exchange, kAutoResizeId, autoResize);
  DDX_Control(exchange, kLutNameId, lutName);
  DDX_Control(exchange, kImportId, import);
}

void TestPage::OnBoardChange() { heard.push_back("board " + std::to_string(board.GetCurSel())); }

// The new index is recorded before any refusal puts the selection back, so `heard` shows what was
// attempted.
void TestPage::OnFormatChange() {
  heard.push_back("format " + std::to_string(format.GetCurSel()));
  if (refuseFormats) format.SetCurSel(formatCurrent);
}

void TestPage::OnAutoResize() { heard.push_back("auto " + std::to_string(autoResize.GetCheck())); }

void TestPage::OnImport() { heard.push_back("import"); }

}  // namespace orvik::hostsdk::test
