// A host document (a composition). It maps the host's path aliases to folders: "Previews:" is the
// per-user folder where previews keep their temporary files, $XDG_CACHE_HOME/orvik/previews (or
// ~/.cache/orvik/previews when XDG_CACHE_HOME is unset or not absolute); mapping it makes sure the
// folder above it exists, the aliased folder itself is left to its user. Any other path comes back
// unchanged.
#pragma once

#include <string>
#include <string_view>

namespace orvik::hostsdk {

inline constexpr std::string_view kPreviewsAlias = "Previews:";

class FusionDoc {
 public:
  // The path with its alias replaced. What follows "Previews:" (parts separated by "/" or "\")
  // is placed below the folder and joined with "/". Empty when the path would leave the folder
  // (a ".." part), holds a NUL, or no home folder is known.
  std::string GetMappedPath(std::string_view path) const;

  // The folder "Previews:" maps to; empty when no home folder is known.
  static std::string PreviewsFolder();
};

}  // namespace orvik::hostsdk
