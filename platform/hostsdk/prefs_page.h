// The host's preferences page: a window-library property page that is also a host Object (its
// second base), made by the class registry from a registration record. Its construction tags give
// the dialog template number (kPrefsPageTemplate).
#pragma once

#include "hostsdk/fu_id.h"
#include "hostsdk/object.h"
#include "hostsdk/property_page.h"

namespace orvik::hostsdk {

class PrefsPage : public PropertyPage, public Object {
 public:
  // The base class's identifier, which a derived class's registration names (kRegBaseClassId).
  static const FuID ClassID;

  PrefsPage(Registry* record, const ScriptVal& value, const TagList& tags);
  ~PrefsPage() override;
};

}  // namespace orvik::hostsdk
