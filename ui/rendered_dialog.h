// A dialog template rendered with Qt Widgets: one page widget with a child widget per template
// item, each placed at its template position mapped to pixels for the template's font. Group
// boxes, labels and buttons show their text; drop-down lists start empty. A control with an ID
// offers a ControlView through which a control object shows its state and hears the user.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "ui/control_view.h"
#include "ui/dialog_template.h"
#include "ui/dialog_units.h"

class QWidget;

namespace orvik::ui {

class RenderedDialog {
 public:
  // Makes the Qt application first when there is none (qt_application.h).
  explicit RenderedDialog(const DialogTemplate& dialog);
  ~RenderedDialog();
  RenderedDialog(const RenderedDialog&) = delete;
  RenderedDialog& operator=(const RenderedDialog&) = delete;

  // The page widget (owned here); the host puts it in its preferences window.
  QWidget* Widget() const;
  // The widget of control `id`; null for unbound items and unknown IDs.
  QWidget* ControlWidget(int id) const;
  // The view of control `id`; null for unbound items and unknown IDs.
  ControlView* View(int id) const;

  DialogBaseUnits BaseUnits() const;
  void SetEnabled(bool enabled);
  bool IsEnabled() const;

  // Renders the page (shown or not) into a PNG file; false when it cannot be written.
  bool GrabToPng(const std::string& path) const;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace orvik::ui
