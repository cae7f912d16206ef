/*
 * Finds a module's base address with dladdr, which reports the load base of the loaded object
 * containing an address.
 */
#include "hostsdk/module_handle.h"

#include <dlfcn.h>

namespace orvik::hostsdk {

ModuleHandle ModuleOf(const void* address) {
  Dl_info info{};
  if (address == nullptr || dladdr(address, &info) == 0) return nullptr;
  return info.dli_fbase;
}

}  // namespace orvik::hostsdk
