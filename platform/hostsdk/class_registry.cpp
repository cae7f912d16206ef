/*
 * Keeps the process-wide list of Registry records behind one mutex, in registration order. Records
 * enter and leave through Add and Remove, and Find answers the first record whose ClassID matches.
 * Classes hands out a copy of the list taken under the lock. InitializeClasses and CleanupClasses
 * walk that copy while the class callbacks run unlocked, so a record added during a pass is not
 * visited by that pass.
 */
#include "hostsdk/class_registry.h"

#include <algorithm>
#include <ranges>

namespace orvik::hostsdk {

ClassRegistry& ClassRegistry::Instance() {
  // A function-local static, built once on the first call; concurrent first calls wait for its
  // construction.
  static ClassRegistry registry;
  return registry;
}

void ClassRegistry::Add(Registry& record) {
  const std::lock_guard lock(mutex_);
  classes_.push_back(&record);
}

void ClassRegistry::Remove(Registry& record) {
  const std::lock_guard lock(mutex_);
  // std::erase drops every entry equal to &record, so a record added twice is removed entirely.
  std::erase(classes_, &record);
}

std::vector<Registry*> ClassRegistry::Classes() const {
  const std::lock_guard lock(mutex_);
  return classes_;
}

Registry* ClassRegistry::Find(std::string_view classId) const {
  const std::lock_guard lock(mutex_);
  const auto found = std::ranges::find_if(
      classes_, [classId](const Registry* record) { return record->ClassID() == classId; });
  return found == classes_.end() ? nullptr : *found;
}

// The callbacks run without the lock held: a callback may look classes up or register more.
std::size_t ClassRegistry::InitializeClasses() {
  std::size_t succeeded = 0;
  for (Registry* record : Classes()) {
    // Records that already ran, whether they succeeded or failed, are skipped, so a second call
    // only initialises records added since the last one.
    if (record->state_ != ClassState::NotInitialized) continue;
    const auto init = record->Tags().GetCallback<ClassInitCallback>(kRegClassInit);
    const bool ok = init ? init() : true;
    // A failed class still leaves NotInitialized, so CleanupClasses will call its cleanup.
    record->state_ = ok ? ClassState::Initialized : ClassState::InitFailed;
    if (ok) ++succeeded;
  }
  return succeeded;
}

void ClassRegistry::CleanupClasses() {
  // Reverse registration order over the snapshot, so a class is cleaned up before the classes
  // registered ahead of it.
  for (Registry* record : Classes() | std::views::reverse) {
    if (record->state_ == ClassState::NotInitialized) continue;
    if (const auto cleanup = record->Tags().GetCallback<ClassCleanupCallback>(kRegClassCleanup)) {
      cleanup();
    }
    // Resetting the state lets a later InitializeClasses run this class's init callback again.
    record->state_ = ClassState::NotInitialized;
  }
}

std::unique_ptr<Object> ClassRegistry::CreateObject(std::string_view classId,
                                                    const ScriptVal& value, const TagList& tags) {
  Registry* record = Find(classId);
  // Find takes and releases the lock itself; CreateInstance runs without it held.
  return record ? record->CreateInstance(value, tags) : nullptr;
}

}  // namespace orvik::hostsdk
