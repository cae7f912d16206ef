// Auto-reset events with a time-out wait (CreateEvent / SetEvent / WaitForSingleObject /
// CloseHandle). Handles are process-wide; the substitute kernel driver signals them by handle.
#pragma once

#include "win_types.h"

namespace orvik::win {

enum class WaitResult { Signaled, Timeout, Failed };

// An unnamed, auto-reset, initially unsignalled event; kNullHandle when it cannot be created.
Handle CreateAutoResetEvent();
// False for an unknown or closed handle.
bool SetEvent(Handle event);
// One signal releases one wait. An unknown handle answers Failed at once.
WaitResult WaitForSingleObject(Handle event, std::uint32_t timeoutMilliseconds);
bool CloseHandle(Handle event);
// True while the handle names an open event (a driver checks a handle it is given before keeping
// it).
bool IsEventHandle(Handle event);

}  // namespace orvik::win
