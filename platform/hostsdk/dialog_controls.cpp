/*
 * Implements the dialog controls, which keep their own state and mirror each change into an
 * attached ui::ControlView when there is one. Bind records the control ID and parent once, and on
 * the first non-null view pushes the whole state through ShowState, then hands the view a
 * ControlInput from MakeInput. That input's callbacks route user actions to UserSelect or
 * UserClick, which check the enabled flag, update state and then Notify the parent through
 * OnCommand. Program-side setters such as SetCurSel or SetCheck only update state and view.
 * DetachView and the destructor replace the view's input with an empty one, dropping the callbacks
 * that capture this.
 */
#include "hostsdk/dialog_controls.h"

namespace orvik::hostsdk {

DialogControl::~DialogControl() {
  // The input's callbacks capture this; replacing them with empty ones keeps the view from calling
  // into the destroyed control.
  if (view_ != nullptr) view_->SetInput({});
}

void DialogControl::EnableWindow(bool enabled) {
  enabled_ = enabled;
  if (view_ != nullptr) view_->ShowEnabled(enabled);
}

void DialogControl::SetWindowText(std::string_view text) {
  text_ = std::string(text);
  if (view_ != nullptr) view_->ShowText(text_);
}

void DialogControl::Bind(int controlId, CommandTarget& parent, ui::ControlView* view) {
  // Only the first Bind sets the ID and parent; later binds keep them even when given another ID.
  if (parent_ == nullptr) {
    controlId_ = controlId;
    parent_ = &parent;
  }
  if (view_ == nullptr && view != nullptr) {
    view_ = view;
    // The view receives the full state before its input is connected.
    ShowState(*view_);
    view_->SetInput(MakeInput());
  }
}

void DialogControl::DetachView() {
  if (view_ != nullptr) view_->SetInput({});
  view_ = nullptr;
}

void DialogControl::Notify(int event) {
  // An unbound control drops the event.
  if (parent_ != nullptr) parent_->OnCommand(controlId_, event);
}

// A control that never had its text set shows what its template gave it.
void DialogControl::ShowState(ui::ControlView& view) const {
  if (!text_.empty()) view.ShowText(text_);
  view.ShowEnabled(enabled_);
}

int DFComboBox::AddString(std::string_view text) {
  items_.emplace_back(text);
  if (View() != nullptr) {
    View()->ShowItems(items_);
    View()->ShowSelection(selection_);
  }
  // The new item's index: with two items already, AddString answers 2.
  return GetCount() - 1;
}

void DFComboBox::ResetContent() {
  items_.clear();
  selection_ = kListError;
  if (View() != nullptr) View()->ShowItems(items_);
}

int DFComboBox::SetCurSel(int index) {
  // With 3 items, SetCurSel(3) or SetCurSel(-2) leaves nothing selected and answers kListError.
  selection_ = index >= 0 && index < GetCount() ? index : kListError;
  if (View() != nullptr) View()->ShowSelection(selection_);
  return selection_;
}

std::string DFComboBox::GetLBText(int index) const {
  if (index < 0 || index >= GetCount()) return {};
  return items_[static_cast<std::size_t>(index)];
}

void DFComboBox::UserSelect(int index) {
  // Checked here rather than left to SetCurSel, so a bad pick neither clears the selection nor
  // sends a command.
  if (!IsWindowEnabled() || index < 0 || index >= GetCount()) return;
  SetCurSel(index);
  Notify(kListSelectionChange);
}

void DFComboBox::ShowState(ui::ControlView& view) const {
  DialogControl::ShowState(view);
  view.ShowItems(items_);
  view.ShowSelection(selection_);
}

ui::ControlInput DFComboBox::MakeInput() {
  return {.selected = [this](int index) { UserSelect(index); }, .clicked = {}};
}

void CustomButton::UserClick() {
  if (IsWindowEnabled()) Notify(kButtonClicked);
}

ui::ControlInput CustomButton::MakeInput() {
  return {.selected = {}, .clicked = [this](bool) { UserClick(); }};
}

void CustomCheckBox::SetCheck(int state) {
  // Any state other than kChecked, 2 included, counts as unchecked.
  checked_ = state == kChecked;
  if (View() != nullptr) View()->ShowCheck(checked_);
}

void CustomCheckBox::UserClick() {
  if (IsWindowEnabled()) UserSetCheck(!checked_);
}

void CustomCheckBox::UserSetCheck(bool checked) {
  SetCheck(checked ? kChecked : kUnchecked);
  Notify(kButtonClicked);
}

void CustomCheckBox::ShowState(ui::ControlView& view) const {
  DialogControl::ShowState(view);
  view.ShowCheck(checked_);
}

// The widget has turned its check over already; the control follows it.
ui::ControlInput CustomCheckBox::MakeInput() {
  return {.selected = {}, .clicked = [this](bool checked) {
            // Going through UserSetCheck adopts the widget's value and sends kButtonClicked; a
            // disabled box ignores it.
            if (IsWindowEnabled()) UserSetCheck(checked);
          }};
}

}  // namespace orvik::hostsdk
