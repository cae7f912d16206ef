/*
 * Chooses the plug-in folder and loads its shared libraries. ChoosePluginFolder falls back from
 * the command-line value to ORVIK_PLUGIN_DIR, then to a build-time default. Load opens each ".so"
 * in sorted path order and keeps a handle only when the class registry grew during that dlopen.
 * The destructor closes the kept handles in reverse order. The registry's class count is the only
 * test of whether a library is a plug-in.
 */
#include "plugin_folder.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <ranges>
#include <system_error>

#include "hostsdk/class_registry.h"

#ifndef ORVIK_DEFAULT_PLUGIN_DIR
// A relative ".", so without a build setting the folder is the process's current directory.
#define ORVIK_DEFAULT_PLUGIN_DIR "."
#endif

namespace orvik::host {

std::filesystem::path ChoosePluginFolder(const std::string& fromCommandLine) {
  // An empty value counts as not given, here and for the environment variable.
  if (!fromCommandLine.empty()) return fromCommandLine;
  if (const char* fromEnvironment = std::getenv("ORVIK_PLUGIN_DIR");
      fromEnvironment != nullptr && *fromEnvironment != '\0') {
    return fromEnvironment;
  }
  return ORVIK_DEFAULT_PLUGIN_DIR;
}

PluginFolder::~PluginFolder() {
  for (void* handle : handles_ | std::views::reverse) dlclose(handle);
}

std::size_t PluginFolder::Load(const std::filesystem::path& folder, std::ostream& messages) {
  std::error_code error;
  std::vector<std::filesystem::path> libraries;
  // A folder that cannot be opened yields no entries and sets `error`, so nothing is loaded.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.path().extension() == ".so") libraries.push_back(entry.path());
  }
  if (error) {
    messages << "orvik-host: cannot read the plug-in folder " << folder << ": " << error.message()
             << " (give another with --plugins DIR or ORVIK_PLUGIN_DIR)\n";
    return 0;
  }
  // Sorting makes the load order, and so the order of registration, independent of the directory
  // listing.
  std::ranges::sort(libraries);

  std::size_t loaded = 0;
  for (const auto& library : libraries) {
    const std::size_t classesBefore = hostsdk::ClassRegistry::Instance().Classes().size();
    // RTLD_NOW resolves every symbol now, so a library with a missing dependency fails here and is
    // skipped, rather than failing later.
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* reason = dlerror();
      messages << "orvik-host: skipped " << library.filename()
               << ": it does not load as a plug-in (" << (reason ? reason : "unknown reason")
               << ")\n";
      continue;
    }
    // A library already loaded (a dependency of an earlier plug-in, say) registers nothing anew:
    // it is not a plug-in of its own either.
    if (hostsdk::ClassRegistry::Instance().Classes().size() == classesBefore) {
      messages << "orvik-host: skipped " << library.filename()
               << ": it registers no host classes, so it is not a plug-in\n";
      dlclose(handle);
      continue;
    }
    // Kept so the destructor can close it.
    handles_.push_back(handle);
    ++loaded;
  }
  return loaded;
}

}  // namespace orvik::host
