// Auto-reset events kept in one process-wide handle table.
#include "events.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

namespace orvik::win {

namespace {

// The flag is read and changed only under the mutex. A signal that comes while nobody waits stays
// set until the next wait takes it, and several signals before one wait fold into one.
struct AutoResetEvent {
  std::mutex mutex;
  std::condition_variable signalled;
  bool isSet = false;
};

// Events are held through shared pointers, so a pointer that Find answers keeps its event alive
// after Remove drops it from the map.
class EventTable {
 public:
  Handle Add() {
    std::lock_guard lock(mutex_);
    // Handles are never reused, so a stale handle can never reach somebody else's event.
    const Handle handle = nextHandle_;
    // Each handle is four above the one before, so no two events ever get the same handle.
    nextHandle_ += 4;
    events_.emplace(handle, std::make_shared<AutoResetEvent>());
    return handle;
  }

  std::shared_ptr<AutoResetEvent> Find(Handle handle) {
    std::lock_guard lock(mutex_);
    const auto it = events_.find(handle);
    return it == events_.end() ? nullptr : it->second;
  }

  bool Remove(Handle handle) {
    std::lock_guard lock(mutex_);
    return events_.erase(handle) == 1;
  }

 private:
  std::mutex mutex_;
  std::map<Handle, std::shared_ptr<AutoResetEvent>> events_;
  Handle nextHandle_ = 0x1004;
};

EventTable& Events() {
  static EventTable table;
  return table;
}

}  // namespace

Handle CreateAutoResetEvent() { return Events().Add(); }

bool SetEvent(Handle event) {
  const std::shared_ptr<AutoResetEvent> target = Events().Find(event);
  if (!target) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  {
    std::lock_guard lock(target->mutex);
    target->isSet = true;
  }
  // Only one waiter is woken, and that waiter clears the flag again before it returns.
  target->signalled.notify_one();
  return true;
}

WaitResult WaitForSingleObject(Handle event, std::uint32_t timeoutMilliseconds) {
  // The waiter keeps its own reference: closing the handle meanwhile lets the wait run out.
  const std::shared_ptr<AutoResetEvent> target = Events().Find(event);
  if (!target) {
    SetLastError(kErrorInvalidHandle);
    return WaitResult::Failed;
  }
  std::unique_lock lock(target->mutex);
  const auto isSet = [&] { return target->isSet; };
  if (timeoutMilliseconds == kInfinite) {
    // The predicate covers a signal that came before the wait began, and it also covers wakeups
    // that carry no signal.
    target->signalled.wait(lock, isSet);
  } else if (!target->signalled.wait_for(lock, std::chrono::milliseconds(timeoutMilliseconds),
                                         isSet)) {
    return WaitResult::Timeout;
  }
  // Clearing the flag here is what makes the event auto-reset: the next wait blocks until another
  // SetEvent.
  target->isSet = false;
  return WaitResult::Signaled;
}

// Closing removes only the table entry; a thread already waiting keeps its own reference to the
// event.
bool CloseHandle(Handle event) {
  if (!Events().Remove(event)) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  return true;
}

bool IsEventHandle(Handle event) { return Events().Find(event) != nullptr; }

}  // namespace orvik::win
