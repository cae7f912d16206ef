// Last error, error wording, Sleep and the error message box of the Windows stand-in.
#include "win_types.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>

namespace orvik::win {

namespace {

// Each thread keeps its own code, so a failure set on one thread never overwrites what another
// thread reads back. It starts as success.
thread_local std::uint32_t lastError = kErrorSuccess;

struct ErrorWording {
  std::uint32_t code;
  const char* text;
};

// FormatMessageA's texts for the codes this layer reports, without the trailing line break.
constexpr ErrorWording kErrorWordings[] = {
    {kErrorSuccess, "The operation completed successfully."},
    {kErrorFileNotFound, "The system cannot find the file specified."},
    {kErrorAccessDenied, "Access is denied."},
    {kErrorInvalidHandle, "The handle is invalid."},
    {kErrorNotEnoughMemory, "Not enough memory resources are available to process this command."},
    {kErrorGenFailure, "A device attached to the system is not functioning."},
    {kErrorSharingViolation,
     "The process cannot access the file because it is being used by another process."},
    {kErrorNotSupported, "The request is not supported."},
    {kErrorInvalidParameter, "The parameter is incorrect."},
    {kErrorInsufficientBuffer, "The data area passed to a system call is too small."},
    {kErrorInvalidName, "The filename, directory name, or volume label syntax is incorrect."},
    {kErrorAlreadyExists, "Cannot create a file when that file already exists."},
    {kErrorMoreData, "More data is available."},
    {kErrorNoMoreItems, "No more data is available."},
    {kErrorTooManyPosts, "Too many posts were made to a semaphore."},
    {kErrorRegistryIoFailed,
     "An I/O operation initiated by the registry failed unrecoverably. The registry could not "
     "read in, or write out, or flush, one of the files that contain the system's image of the "
     "registry."},
    {kErrorIoDevice, "The request could not be performed because of an I/O device error."},
    {kErrorNotFound, "Element not found."},
    {kErrorSetNotFound, "The property set specified does not exist on the object."},
    {kErrorTimeout, "This operation returned because the timeout period expired."},
};

// The mutex is a function-local static, built on first use, so it exists whichever file first
// shows a box or installs a presenter.
std::mutex& PresenterMutex() {
  static std::mutex mutex;
  return mutex;
}

// Read and written only under PresenterMutex. It is empty until something is installed, and empty
// selects the error-stream fallback.
MessageBoxPresenter& CurrentPresenter() {
  static MessageBoxPresenter presenter;
  return presenter;
}

// Prints with %.*s and explicit lengths because a string_view need not end in a null character.
// The flush puts the text out before anything after it.
void PresentOnErrorStream(std::string_view caption, std::string_view text) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
               static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
}

}  // namespace

std::string ToString(const Guid& guid) {
  // Two braces, 32 hex digits and 4 hyphens make 38 characters, and with the terminating null they
  // fill the 39 bytes exactly.
  char text[39] = {};
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(guid.data1), static_cast<unsigned>(guid.data2),
                static_cast<unsigned>(guid.data3), guid.data4[0], guid.data4[1], guid.data4[2],
                guid.data4[3], guid.data4[4], guid.data4[5], guid.data4[6], guid.data4[7]);
  return text;
}

std::uint32_t GetLastError() { return lastError; }

void SetLastError(std::uint32_t code) { lastError = code; }

// A code without a system text gives an empty text, as FormatMessageA leaves its buffer unfilled.
std::string FormatMessageText(std::uint32_t code) {
  // Searched linearly in table order, so a code listed twice would give its first text.
  for (const ErrorWording& wording : kErrorWordings) {
    if (wording.code == code) return wording.text;
  }
  return {};
}

void Sleep(std::uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void ShowErrorMessageBox(std::string_view caption, std::string_view text) {
  MessageBoxPresenter presenter;
  {
    // The presenter is copied under the lock, so a SetMessageBoxPresenter on another thread cannot
    // destroy the function while it runs.
    std::lock_guard lock(PresenterMutex());
    presenter = CurrentPresenter();
  }
  // The presenter runs outside the lock so that it may itself show or replace a presenter.
  if (presenter) {
    presenter(caption, text);
  } else {
    PresentOnErrorStream(caption, text);
  }
}

MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter) {
  std::lock_guard lock(PresenterMutex());
  // std::exchange stores the new presenter and hands back the old one in one step under the lock.
  // Passing the old one back later restores it.
  return std::exchange(CurrentPresenter(), std::move(presenter));
}

}  // namespace orvik::win
