// A class registration record: the class identifier and the tag list that describes the class to
// the host (factory, class callbacks, script information, display name, ...). Constructing one adds
// it to the process's ClassRegistry, destroying it removes it, so a library's static records come
// and go with the library. The record also carries, under kRegModuleHandle, the library it lives in
// unless the tag list names one.
#pragma once

#include <cstdint>
#include <memory>

#include "hostsdk/fu_id.h"
#include "hostsdk/host_tags.h"
#include "hostsdk/module_handle.h"
#include "hostsdk/script_val.h"
#include "hostsdk/tag_list.h"

namespace orvik::hostsdk {

class Object;
class ScriptInfo;
class Registry;

using ClassInitCallback = bool (*)();
using ClassCleanupCallback = std::int32_t (*)();
using ObjectFactory = Object* (*)(Registry* record, const ScriptVal& value, const TagList& tags);

// Where a class stands with the host's class initialisation.
enum class ClassState { NotInitialized, Initialized, InitFailed };

class Registry {
 public:
  Registry(FuID classId, TagList tags);
  ~Registry();
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  const FuID& ClassID() const { return classId_; }
  const TagList& Tags() const { return tags_; }
  const char* DisplayName() const {
    return tags_.GetString(kRegDisplayName, classId_.Text().c_str());
  }
  ScriptInfo* Info() const {
    return static_cast<ScriptInfo*>(tags_.GetPtr(kRegScriptInfo, nullptr));
  }
  ModuleHandle Module() const { return tags_.GetPtr(kRegModuleHandle, nullptr); }
  ClassState State() const { return state_; }

  // A new instance from the class's factory; null when the class has none or the factory fails.
  std::unique_ptr<Object> CreateInstance(const ScriptVal& value, const TagList& tags);

 private:
  friend class ClassRegistry;

  FuID classId_;
  TagList tags_;
  ClassState state_ = ClassState::NotInitialized;
};

}  // namespace orvik::hostsdk
