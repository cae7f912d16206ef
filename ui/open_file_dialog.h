// The window library's "open an existing file" dialog, shown with Qt. The caller says what to ask
// for the way the system's dialog takes it (a title, one filter with its name and patterns, a
// default extension); the answer is the chosen file or nothing when the user cancels.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvik::ui {

struct OpenFileQuestion {
  std::wstring title;             // "Open LUT File"
  std::wstring filterName;        // "LUT Setup (*.lut)"
  std::wstring filterPattern;     // "*.lut;": patterns separated by ';'
  std::wstring defaultExtension;  // "lut"
  // Further filters offered after the first, each a name and its ';'-separated patterns.
  std::vector<std::pair<std::wstring, std::wstring>> moreFilters = {};
};

// How the dialog for a question is set up, read back from the Qt dialog itself (it is built but
// not shown).
struct OpenFileDialogLook {
  std::wstring windowTitle;
  std::vector<std::wstring> nameFilters;
  std::wstring defaultSuffix;
  bool existingFilesOnly = false;
};
OpenFileDialogLook DescribeOpenFileDialog(const OpenFileQuestion& question);

// Shows the dialog modal to `owner` (a page's widget, or null) and waits for the user; the chosen
// path, or nothing when cancelled or when no window can be shown (offscreen rendering).
std::optional<std::wstring> ShowOpenFileDialog(void* owner, const OpenFileQuestion& question);

}  // namespace orvik::ui
