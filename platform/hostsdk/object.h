// The host's Object base: every class the host instantiates through the class registry derives from
// it. It knows the registration record it was made from and answers attributes: its own virtual
// CopyAttr, and GetAttr on top of it with a default for what is not answered.
#pragma once

#include <cstdint>

#include "hostsdk/script_val.h"
#include "hostsdk/tag_list.h"

namespace orvik::hostsdk {

class Registry;

class Object {
 public:
  Object(Registry* record, const ScriptVal& value, const TagList& tags);
  virtual ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  // Takes what it knows from `tags`; true when it took anything. The Object base takes nothing.
  virtual bool SetAttrsTagList(const TagList& tags);
  // Stores attribute `tag` at `out`: integer attributes as 32 bits, text and pointer attributes as
  // a pointer (8 bytes). False, with nothing stored, for an attribute it does not have. The Object
  // base answers the tags it was constructed with.
  virtual bool CopyAttr(Tag tag, void* out);

  std::int32_t GetAttr(Tag tag, std::int32_t defaultValue);
  void* GetAttrPtr(Tag tag, void* defaultValue);

  Registry* GetRegistry() const { return record_; }
  const ScriptVal& GetScriptVal() const { return value_; }

 private:
  Registry* record_;
  ScriptVal value_;
  TagList attributes_;
};

}  // namespace orvik::hostsdk
