// A clip the host can play in a preview: for the stand-in, its file name.
#pragma once

#include <string>
#include <string_view>

namespace orvik::hostsdk {

class Clip {
 public:
  explicit Clip(std::string_view name) : name_(name) {}
  const char* GetName() const { return name_.c_str(); }

 private:
  std::string name_;
};

}  // namespace orvik::hostsdk
