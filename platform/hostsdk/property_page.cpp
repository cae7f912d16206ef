/*
 * Implements the property page so that it behaves alike with or without a rendered window.
 * DDX_Control records controls in boundControls_, and SetDlgItemText keeps texts of unbound items
 * in itemTexts_. Create later builds the RenderedDialog and replays both maps onto it before
 * OnInitDialog runs data exchange towards the controls. OnCommand dispatches through the derived
 * page's message map, while OnOK and OnCancel only record the PageResult. The enabled flag lives
 * apart from the window, so a modal state begun before Create still takes effect.
 */
#include "hostsdk/property_page.h"

#include <algorithm>

#include "hostsdk/dialog_resources.h"

namespace orvik::hostsdk {

void DDX_Control(DataExchange& exchange, int controlId, DialogControl& control) {
  PropertyPage& page = exchange.Page();
  ui::ControlView* view = page.window_ ? page.window_->View(controlId) : nullptr;
  // Sampled before Bind because binding makes the control bound; only the first binding copies the
  // template's text.
  const bool firstBinding = !control.IsBound();
  control.Bind(controlId, page, view);
  // If the control's ID differs from controlId after Bind, it is not recorded for this page.
  if (control.GetDlgCtrlID() != controlId) return;
  // Binding the same ID again replaces the earlier control in the map.
  page.boundControls_[controlId] = &control;
  // A newly bound control starts with its item's text, as a subclassed window keeps its caption.
  if (firstBinding && control.GetWindowText().empty()) {
    const ui::DialogTemplate* dialog = page.Template();
    if (const ui::DialogItem* item = dialog ? dialog->Find(controlId) : nullptr) {
      control.SetWindowText(item->text);
    }
  }
}

PropertyPage::PropertyPage(int templateId) : templateId_(templateId) {}

// The controls belong to the derived page and are gone by now; the rendering goes last.
PropertyPage::~PropertyPage() = default;

// The base has no entries, so OnCommand on a plain page answers false.
std::span<const CommandEntry> PropertyPage::GetMessageMap() const { return {}; }

void PropertyPage::DoDataExchange(DataExchange&) {}

void PropertyPage::BeginModalState() {
  enabled_ = false;
  if (window_) window_->SetEnabled(false);
}

void PropertyPage::EndModalState() {
  enabled_ = true;
  if (window_) window_->SetEnabled(true);
}

const ui::DialogTemplate* PropertyPage::Template() const {
  return FindDialogTemplate(resourceInstance_, templateId_);
}

bool PropertyPage::Create() {
  const ui::DialogTemplate* dialog = Template();
  // A second Create is refused while the first rendering exists; nothing is rebuilt.
  if (dialog == nullptr || window_) return false;
  window_ = std::make_unique<ui::RenderedDialog>(*dialog);
  // Carries over a BeginModalState call made before the window existed.
  window_->SetEnabled(enabled_);
  // Shows texts set for unbound items before Create; items the rendering has no view for are
  // skipped.
  for (const auto& [itemId, text] : itemTexts_) {
    if (ui::ControlView* view = window_->View(itemId)) view->ShowText(text);
  }
  // Controls bound before the rendering existed get their views now.
  for (const auto& [controlId, control] : boundControls_) {
    control->Bind(controlId, *this, window_->View(controlId));
  }
  // OnInitDialog runs last, after views and texts are in place, so its exchange sees the full
  // rendering.
  result_ = PageResult::Open;
  OnInitDialog();
  return true;
}

bool PropertyPage::OnInitDialog() { return UpdateData(false); }

void PropertyPage::OnOK() {
  UpdateData(true);
  result_ = PageResult::Ok;
}

bool PropertyPage::OnSetActive() { return UpdateData(false); }

void PropertyPage::OnCancel() { result_ = PageResult::Cancel; }

bool PropertyPage::OnCommand(int controlId, int event) {
  const std::span<const CommandEntry> map = GetMessageMap();
  // The first entry matching both control ID and event wins; a later duplicate never runs.
  const auto entry = std::ranges::find_if(map, [controlId, event](const CommandEntry& candidate) {
    return candidate.controlId == controlId && candidate.event == event;
  });
  // An entry with a null handler counts as unhandled, like a missing one.
  if (entry == map.end() || entry->handler == nullptr) return false;
  entry->handler(*this);
  return true;
}

bool PropertyPage::UpdateData(bool saveAndValidate) {
  DataExchange exchange(*this, saveAndValidate);
  DoDataExchange(exchange);
  // The answer is true whatever the exchange did.
  return true;
}

void PropertyPage::SetDlgItemText(int itemId, std::string_view text) {
  // A bound control holds its own text, so nothing is kept in itemTexts_ for it.
  if (const auto bound = boundControls_.find(itemId); bound != boundControls_.end()) {
    bound->second->SetWindowText(text);
    return;
  }
  itemTexts_[itemId] = std::string(text);
  if (window_) {
    if (ui::ControlView* view = window_->View(itemId)) view->ShowText(text);
  }
}

std::string PropertyPage::GetDlgItemText(int itemId) const {
  if (const auto bound = boundControls_.find(itemId); bound != boundControls_.end()) {
    return bound->second->GetWindowText();
  }
  // Lookup order is the bound control, then text set through SetDlgItemText, then the template
  // item's text, else empty.
  if (const auto kept = itemTexts_.find(itemId); kept != itemTexts_.end()) return kept->second;
  const ui::DialogTemplate* dialog = Template();
  const ui::DialogItem* item = dialog ? dialog->Find(itemId) : nullptr;
  return item ? std::string(item->text) : std::string();
}

void* PropertyPage::OwnerWindow() const { return window_ ? window_->Widget() : nullptr; }

}  // namespace orvik::hostsdk
