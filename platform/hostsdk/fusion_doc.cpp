#include "hostsdk/fusion_doc.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace orvik::hostsdk {

namespace {

bool StartsWithAlias(std::string_view path, std::string_view alias) {
  if (path.size() < alias.size()) return false;
  return std::equal(alias.begin(), alias.end(), path.begin(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  });
}

std::string AbsoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return {};
  return value;
}

}  // namespace

std::string FusionDoc::PreviewsFolder() {
  std::string cache = AbsoluteEnv("XDG_CACHE_HOME");
  if (cache.empty()) {
    const std::string home = AbsoluteEnv("HOME");
    if (home.empty()) return {};
    cache = home + "/.cache";
  }
  while (cache.size() > 1 && cache.back() == '/') cache.pop_back();
  return cache + "/orvik/previews";
}

std::string FusionDoc::GetMappedPath(std::string_view path) const {
  if (!StartsWithAlias(path, kPreviewsAlias)) return std::string(path);
  if (path.find('\0') != std::string_view::npos) return {};

  std::string mapped = PreviewsFolder();
  if (mapped.empty()) return {};
  // The host keeps the folders above its aliases itself, so that a preview creating the aliased
  // folder (one level, as CreateDirectory does) succeeds on a fresh account. Failure shows later,
  // when the folder is used.
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(mapped).parent_path(), ignored);
  std::string_view rest = path.substr(kPreviewsAlias.size());
  while (!rest.empty()) {
    const std::size_t end = rest.find_first_of("/\\");
    const std::string_view part = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") return {};
    mapped += '/';
    mapped += part;
  }
  return mapped;
}

}  // namespace orvik::hostsdk
