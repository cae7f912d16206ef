/*
 * Builds a Qt open-file dialog from an OpenFileQuestion and then either reads its settings back or
 * runs it modally. MakeDialog serves both paths, so what DescribeOpenFileDialog reports is what
 * ShowOpenFileDialog would show. Both first make sure a widget application exists, and return an
 * empty result when none can be had.
 */
#include "ui/open_file_dialog.h"

#include <QDialog>
#include <QFileDialog>
#include <QGuiApplication>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>

#include "ui/qt_application.h"

namespace orvik::ui {

namespace {

// Qt takes the patterns from the filter's last parenthesised part; a name that carries none gets
// the question's patterns appended so that the list is filtered all the same.
QString NameFilter(const std::wstring& filterName, const std::wstring& filterPattern) {
  const QString name = QString::fromStdWString(filterName);
  if (name.endsWith(QLatin1Char(')')) && name.contains(QLatin1Char('('))) return name;
  // Empty pieces are dropped, so the pattern "*.lut;" gives only "*.lut" and the name "LUT Setup"
  // becomes "LUT Setup (*.lut)"; several patterns are joined with spaces.
  const QStringList patterns =
      QString::fromStdWString(filterPattern).split(QLatin1Char(';'), Qt::SkipEmptyParts);
  return patterns.isEmpty()
             ? name
             : name + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

std::unique_ptr<QFileDialog> MakeDialog(QWidget* owner, const OpenFileQuestion& question) {
  auto dialog = std::make_unique<QFileDialog>(owner, QString::fromStdWString(question.title));
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  // The question's own filter comes first, then each of moreFilters in its given order.
  QStringList filters{NameFilter(question.filterName, question.filterPattern)};
  for (const auto& [name, pattern] : question.moreFilters)
    filters.append(NameFilter(name, pattern));
  dialog->setNameFilters(filters);
  dialog->setDefaultSuffix(QString::fromStdWString(question.defaultExtension));
  return dialog;
}

}  // namespace

OpenFileDialogLook DescribeOpenFileDialog(const OpenFileQuestion& question) {
  OpenFileDialogLook look;
  if (!EnsureApplication()) return look;
  // Built with no owner and never shown; each field is read from the dialog's own getters, so the
  // look reflects what Qt actually stored.
  const std::unique_ptr<QFileDialog> dialog = MakeDialog(nullptr, question);
  look.windowTitle = dialog->windowTitle().toStdWString();
  for (const QString& filter : dialog->nameFilters())
    look.nameFilters.push_back(filter.toStdWString());
  look.defaultSuffix = dialog->defaultSuffix().toStdWString();
  look.existingFilesOnly = dialog->fileMode() == QFileDialog::ExistingFile;
  return look;
}

std::optional<std::wstring> ShowOpenFileDialog(void* owner, const OpenFileQuestion& question) {
  if (!EnsureApplication()) return std::nullopt;
  // Offscreen nobody can answer: a modal dialog would wait for ever.
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) return std::nullopt;
  const std::unique_ptr<QFileDialog> dialog = MakeDialog(static_cast<QWidget*>(owner), question);
  dialog->setWindowModality(Qt::ApplicationModal);
  // exec blocks in its own event loop until the user answers. Anything but Accepted, and an empty
  // selection, count as cancelled; with ExistingFile mode only the first selected path is
  // returned.
  if (dialog->exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog->selectedFiles();
  if (chosen.isEmpty()) return std::nullopt;
  return chosen.front().toStdWString();
}

}  // namespace orvik::ui
