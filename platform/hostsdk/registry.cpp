#include "hostsdk/registry.h"

#include "hostsdk/class_registry.h"
#include "hostsdk/object.h"

namespace orvik::hostsdk {

Registry::Registry(FuID classId, TagList tags)
    : classId_(std::move(classId)), tags_(std::move(tags)) {
  if (!tags_.Contains(kRegModuleHandle)) {
    // A static record lives in its library's data; else the factory's code tells the library.
    ModuleHandle module = ModuleOf(this);
    if (module == nullptr) {
      if (const auto factory = tags_.GetCallback<ObjectFactory>(kRegFactory)) {
        module = ModuleOf(reinterpret_cast<const void*>(factory));
      }
    }
    if (module != nullptr) tags_.Add(kRegModuleHandle, module);
  }
  ClassRegistry::Instance().Add(*this);
}

Registry::~Registry() { ClassRegistry::Instance().Remove(*this); }

std::unique_ptr<Object> Registry::CreateInstance(const ScriptVal& value, const TagList& tags) {
  const auto factory = tags_.GetCallback<ObjectFactory>(kRegFactory);
  // The factory hands over a new object; from here on the caller owns it.
  return std::unique_ptr<Object>(factory ? factory(this, value, tags) : nullptr);
}

}  // namespace orvik::hostsdk
