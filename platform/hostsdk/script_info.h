// A class's description for the host's script layer: its version, its script name, two further
// texts, and the two conversions between a pointer to the host's Object base and a pointer to the
// class itself (they differ when Object is not the class's first base).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvik::hostsdk {

class Object;

using ObjectFromClass = Object* (*)(void* instance);
using ClassFromObject = void* (*)(Object* object);

class ScriptInfo {
 public:
  ScriptInfo(std::int32_t version, std::string_view className, std::string_view helpText,
             std::string_view category, ObjectFromClass toObject, ClassFromObject fromObject)
      : version_(version),
        className_(className),
        helpText_(helpText),
        category_(category),
        toObject_(toObject),
        fromObject_(fromObject) {}
  ScriptInfo(const ScriptInfo&) = delete;
  ScriptInfo& operator=(const ScriptInfo&) = delete;

  std::int32_t Version() const { return version_; }
  const std::string& ClassName() const { return className_; }
  const std::string& HelpText() const { return helpText_; }
  const std::string& Category() const { return category_; }

  // Null when the class gave no conversion, else the class's answer (null stays null).
  Object* ToObject(void* instance) const { return toObject_ ? toObject_(instance) : nullptr; }
  void* FromObject(Object* object) const { return fromObject_ ? fromObject_(object) : nullptr; }

 private:
  std::int32_t version_;
  std::string className_;
  std::string helpText_;
  std::string category_;
  ObjectFromClass toObject_;
  ClassFromObject fromObject_;
};

}  // namespace orvik::hostsdk
