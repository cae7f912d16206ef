// The small part of the Windows API that the card stack is written against: handles, GUIDs,
// last-error codes, Sleep and the error message box. Everything here is our own stand-in.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace orvik::win {

// Kernel-object handle (events). 0 is the null handle.
using Handle = std::uint64_t;
inline constexpr Handle kNullHandle = 0;
inline constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;

// A GUID with the Windows memory layout (first three fields little-endian).
struct Guid {
  std::uint32_t data1 = 0;
  std::uint16_t data2 = 0;
  std::uint16_t data3 = 0;
  std::array<std::uint8_t, 8> data4{};
  friend bool operator==(const Guid&, const Guid&) = default;
};
static_assert(sizeof(Guid) == 16);

// "{84963F56-67FC-461C-8040-CC891B87195B}"
std::string ToString(const Guid& guid);

// The last-error codes this layer reports (values as on Windows).
enum ErrorCode : std::uint32_t {
  kErrorSuccess = 0,
  kErrorFileNotFound = 2,
  kErrorAccessDenied = 5,
  kErrorInvalidHandle = 6,
  kErrorNotEnoughMemory = 8,
  kErrorGenFailure = 31,
  kErrorSharingViolation = 32,
  kErrorNotSupported = 50,
  kErrorInvalidParameter = 87,
  kErrorInsufficientBuffer = 122,
  kErrorInvalidName = 123,
  kErrorAlreadyExists = 183,
  kErrorMoreData = 234,
  kErrorTooManyPosts = 298,
  kErrorRegistryIoFailed = 1016,
  kErrorNoMoreItems = 259,
  kErrorIoDevice = 1117,
  kErrorNotFound = 1168,
  kErrorSetNotFound = 1170,
  kErrorTimeout = 1460,
};

// Per-thread last error, as GetLastError/SetLastError.
std::uint32_t GetLastError();
void SetLastError(std::uint32_t code);
// The system's wording of an error code, as FormatMessageA gives it (no trailing line break).
std::string FormatMessageText(std::uint32_t code);

void Sleep(std::uint32_t milliseconds);

// MessageBoxA(nullptr, text, caption, MB_ICONERROR | MB_OK). By default the text goes to the error
// stream as "caption: text"; a GUI host or a test installs its own presenter.
using MessageBoxPresenter = std::function<void(std::string_view caption, std::string_view text)>;
void ShowErrorMessageBox(std::string_view caption, std::string_view text);
// Installs a presenter and answers the previous one; an empty presenter restores the default.
MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter);

}  // namespace orvik::win
