// The part of `orvik-card settings --json` that describes one catalogue: from its key to the next
// key at the same depth, so a test can look for a catalogue's current choice without the others.
#pragma once

#include <string>

inline std::string CatalogueJson(const std::string& json, const std::string& key) {
  const std::size_t start = json.find("\"" + key + "\": {");
  if (start == std::string::npos) return {};
  const std::size_t end = json.find("\n  \"", start + 1);
  return json.substr(start, end == std::string::npos ? std::string::npos : end - start);
}
