// Finding, creating and checking the runtime folder of named objects.
#include "runtime_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "win_types.h"

namespace orvik::win {

namespace {

std::string EnvironmentText(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

std::filesystem::path RuntimeDirectoryPath() {
  if (std::string overridden = EnvironmentText("ORVIK_RUNTIME_DIR"); !overridden.empty()) {
    return overridden;
  }
  if (std::string runtime = EnvironmentText("XDG_RUNTIME_DIR");
      !runtime.empty() && runtime[0] == '/') {
    return std::filesystem::path(runtime) / "orvik";
  }
  return "/tmp/orvik-" + std::to_string(::geteuid());
}

}  // namespace

FileDescriptor OpenRuntimeDirectory() {
  const std::filesystem::path path = RuntimeDirectoryPath();
  // Missing folders above it (an override may name a new tree) are made private as well.
  std::filesystem::path prefix;
  for (const auto& part : path) {
    prefix /= part;
    ::mkdir(prefix.c_str(), 0700);
  }
  // O_NOFOLLOW refuses a symbolic link in the last place; fstat then checks what was opened, so
  // nothing can be swapped in between the check and the use.
  FileDescriptor folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.Valid()) {
    SetLastError(errno == ENOENT ? kErrorFileNotFound : kErrorAccessDenied);
    return {};
  }
  struct stat status {};
  if (::fstat(folder.Get(), &status) != 0 || !S_ISDIR(status.st_mode) ||
      status.st_uid != ::geteuid()) {
    SetLastError(kErrorAccessDenied);
    return {};
  }
  return folder;
}

}  // namespace orvik::win
