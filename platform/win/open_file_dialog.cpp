#include "open_file_dialog.h"

#include <mutex>
#include <utility>

namespace orvik::win {
namespace {

std::mutex presenterMutex;
OpenFilePresenter& InstalledPresenter() {
  static OpenFilePresenter presenter;
  return presenter;
}

}  // namespace

std::optional<std::wstring> GetOpenFileNameW(const OpenFileRequest& request) {
  OpenFilePresenter presenter;
  {
    std::lock_guard lock(presenterMutex);
    presenter = InstalledPresenter();
  }
  if (!presenter) return std::nullopt;
  std::optional<std::wstring> chosen = presenter(request);
  // The system's dialog never hands back a path that does not fit the caller's buffer.
  if (chosen && (chosen->empty() || chosen->size() + 1 > request.maxPathChars)) return std::nullopt;
  return chosen;
}

OpenFilePresenter SetOpenFilePresenter(OpenFilePresenter presenter) {
  std::lock_guard lock(presenterMutex);
  return std::exchange(InstalledPresenter(), std::move(presenter));
}

}  // namespace orvik::win
