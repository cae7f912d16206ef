/*
 * Builds and drives the preferences page for the card output of the output manager's selected
 * board. The constructor registers the dialog template, points resource lookup at the registering
 * library and installs a Qt open-file presenter; the destructor puts the old presenter back.
 * FillPage rebuilds every control from the card output when the page opens or becomes active, and
 * after most list changes. Handlers reach the page through kMessageMap behind Guarded. Most of
 * them push one change to the card output, then either refresh the page or put the list back on
 * the card's current item. OnOK saves the card output's settings.
 */
#include "tarsa_df_prefs_page.h"

#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "hostsdk/host_tags.h"
#include "output_manager.h"
#include "prefs_page_template.h"
#include "ui/open_file_dialog.h"

using orvik::hostsdk::CommandEntry;
using orvik::hostsdk::DataExchange;
using orvik::hostsdk::DFComboBox;
using orvik::hostsdk::kButtonClicked;
using orvik::hostsdk::kChecked;
using orvik::hostsdk::kListError;
using orvik::hostsdk::kListSelectionChange;
using orvik::hostsdk::kUnchecked;
using orvik::hostsdk::Object;
using orvik::hostsdk::PrefsPage;
using orvik::hostsdk::PropertyPage;
using orvik::hostsdk::Registry;
using orvik::hostsdk::ScriptVal;
using orvik::hostsdk::TagList;

namespace {

// Room for any name a card output gives (board, item and LUT file names).
using NameBuffer = std::array<char, 260>;

// strnlen stops at the buffer's end, so a name that fills all 260 bytes with no terminator still
// gives 260 characters and nothing is read past the array.
std::string TextOf(const NameBuffer& buffer) {
  return std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
}

// The template-ID tag is placed ahead of the host's tags, so the base PrefsPage receives template
// 102 together with everything the host passed.
TagList PageTags(const TagList& hostTags) {
  TagList tags{{orvik::hostsdk::kPrefsPageTemplate, kPrefsPageTemplateId}};
  tags.Append(hostTags);
  return tags;
}

int CheckOf(bool flag) { return flag ? kChecked : kUnchecked; }

// The host calls the handlers through the message map: nothing may come back out of them.
template <void (TarsaDFPrefsPage::*Handler)()>
void Guarded(PropertyPage& page) {
  // A handler that throws part-way leaves the controls as far as it got before the throw.
  try {
    (static_cast<TarsaDFPrefsPage&>(page).*Handler)();
  } catch (...) {}
}

// Lists answer selection changes and buttons answer clicks; a control with no entry here gets no
// handling from this page.
constexpr CommandEntry kMessageMap[] = {
    {kIdBoard, kListSelectionChange, &Guarded<&TarsaDFPrefsPage::OnBoardChange>},
    {kIdPrimaryFormat, kListSelectionChange, &Guarded<&TarsaDFPrefsPage::OnPrimaryFormatChange>},
    {kIdSecondaryFormat, kListSelectionChange,
     &Guarded<&TarsaDFPrefsPage::OnSecondaryFormatChange>},
    {kIdConvertMode, kListSelectionChange, &Guarded<&TarsaDFPrefsPage::OnConvertModeChange>},
    {kIdRgbRange, kListSelectionChange, &Guarded<&TarsaDFPrefsPage::OnRgbRangeChange>},
    {kIdSdi1Output, kListSelectionChange, &Guarded<&TarsaDFPrefsPage::OnSdi1OutputChange>},
    {kIdSecondOutput, kListSelectionChange, &Guarded<&TarsaDFPrefsPage::OnSecondOutputChange>},
    {kIdAnalogOutput, kListSelectionChange, &Guarded<&TarsaDFPrefsPage::OnAnalogOutputChange>},
    {kIdReference, kListSelectionChange, &Guarded<&TarsaDFPrefsPage::OnReferenceChange>},
    {kIdPixelChoice, kListSelectionChange, &Guarded<&TarsaDFPrefsPage::OnPixelChoiceChange>},
    {kIdSdMatrix, kListSelectionChange, &Guarded<&TarsaDFPrefsPage::OnSdMatrixChange>},
    {kIdHdMatrix, kListSelectionChange, &Guarded<&TarsaDFPrefsPage::OnHdMatrixChange>},
    {kIdTestPattern, kListSelectionChange, &Guarded<&TarsaDFPrefsPage::OnTestPatternChange>},
    {kIdUpload, kButtonClicked, &Guarded<&TarsaDFPrefsPage::OnUpload>},
    {kIdAutoResize, kButtonClicked, &Guarded<&TarsaDFPrefsPage::OnAutoResize>},
    {kIdEnableLut, kButtonClicked, &Guarded<&TarsaDFPrefsPage::OnEnableLut>},
    {kIdImportLut, kButtonClicked, &Guarded<&TarsaDFPrefsPage::OnImportLut>},
    {kIdClearLut, kButtonClicked, &Guarded<&TarsaDFPrefsPage::OnClearLut>},
};

// The system's open-file dialog, shown with Qt.
std::optional<std::wstring> PresentOpenFileDialog(const orvik::win::OpenFileRequest& request) {
  // The request is copied field by field into the Qt question; each extra filter becomes a name
  // and pattern pair in the loop below.
  orvik::ui::OpenFileQuestion question{.title = request.title,
                                       .filterName = request.filterName,
                                       .filterPattern = request.filterPattern,
                                       .defaultExtension = request.defaultExtension};
  for (const orvik::win::OpenFileFilter& filter : request.moreFilters) {
    question.moreFilters.emplace_back(filter.name, filter.pattern);
  }
  return orvik::ui::ShowOpenFileDialog(request.owner, question);
}

// Shown as the only item, and selected, when a board reports no convert modes.
constexpr std::string_view kNoConvertMode = "None";
constexpr std::string_view kHdmiOutputLabel = "HDMI Output:";
constexpr std::string_view kSdi2OutputLabel = "SDI2 Output:";

}  // namespace

// A null result from either OutputManager or CardOutputAt gives null, and every handler returns
// early on it.
CardOutput* SelectedCardOutput() {
  const DFPreviewWnd* manager = OutputManager();
  return manager == nullptr ? nullptr : CardOutputAt(manager->SelectedCard);
}

TarsaDFPrefsPage::TarsaDFPrefsPage(Registry* record, const ScriptVal& value, const TagList& tags)
    : PrefsPage(record, value, PageTags(tags)) {
  PrefsPageTemplate();  // the template is in this library's resources from now on
  // The template is found in the library that registered the class.
  if (record != nullptr) {
    // With a null record the resource instance stays as the base left it.
    SetResourceInstance(record->Tags().GetPtr(orvik::hostsdk::kRegModuleHandle, nullptr));
  }
  // The old presenter is kept so the destructor can restore it; the Qt dialog therefore applies
  // only while this page exists.
  previousPresenter_ = orvik::win::SetOpenFilePresenter(&PresentOpenFileDialog);
  PropertyPage::OnCancel();
}

TarsaDFPrefsPage::~TarsaDFPrefsPage() {
  orvik::win::SetOpenFilePresenter(std::move(previousPresenter_));
}

// Any exception thrown while the page is being built becomes a null result.
Object* TarsaDFPrefsPage::Factory(Registry* record, const ScriptVal& value, const TagList& tags) {
  try {
    // The host holds the page by its Object base from here on.
    return std::make_unique<TarsaDFPrefsPage>(record, value, tags).release();
  } catch (...) {
    return nullptr;
  }
}

// kMessageMap is a namespace-level constant, so the span stays valid for the program's lifetime.
std::span<const CommandEntry> TarsaDFPrefsPage::GetMessageMap() const { return kMessageMap; }

// A throw while binding skips every later binding, because the controls are bound one after
// another. SpareText1 and SpareText2 are never bound.
void TarsaDFPrefsPage::DoDataExchange(DataExchange& exchange) {
  try {
    using orvik::hostsdk::DDX_Control;
    DDX_Control(exchange, kIdBoard, Board);
    DDX_Control(exchange, kIdPreviewOptions, PreviewOptions);
    DDX_Control(exchange, kIdPrimaryFormat, PrimaryFormat);
    DDX_Control(exchange, kIdAutoResize, AutoResize);
    DDX_Control(exchange, kIdSecondaryFormat, SecondaryFormat);
    DDX_Control(exchange, kIdConvertMode, ConvertMode);
    DDX_Control(exchange, kIdRgbRange, RgbRange);
    DDX_Control(exchange, kIdSdi1Output, Sdi1Output);
    DDX_Control(exchange, kIdSecondOutput, SecondOutput);
    DDX_Control(exchange, kIdAnalogOutput, AnalogOutput);
    DDX_Control(exchange, kIdReference, Reference);
    DDX_Control(exchange, kIdColorOptions, ColorOptions);
    DDX_Control(exchange, kIdPixelChoice, PixelChoice);
    DDX_Control(exchange, kIdSdMatrix, SdMatrix);
    DDX_Control(exchange, kIdHdMatrix, HdMatrix);
    DDX_Control(exchange, kIdLutName, LutName);
    DDX_Control(exchange, kIdEnableLut, EnableLut);
    DDX_Control(exchange, kIdImportLut, ImportLut);
    DDX_Control(exchange, kIdClearLut, ClearLut);
    DDX_Control(exchange, kIdTestOptions, TestOptions);
    DDX_Control(exchange, kIdTestPattern, TestPattern);
    DDX_Control(exchange, kIdUpload, Upload);
  } catch (...) {}
}

// Returns true even when the base or FillPage throws.
bool TarsaDFPrefsPage::OnInitDialog() {
  try {
    PropertyPage::OnInitDialog();
    FillPage();
  } catch (...) {}
  return true;
}

bool TarsaDFPrefsPage::OnSetActive() {
  try {
    if (!PropertyPage::OnSetActive()) return false;
    // Refilling on every activation shows values that were changed elsewhere since the page was
    // last shown.
    FillPage();
    return true;
  } catch (...) {
    return false;
  }
}

void TarsaDFPrefsPage::OnOK() {
  try {
    // If SaveSettings throws, the base OnOK is skipped. With no card output, only the base runs.
    if (CardOutput* card = SelectedCardOutput()) card->SaveSettings();
    PropertyPage::OnOK();
  } catch (...) {}
}

bool TarsaDFPrefsPage::FillPage() {
  const DFPreviewWnd* manager = OutputManager();
  CardOutput* card = SelectedCardOutput();
  // With no manager, no card output or an unopened card, the controls keep whatever they showed
  // before.
  if (manager == nullptr || card == nullptr || !card->IsOpened()) return true;

  Board.ResetContent();
  // Every position up to kMaxCardOutputs is scanned. A position with no card, an unopened card or
  // a board name that cannot be read adds no entry.
  for (std::int32_t position = 0; position < kMaxCardOutputs; ++position) {
    CardOutput* candidate = CardOutputAt(position);
    NameBuffer name{};
    if (candidate != nullptr && candidate->IsOpened() &&
        candidate->GetBoardName(name) == kCardOutputOk) {
      Board.AddString(TextOf(name));
    }
  }
  Board.SetCurSel(manager->SelectedCard);

  FillList(PrimaryFormat, *card, CardControl::PrimaryFormat);
  AutoResize.SetCheck(CheckOf(card->GetAutoResize()));
  FillList(SecondaryFormat, *card, CardControl::SecondaryFormat);
  FillList(ConvertMode, *card, CardControl::ConvertMode);
  FillList(RgbRange, *card, CardControl::RgbRange);
  FillList(AnalogOutput, *card, CardControl::AnalogOutput);
  FillList(Sdi1Output, *card, CardControl::Sdi1Output);
  // The label follows HasHdmiOutput, while the list below always draws on the Sdi2Output control.
  SetDlgItemText(kIdSecondOutputLabel, card->HasHdmiOutput() ? kHdmiOutputLabel : kSdi2OutputLabel);
  FillList(SecondOutput, *card, CardControl::Sdi2Output);
  FillList(Reference, *card, CardControl::Reference);
  FillList(PixelChoice, *card, CardControl::PixelChoice);
  FillList(SdMatrix, *card, CardControl::SdMatrix);
  FillList(HdMatrix, *card, CardControl::HdMatrix);
  EnableLut.SetCheck(CheckOf(card->GetLutEnabled()));
  ShowLutName(*card);
  // PixelChoice is filled after PrimaryFormat, so its re-applied choice follows the format just
  // shown.
  FillList(TestPattern, *card, CardControl::TestPattern);
  return true;
}

void TarsaDFPrefsPage::FillList(DFComboBox& list, CardOutput& card, CardControl control) {
  list.ResetContent();
  std::int32_t count = 0;
  // If the count cannot be read, the list is left empty.
  if (card.GetCount(control, &count) != kCardOutputOk) count = 0;
  for (std::int32_t index = 0; index < count; ++index) {
    // An item whose name cannot be had keeps its place, so positions stay the catalogue's.
    NameBuffer name{};
    // Example: with three items where item 1 fails, the list reads "A", "", "C", and index 2 still
    // means the card's item 2.
    if (card.GetItemName(control, index, name) != kCardOutputOk) name.fill('\0');
    list.AddString(TextOf(name));
  }
  if (control == CardControl::ConvertMode && count == 0) list.AddString(kNoConvertMode);
  if (control == CardControl::PixelChoice) {
    // The stored frame-buffer format, pixel code and row bytes follow the current primary format.
    std::int32_t choice = kListError;
    // The card's current pixel choice is written back with a second argument of 0. If it cannot be
    // read, nothing is written.
    if (card.GetCurrentItem(control, &choice) == kCardOutputOk) card.SetPixelChoice(choice, 0);
  }
  SelectCurrent(list, card, control);
}

void TarsaDFPrefsPage::SelectCurrent(DFComboBox& list, CardOutput& card, CardControl control) {
  std::int32_t current = kListError;
  // A failed read leaves kListError as the selection handed to the list.
  if (card.GetCurrentItem(control, &current) != kCardOutputOk) current = kListError;
  std::int32_t count = 0;
  // A board without convert modes shows "None" as its one, chosen item.
  if (control == CardControl::ConvertMode &&
      (card.GetCount(control, &count) != kCardOutputOk || count == 0)) {
    current = 0;
  }
  list.SetCurSel(current);
}

// The list's selection, whatever it is, goes to the card output as is. On success the page is
// refilled first when asked, then data is exchanged.
void TarsaDFPrefsPage::ApplyListChange(DFComboBox& list, CardControl control, ListChange change,
                                       AfterChange after) {
  CardOutput* card = SelectedCardOutput();
  if (card == nullptr) return;
  if ((card->*change)(list.GetCurSel()) == kCardOutputOk) {
    if (after == AfterChange::RefillPage) FillPage();
    UpdateData(true);
  } else {
    SelectCurrent(list, *card, control);
  }
}

void TarsaDFPrefsPage::ApplyMatrixChange(DFComboBox& list, CardControl control,
                                         std::int32_t index) {
  CardOutput* card = SelectedCardOutput();
  if (card == nullptr) return;
  // The matrix slot index comes from the caller: 0 for SD and 1 for HD.
  if (card->SetMatrix(list.GetCurSel(), index) == kCardOutputOk) {
    UpdateData(true);
  } else {
    SelectCurrent(list, *card, control);
  }
}

void TarsaDFPrefsPage::ShowLutName(CardOutput& card) {
  NameBuffer name{};
  // The result is not checked, so the buffer starts zeroed and the label shows whatever it holds
  // afterwards, which is empty if nothing was written.
  card.GetLutName(name);
  LutName.SetWindowText(TextOf(name));
}

void TarsaDFPrefsPage::OnBoardChange() {
  DFPreviewWnd* manager = OutputManager();
  if (manager == nullptr || SelectedCardOutput() == nullptr) return;
  const int selection = Board.GetCurSel();
  // Out-of-range selections, and a reselection of the current board, change nothing.
  if (selection < 0 || selection >= manager->CardCount || selection == manager->SelectedCard)
    return;
  // Only the manager holds the selection, so every later SelectedCardOutput call sees the new
  // board.
  manager->SelectedCard = selection;
  FillPage();
  UpdateData(true);
}

void TarsaDFPrefsPage::OnPrimaryFormatChange() {
  ApplyListChange(PrimaryFormat, CardControl::PrimaryFormat, &CardOutput::SetPrimaryFormat,
                  AfterChange::RefillPage);
}

void TarsaDFPrefsPage::OnSecondaryFormatChange() {
  ApplyListChange(SecondaryFormat, CardControl::SecondaryFormat, &CardOutput::SetSecondaryFormat,
                  AfterChange::RefillPage);
}

void TarsaDFPrefsPage::OnConvertModeChange() {
  ApplyListChange(ConvertMode, CardControl::ConvertMode, &CardOutput::SetConvertMode,
                  AfterChange::RefillPage);
}

void TarsaDFPrefsPage::OnRgbRangeChange() {
  ApplyListChange(RgbRange, CardControl::RgbRange, &CardOutput::SetRgbRange,
                  AfterChange::RefillPage);
}

void TarsaDFPrefsPage::OnSdi1OutputChange() {
  ApplyListChange(Sdi1Output, CardControl::Sdi1Output, &CardOutput::SetSdi1Output,
                  AfterChange::RefillPage);
}

void TarsaDFPrefsPage::OnSecondOutputChange() {
  ApplyListChange(SecondOutput, CardControl::Sdi2Output, &CardOutput::SetSdi2Output,
                  AfterChange::RefillPage);
}

void TarsaDFPrefsPage::OnAnalogOutputChange() {
  ApplyListChange(AnalogOutput, CardControl::AnalogOutput, &CardOutput::SetAnalogOutput,
                  AfterChange::ExchangeData);
}

void TarsaDFPrefsPage::OnReferenceChange() {
  ApplyListChange(Reference, CardControl::Reference, &CardOutput::SetReference,
                  AfterChange::ExchangeData);
}

// This follows ApplyListChange's exchange-only path by hand, because SetPixelChoice takes a second
// argument, passed here as 0.
void TarsaDFPrefsPage::OnPixelChoiceChange() {
  CardOutput* card = SelectedCardOutput();
  if (card == nullptr) return;
  if (card->SetPixelChoice(PixelChoice.GetCurSel(), 0) == kCardOutputOk) {
    UpdateData(true);
  } else {
    SelectCurrent(PixelChoice, *card, CardControl::PixelChoice);
  }
}

void TarsaDFPrefsPage::OnSdMatrixChange() { ApplyMatrixChange(SdMatrix, CardControl::SdMatrix, 0); }

void TarsaDFPrefsPage::OnHdMatrixChange() { ApplyMatrixChange(HdMatrix, CardControl::HdMatrix, 1); }

void TarsaDFPrefsPage::OnTestPatternChange() {
  ApplyListChange(TestPattern, CardControl::TestPattern, &CardOutput::SetTestPattern,
                  AfterChange::ExchangeData);
}

void TarsaDFPrefsPage::OnUpload() {
  CardOutput* card = SelectedCardOutput();
  if (card == nullptr) return;
  // The upload's result is not checked and the page is not refreshed.
  card->UploadTestPattern(TestPattern.GetCurSel());
}

void TarsaDFPrefsPage::OnAutoResize() {
  CardOutput* card = SelectedCardOutput();
  if (card == nullptr) return;
  card->SetAutoResize(AutoResize.GetCheck() == kChecked);
  // Reading back makes the box show what the card accepted, not what was clicked.
  AutoResize.SetCheck(CheckOf(card->GetAutoResize()));
}

void TarsaDFPrefsPage::OnEnableLut() {
  CardOutput* card = SelectedCardOutput();
  if (card == nullptr || !card->LutAvailable()) return;
  card->SetLutEnabled(EnableLut.GetCheck() == kChecked);
  EnableLut.SetCheck(CheckOf(card->GetLutEnabled()));
}

void TarsaDFPrefsPage::OnImportLut() {
  CardOutput* card = SelectedCardOutput();
  // Without an available LUT the click does nothing; OnEnableLut and OnClearLut have the same
  // gate.
  if (card == nullptr || !card->LutAvailable()) return;
  // The LUT name is refreshed only when the import succeeds.
  if (card->ImportLut(OwnerWindow()) == kCardOutputOk) ShowLutName(*card);
}

void TarsaDFPrefsPage::OnClearLut() {
  CardOutput* card = SelectedCardOutput();
  if (card == nullptr || !card->LutAvailable()) return;
  card->ClearLut();
  ShowLutName(*card);
}
