// A value of the host's script layer: its value type and, for the stand-in, no data. Classes
// receive one at construction; the preview device passes a constant one of type 512.
#pragma once

#include <cstdint>

namespace orvik::hostsdk {

class ScriptVal {
 public:
  ScriptVal() = default;
  explicit ScriptVal(std::int32_t valueType) : valueType_(valueType) {}

  std::int32_t ValueType() const { return valueType_; }
  bool HasData() const { return false; }

 private:
  std::int32_t valueType_ = 0;
};

}  // namespace orvik::hostsdk
