// Binary semaphores (initial and maximum count 1), named and unnamed, with the calls the output
// engine makes: create or open, WaitForSingleObject with a time-out (0 tries without waiting),
// ReleaseSemaphore, close.
//
// A named semaphore is shared by every process of the user that opens the same name. Its count is
// an open-file-description lock on the first byte of a per-name lock file in the runtime folder
// (see runtime_directory.h), plus a flag in this process saying that this process holds it. All
// handles of one process to one name share both, so a second take in the same process fails like
// a semaphore at count 0, and any handle of the process may release. When a process ends, however
// it ends, or closes its last handle to a name, the system drops its lock: what it held is
// released. (Windows would keep the count taken while another process still has the semaphore
// open; the card stack needs the release, so that a crashed process never wedges a board.)
// Names are case-sensitive, as kernel-object names are on Windows, and are checked like registry
// key components (object_names.h).
//
// An unnamed semaphore lives in this process only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "events.h"
#include "object_names.h"
#include "win_types.h"

namespace orvik::win {

// Error codes of this layer that the common list does not carry (values as on Windows).

class SemaphoreState;

// A semaphore handle. Closes itself; a default-constructed handle is the null handle.
class Semaphore {
 public:
  Semaphore() = default;
  explicit Semaphore(std::shared_ptr<SemaphoreState> state);
  ~Semaphore();
  Semaphore(Semaphore&&) noexcept;
  Semaphore& operator=(Semaphore&&) noexcept;
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  bool Valid() const { return state_ != nullptr; }
  explicit operator bool() const { return Valid(); }

  // WaitForSingleObject: Signaled when the count was taken, Timeout when it stayed 0 for the whole
  // time-out (0 answers at once; kInfinite waits for ever), Failed for a null handle or a system
  // failure (last error set).
  WaitResult Wait(std::uint32_t timeoutMilliseconds);
  // ReleaseSemaphore by one: false with kErrorTooManyPosts when the count is already 1.
  bool Release();
  // CloseHandle. Closing the last handle of this process to a held semaphore releases it.
  void Close();

 private:
  std::shared_ptr<SemaphoreState> state_;
};

// CreateSemaphore(no security attributes, 1, 1, name): creates the semaphore or, when the name is
// open in any process, opens it; the last error then is kErrorAlreadyExists, else kErrorSuccess.
// A null handle with kErrorInvalidName for a refused name, or another last error on failure.
Semaphore CreateNamedSemaphore(std::string_view name);

// OpenSemaphore: a null handle with kErrorFileNotFound when no process has the name open.
Semaphore OpenNamedSemaphore(std::string_view name);

// Who holds a named semaphore, without taking it: nullopt when it is free (or no process ever made
// it), else the process id the holder noted when it took it (0 when it noted none). Another
// process may take or release it the moment after; this is for showing, not for deciding.
std::optional<std::uint32_t> NamedSemaphoreHolder(std::string_view name);

// CreateSemaphore(no security attributes, 1, 1, no name).
Semaphore CreateUnnamedSemaphore();

// The Windows spelling of the calls, for code written after the system's own steps.
inline WaitResult WaitForSingleObject(Semaphore& semaphore, std::uint32_t timeoutMilliseconds) {
  return semaphore.Wait(timeoutMilliseconds);
}
inline bool ReleaseSemaphore(Semaphore& semaphore) { return semaphore.Release(); }
inline bool CloseHandle(Semaphore& semaphore) {
  const bool wasOpen = semaphore.Valid();
  semaphore.Close();
  if (!wasOpen) SetLastError(kErrorInvalidHandle);
  return wasOpen;
}

}  // namespace orvik::win
