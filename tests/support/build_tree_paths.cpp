/*
 * Finds the build tree by walking up from the running executable, read through /proc/self/exe, to
 * the first folder that holds CMakeCache.txt, then takes the source tree from that cache's
 * CMAKE_HOME_DIRECTORY entry. Both trees are found once, on first use. Each requested path is
 * stored in a map under a lock, so the pointers handed back stay valid.
 */
#include "build_tree_paths.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace orvik::test {

namespace {

namespace fs = std::filesystem;

struct Trees {
  fs::path build;
  fs::path source;
};

Trees FindTrees() {
  Trees trees;
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  // If the link cannot be read, both trees stay empty, and every path resolves to inTree as given.
  if (error) return trees;
  for (fs::path folder = self.parent_path(); !folder.empty(); folder = folder.parent_path()) {
    if (fs::exists(folder / "CMakeCache.txt", error)) {
      trees.build = folder;
      break;
    }
    // The parent of a root is the root itself, so without this check the loop would never end.
    if (folder == folder.root_path()) break;
  }
  if (trees.build.empty()) return trees;
  constexpr std::string_view kSourceEntry = "CMAKE_HOME_DIRECTORY:INTERNAL=";
  std::ifstream cache(trees.build / "CMakeCache.txt");
  for (std::string line; std::getline(cache, line);) {
    if (line.starts_with(kSourceEntry)) {
      trees.source = line.substr(kSourceEntry.size());
      break;
    }
  }
  return trees;
}

// The paths handed out stay valid for the life of the process: tests keep the pointers.
const char* Resolved(const fs::path& root, const char* inTree) {
  static std::mutex mutex;
  static std::map<std::string, std::string> resolved;
  const std::lock_guard<std::mutex> lock(mutex);
  const std::string path = (root / inTree).string();
  // try_emplace keeps the first entry for each path, and std::map nodes never move, so each
  // c_str() pointer stays valid for the life of the process.
  return resolved.try_emplace(path, path).first->second.c_str();
}

const Trees& TheTrees() {
  // The function-local static runs FindTrees once and only once, even across threads.
  static const Trees trees = FindTrees();
  return trees;
}

}  // namespace

const char* BuiltFile(const char* inBuildTree) { return Resolved(TheTrees().build, inBuildTree); }

const char* SourceFile(const char* inSourceTree) {
  return Resolved(TheTrees().source, inSourceTree);
}

}  // namespace orvik::test
