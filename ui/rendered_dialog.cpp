/*
 * Turns a DialogTemplate into a Qt page. The font yields the base units, each item becomes a child
 * widget placed through MapDialogRect, and each bound control ID gets a WidgetView that pushes
 * state into its widget and reports user actions back through ControlInput. Parts holds the page,
 * the base units and per-ID maps of widgets and views; the page owns the widgets, and the views
 * are torn down before it.
 */
#include "ui/rendered_dialog.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <algorithm>
#include <map>
#include <vector>

#include "ui/qt_application.h"

namespace orvik::ui {

namespace {

QString ToQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The window library's average character width: the extent of the 52 letters, halved and rounded.
DialogBaseUnits BaseUnitsOf(const QFont& font) {
  const QFontMetrics metrics(font);
  // Worked example: if the 52 letters span 370 pixels, 370 / 26 = 14, and (14 + 1) / 2 = 7 pixels
  // per average character. Both results are kept at least one.
  const int letters = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return {std::max(1, (letters / 26 + 1) / 2), std::max(1, metrics.height())};
}

// One control's widget seen through ControlView; whatever the widget cannot show is ignored.
class WidgetView final : public ControlView {
 public:
  // QPointer becomes null when the widget is deleted; qobject_cast of null gives null, so every
  // Show call then does nothing.
  explicit WidgetView(QWidget* widget) : widget_(widget) {}
  // The connected lambdas capture this, so the connection must end before the view does.
  ~WidgetView() override { QObject::disconnect(connection_); }
  WidgetView(const WidgetView&) = delete;
  WidgetView& operator=(const WidgetView&) = delete;

  void ShowItems(std::span<const std::string> items) override {
    if (auto* combo = qobject_cast<QComboBox*>(widget_.data())) {
      combo->clear();
      for (const std::string& item : items) combo->addItem(ToQString(item));
      // addItem on an empty combo makes the first item current; resetting the index to -1 leaves
      // nothing selected until ShowSelection is called.
      combo->setCurrentIndex(-1);
    }
  }
  void ShowSelection(int index) override {
    if (auto* combo = qobject_cast<QComboBox*>(widget_.data())) {
      // An index outside the current items, such as 5 with three items, clears the selection
      // instead of keeping the old one.
      combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
    }
  }
  void ShowText(std::string_view text) override {
    // A label, a button and a group box are separate widget classes, so at most one of these three
    // branches applies.
    if (auto* label = qobject_cast<QLabel*>(widget_.data())) label->setText(ToQString(text));
    if (auto* button = qobject_cast<QAbstractButton*>(widget_.data()))
      button->setText(ToQString(text));
    if (auto* group = qobject_cast<QGroupBox*>(widget_.data())) group->setTitle(ToQString(text));
  }
  void ShowCheck(bool checked) override {
    if (auto* check = qobject_cast<QCheckBox*>(widget_.data())) check->setChecked(checked);
  }
  void ShowEnabled(bool enabled) override {
    if (widget_) widget_->setEnabled(enabled);
  }
  // Only what the user does is reported: a list's activation and a button's click, never the
  // changes the program makes.
  void SetInput(ControlInput input) override {
    // Only one connection is kept: the old one is dropped before the new input is stored, so
    // repeated SetInput calls never report an action twice.
    QObject::disconnect(connection_);
    input_ = std::move(input);
    if (auto* combo = qobject_cast<QComboBox*>(widget_.data())) {
      connection_ = QObject::connect(combo, &QComboBox::activated, combo, [this](int index) {
        if (input_.selected) input_.selected(index);
      });
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget_.data())) {
      connection_ =
          QObject::connect(button, &QAbstractButton::clicked, button, [this](bool checked) {
            if (input_.clicked) input_.clicked(checked);
          });
    }
  }

 private:
  QPointer<QWidget> widget_;
  ControlInput input_;
  QMetaObject::Connection connection_;
};

// Each widget is created as a child of the page, which then owns it; an unknown kind yields null,
// and the constructor skips that item.
QWidget* MakeItemWidget(const DialogItem& item, QWidget* page) {
  switch (item.kind) {
    case DialogItemKind::GroupBox:
      return new QGroupBox(ToQString(item.text), page);
    case DialogItemKind::DropDownList: {
      auto* combo = new QComboBox(page);
      // The list is editable unless both bits of kComboDropDownList are set: a style of 0x3 gives
      // a fixed list, while 0x1 alone leaves it editable.
      combo->setEditable((item.style & kComboDropDownList) != kComboDropDownList);
      return combo;
    }
    case DialogItemKind::CheckBox:
      return new QCheckBox(ToQString(item.text), page);
    case DialogItemKind::PushButton:
      return new QPushButton(ToQString(item.text), page);
    case DialogItemKind::StaticText: {
      auto* label = new QLabel(ToQString(item.text), page);
      label->setTextFormat(Qt::PlainText);
      const Qt::Alignment across =
          (item.style & kStaticRightAligned) != 0 ? Qt::AlignRight : Qt::AlignLeft;
      label->setAlignment(across | Qt::AlignTop);
      return label;
    }
  }
  return nullptr;
}

}  // namespace

struct RenderedDialog::Parts {
  std::unique_ptr<QWidget> page;
  DialogBaseUnits baseUnits{1, 1};
  std::map<int, QWidget*> widgets;  // children, owned by the page
  std::map<int, std::unique_ptr<WidgetView>> views;
};

RenderedDialog::RenderedDialog(const DialogTemplate& dialog) : parts_(std::make_unique<Parts>()) {
  EnsureApplication();
  QFont font(ToQString(dialog.fontName));
  font.setStyleHint(QFont::SansSerif);
  // A point size of zero or less from the template is raised to one.
  font.setPointSize(std::max(1, dialog.pointSize));
  parts_->baseUnits = BaseUnitsOf(font);

  parts_->page = std::make_unique<QWidget>();
  QWidget* page = parts_->page.get();
  page->setFont(font);
  page->setWindowTitle(ToQString(dialog.caption));
  // Only the width and height are used, mapped with the same base units as the items; for example,
  // cx 200 with base x 7 gives MulDiv(200, 7, 4) = 350 pixels.
  const PixelRect size = MapDialogRect(parts_->baseUnits, 0, 0, dialog.cx, dialog.cy);
  page->setFixedSize(size.width, size.height);

  for (const DialogItem& item : dialog.items) {
    QWidget* widget = MakeItemWidget(item, page);
    if (widget == nullptr) continue;
    const PixelRect rect = MapDialogRect(parts_->baseUnits, item.x, item.y, item.cx, item.cy);
    int height = rect.height;
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
      // A list's template height includes its dropped-down part; closed it is one line high.
      const int closed = combo->sizeHint().height();
      // Worked example: a template height of 100 units with base y 16 maps to 200 pixels; with a
      // closed height of 24, (200 - 24) / 16 = 11 visible items, and the widget itself is 24
      // pixels high.
      combo->setMaxVisibleItems(
          std::max(1, (rect.height - closed) / std::max(1, parts_->baseUnits.y)));
      height = std::min(rect.height, closed);
    }
    widget->setGeometry(rect.x, rect.y, rect.width, height);
    // A control ID that repeats keeps its first widget and view, as DialogTemplate::Find would;
    // later duplicates are still shown but cannot be reached by ID.
    if (item.id != kUnboundItemId && !parts_->widgets.contains(item.id)) {
      parts_->widgets.emplace(item.id, widget);
      parts_->views.emplace(item.id, std::make_unique<WidgetView>(widget));
    }
  }
}

// Views go before the page, so no view outlives its widget's connections.
RenderedDialog::~RenderedDialog() {
  parts_->views.clear();
  parts_->widgets.clear();
  // The widget map only borrows its pointers, so clearing it deletes nothing; resetting the page
  // is what deletes every child widget.
  parts_->page.reset();
}

QWidget* RenderedDialog::Widget() const { return parts_->page.get(); }

QWidget* RenderedDialog::ControlWidget(int id) const {
  // Null for an unknown ID, and always for kUnboundItemId, because unbound items are never stored.
  const auto found = parts_->widgets.find(id);
  return found == parts_->widgets.end() ? nullptr : found->second;
}

ControlView* RenderedDialog::View(int id) const {
  const auto found = parts_->views.find(id);
  // Same lookup as ControlWidget, and null for the same IDs.
  return found == parts_->views.end() ? nullptr : found->second.get();
}

DialogBaseUnits RenderedDialog::BaseUnits() const { return parts_->baseUnits; }

void RenderedDialog::SetEnabled(bool enabled) { parts_->page->setEnabled(enabled); }

bool RenderedDialog::IsEnabled() const { return parts_->page->isEnabled(); }

bool RenderedDialog::GrabToPng(const std::string& path) const {
  const QPixmap picture = parts_->page->grab();
  // False when the grab yields no picture or the file cannot be written as PNG.
  return !picture.isNull() && picture.save(QString::fromStdString(path), "PNG");
}

}  // namespace orvik::ui
