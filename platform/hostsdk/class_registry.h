// The host's list of registered classes, one per process. It lives in the host library (a shared
// library) so that the records a plug-in's static initialisers build and the host's own records
// land in the same list. Registration order is kept.
//
// The host brings classes up and down through it: InitializeClasses runs each class's
// initialisation callback once, in registration order; CleanupClasses runs the cleanup callback of
// every class whose initialisation has run, in reverse order.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "hostsdk/object.h"
#include "hostsdk/registry.h"

namespace orvik::hostsdk {

class ClassRegistry {
 public:
  static ClassRegistry& Instance();

  std::vector<Registry*> Classes() const;
  Registry* Find(std::string_view classId) const;

  // Initialises every class not yet initialised; answers how many of them succeeded. A class
  // without an initialisation callback succeeds.
  std::size_t InitializeClasses();
  // Cleans up every class whose initialisation has run (whatever it answered); afterwards they
  // count as not initialised again.
  void CleanupClasses();

  // A new instance of the class registered under `classId`; null when there is none.
  std::unique_ptr<Object> CreateObject(std::string_view classId, const ScriptVal& value,
                                       const TagList& tags);

 private:
  friend class Registry;
  ClassRegistry() = default;
  void Add(Registry& record);
  void Remove(Registry& record);

  mutable std::mutex mutex_;
  std::vector<Registry*> classes_;
};

}  // namespace orvik::hostsdk
