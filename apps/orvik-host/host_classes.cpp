#include "host_classes.h"

#include "hostsdk/class_registry.h"
#include "hostsdk/fu_id.h"
#include "hostsdk/host_tags.h"
#include "hostsdk/script_val.h"

namespace orvik::host {

// A plug-in's callbacks must not throw into the host; should one do so anyway the host carries on
// as if the call had failed.
ClassSession::ClassSession() {
  try {
    hostsdk::ClassRegistry::Instance().InitializeClasses();
  } catch (...) {}
}

ClassSession::~ClassSession() {
  try {
    hostsdk::ClassRegistry::Instance().CleanupClasses();
  } catch (...) {}
}

std::string BaseClassName(const hostsdk::Registry& record) {
  const auto* base =
      static_cast<const hostsdk::FuID*>(record.Tags().GetPtr(hostsdk::kRegBaseClassId, nullptr));
  return base ? base->Text() : std::string();
}

std::vector<hostsdk::Registry*> ClassesDerivedFrom(const hostsdk::FuID& baseClass) {
  std::vector<hostsdk::Registry*> found;
  for (hostsdk::Registry* record : hostsdk::ClassRegistry::Instance().Classes()) {
    if (baseClass == BaseClassName(*record)) found.push_back(record);
  }
  return found;
}

std::unique_ptr<hostsdk::Object> CreateInstance(hostsdk::Registry& record) {
  try {
    return record.CreateInstance(hostsdk::ScriptVal(), hostsdk::TagList());
  } catch (...) {
    return nullptr;
  }
}

}  // namespace orvik::host
