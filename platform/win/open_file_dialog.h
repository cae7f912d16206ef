// GetOpenFileNameW: the system's dialog that asks the user for an existing file. The dialog itself
// belongs to the windowing side: a GUI host installs a presenter that shows one (the Qt host does);
// without a presenter the dialog answers "cancelled", as a user closing it would.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvik::win {

// One more entry of the dialog's file-type list, offered after the request's own filter.
struct OpenFileFilter {
  std::wstring name;     // "Colour LUTs (*.cube *.spi1d)"
  std::wstring pattern;  // "*.cube;*.spi1d;"
};

struct OpenFileRequest {
  void* owner = nullptr;                         // the owning window, as the caller knows it
  std::wstring title;                            // "Open LUT File"
  std::wstring filterName;                       // "LUT Setup (*.lut)"
  std::wstring filterPattern;                    // "*.lut;"
  std::wstring defaultExtension;                 // "lut"
  std::size_t maxPathChars = 260;                // the caller's buffer, terminator included
  std::vector<OpenFileFilter> moreFilters = {};  // after the first filter, in this order
};

// Answers the chosen path (which exists and fits the caller's buffer), or nothing when cancelled.
using OpenFilePresenter = std::function<std::optional<std::wstring>(const OpenFileRequest&)>;

std::optional<std::wstring> GetOpenFileNameW(const OpenFileRequest& request);
// Installs a presenter and answers the previous one; an empty presenter restores "cancelled".
OpenFilePresenter SetOpenFilePresenter(OpenFilePresenter presenter);

}  // namespace orvik::win
