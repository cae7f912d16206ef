// What the host does with the registered classes: brings them up and down, and finds the classes
// of the two kinds it drives (preview devices and preferences pages) by the base class their
// registration names.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "hostsdk/object.h"
#include "hostsdk/registry.h"

namespace orvik::host {

// Runs every class's initialisation when made and every class's cleanup when destroyed, as the
// host does at start and at exit.
class ClassSession {
 public:
  ClassSession();
  ~ClassSession();
  ClassSession(const ClassSession&) = delete;
  ClassSession& operator=(const ClassSession&) = delete;
};

// The text of the base class a registration names (tag 0x60000011); empty when it names none.
std::string BaseClassName(const hostsdk::Registry& record);

// Registered classes whose base class is `baseClass`, in registration order.
std::vector<hostsdk::Registry*> ClassesDerivedFrom(const hostsdk::FuID& baseClass);

// A new instance of `record`'s class; null when the factory fails or throws.
std::unique_ptr<hostsdk::Object> CreateInstance(hostsdk::Registry& record);

}  // namespace orvik::host
