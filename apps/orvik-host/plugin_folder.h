// The host's plug-ins: every shared library (".so") of one folder, loaded at start in name order.
// A plug-in announces itself only by the classes its static initialisers register; a library that
// registers none is not a plug-in of this host and is unloaded again. A library that does not load
// at all (not a shared library, built for another machine, missing a dependency) is reported and
// skipped: one bad file never stops the host.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace orvik::host {

// The folder to load from: `--plugins` when given, else ORVIK_PLUGIN_DIR, else the build's own.
std::filesystem::path ChoosePluginFolder(const std::string& fromCommandLine);

class PluginFolder {
 public:
  PluginFolder() = default;
  // Unloads the plug-ins in reverse order of loading; their class records go with them.
  ~PluginFolder();
  PluginFolder(const PluginFolder&) = delete;
  PluginFolder& operator=(const PluginFolder&) = delete;

  // Loads every ".so" of `folder`; what is skipped, and why, goes to `messages`. Answers how many
  // plug-ins stayed loaded: 0 also when the folder cannot be read (said in `messages`).
  std::size_t Load(const std::filesystem::path& folder, std::ostream& messages);

 private:
  std::vector<void*> handles_;
};

}  // namespace orvik::host
