// The on-screen side of one dialog control, as the page's control objects see it: they push their
// state into it and hear through ControlInput what the user did. The page logic never needs one;
// without a rendering, controls simply keep their state.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace orvik::ui {

struct ControlInput {
  std::function<void(int index)> selected;    // the user picked list item `index`
  std::function<void(bool checked)> clicked;  // the user clicked; a check box says its new state
};

class ControlView {
 public:
  virtual ~ControlView() = default;
  // What a kind of control cannot show is ignored (a button has no items).
  virtual void ShowItems(std::span<const std::string> items) = 0;
  virtual void ShowSelection(int index) = 0;  // -1: nothing selected
  virtual void ShowText(std::string_view text) = 0;
  virtual void ShowCheck(bool checked) = 0;
  virtual void ShowEnabled(bool enabled) = 0;
  // Replaces what the view reports user actions to.
  virtual void SetInput(ControlInput input) = 0;
};

}  // namespace orvik::ui
