// The host's dialog controls: DFComboBox (drop-down list), DFStatic (text), CustomButton (push
// button and group box) and CustomCheckBox. Each keeps its own state (items, selection, text,
// check, enabled), so a page's logic runs the same with or without a rendering; when the page is
// rendered, the control shows every change in its widget and hears the user through it.
//
// A page binds a control to a control ID with its data exchange (DDX_Control); from then on what
// the user does on it reaches the page as a command: (control ID, kListSelectionChange) or
// (control ID, kButtonClicked). Changes the program makes send no command.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "ui/control_view.h"

namespace orvik::hostsdk {

// Command events, as the window library numbers them.
inline constexpr int kButtonClicked = 0;
inline constexpr int kListSelectionChange = 1;
// A list's answer for "no such item" and "nothing selected".
inline constexpr int kListError = -1;
inline constexpr int kUnchecked = 0;
inline constexpr int kChecked = 1;

// What hears a bound control's commands: the page it belongs to.
class CommandTarget {
 public:
  virtual ~CommandTarget() = default;
  // True when a handler took the command.
  virtual bool OnCommand(int controlId, int event) = 0;
};

class DialogControl {
 public:
  DialogControl() = default;
  virtual ~DialogControl();
  DialogControl(const DialogControl&) = delete;
  DialogControl& operator=(const DialogControl&) = delete;

  // 0 until the control is bound.
  int GetDlgCtrlID() const { return controlId_; }
  bool IsBound() const { return parent_ != nullptr; }

  void EnableWindow(bool enabled);
  bool IsWindowEnabled() const { return enabled_; }
  void SetWindowText(std::string_view text);
  const std::string& GetWindowText() const { return text_; }

  // Binding, done by the page's data exchange. A bound control keeps its ID; binding it again
  // only adds a view it did not have yet.
  void Bind(int controlId, CommandTarget& parent, ui::ControlView* view);
  // The rendering goes away; the control keeps its state.
  void DetachView();

 protected:
  void Notify(int event);
  ui::ControlView* View() const { return view_; }
  // Shows the whole state in a newly attached view.
  virtual void ShowState(ui::ControlView& view) const;
  virtual ui::ControlInput MakeInput() { return {}; }

 private:
  int controlId_ = 0;
  CommandTarget* parent_ = nullptr;
  ui::ControlView* view_ = nullptr;
  bool enabled_ = true;
  std::string text_;
};

class DFComboBox : public DialogControl {
 public:
  // Index of the new item (added at the end).
  int AddString(std::string_view text);
  // Removes every item; nothing is selected afterwards.
  void ResetContent();
  int GetCount() const { return static_cast<int>(items_.size()); }
  // The selected item, kListError when none is.
  int GetCurSel() const { return selection_; }
  // Selects `index` and answers it; kListError (and nothing selected) when it names no item.
  int SetCurSel(int index);
  // The text of item `index`; empty when there is no such item.
  std::string GetLBText(int index) const;

  // The user picks item `index`: ignored when the list is disabled or has no such item.
  void UserSelect(int index);

 private:
  void ShowState(ui::ControlView& view) const override;
  ui::ControlInput MakeInput() override;

  std::vector<std::string> items_;
  int selection_ = kListError;
};

class DFStatic : public DialogControl {};

class CustomButton : public DialogControl {
 public:
  // The user clicks: ignored when the button is disabled.
  void UserClick();

 private:
  ui::ControlInput MakeInput() override;
};

class CustomCheckBox : public DialogControl {
 public:
  void SetCheck(int state);
  int GetCheck() const { return checked_ ? kChecked : kUnchecked; }

  // The user clicks: the check turns over, then the page hears of it. Ignored when disabled.
  void UserClick();

 private:
  void UserSetCheck(bool checked);
  void ShowState(ui::ControlView& view) const override;
  ui::ControlInput MakeInput() override;

  bool checked_ = false;
};

}  // namespace orvik::hostsdk
