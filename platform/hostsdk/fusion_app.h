// The host application object. There is one per process; GetApp answers it.
#pragma once

#include <string_view>

namespace orvik::hostsdk {

class FusionApp {
 public:
  std::string_view Name() const { return "Orvik stand-in host"; }
};

// The process's application object; never null.
FusionApp* GetApp();

}  // namespace orvik::hostsdk
