/*
 * Holds the single FusionApp as a function-local static built on the first GetApp call.
 */
#include "hostsdk/fusion_app.h"

namespace orvik::hostsdk {

FusionApp* GetApp() {
  static FusionApp app;
  return &app;
}

}  // namespace orvik::hostsdk
