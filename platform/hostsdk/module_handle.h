// The module handle of a loaded library (the executable or a shared object): the base address at
// which it is loaded. The host keeps each class's module so that a page finds its dialog templates
// in the library that registered it.
#pragma once

namespace orvik::hostsdk {

using ModuleHandle = const void*;

// The module that holds `address` (code or static data); null when no loaded module holds it.
ModuleHandle ModuleOf(const void* address);

}  // namespace orvik::hostsdk
