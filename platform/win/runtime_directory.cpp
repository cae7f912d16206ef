// Finding, creating and checking the runtime folder of named objects.
#include "runtime_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

std::string ModeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%03o", static_cast<unsigned>(mode & 0777));
  return text;
}

// Opens the folder (made when missing) and says why it cannot be used; the descriptor is valid
// only when `problem` stays empty.
FileDescriptor OpenCheckedRuntimeDirectory(const std::filesystem::path& path,
                                           std::string& problem) {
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
    const int error = errno;
    SetLastError(error == ENOENT ? kErrorFileNotFound : kErrorAccessDenied);
    struct stat link {};
    if (error == ELOOP ||
        (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode) && error != ENOENT)) {
      problem = "is a symbolic link; it must be a folder of its own";
    } else if (error == ENOTDIR) {
      problem = "cannot be made: something on its path is not a folder";
    } else {
      problem = std::string("cannot be made or opened (") + std::strerror(error) + ")";
    }
    return {};
  }
  struct stat status {};
  if (::fstat(folder.Get(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    SetLastError(kErrorAccessDenied);
    problem = "cannot be looked at";
    return {};
  }
  if (status.st_uid != ::geteuid()) {
    SetLastError(kErrorAccessDenied);
    problem = "belongs to user " + std::to_string(status.st_uid) + ", not to this user (" +
              std::to_string(::geteuid()) + "): another user could hold or release its locks";
    return {};
  }
  return folder;
}

}  // namespace

FileDescriptor OpenRuntimeDirectory() {
  std::string problem;
  return OpenCheckedRuntimeDirectory(RuntimeDirectoryPath(), problem);
}

std::string RuntimeDirectoryProblem() {
  const std::filesystem::path path = RuntimeDirectoryPath();
  std::string problem;
  struct stat status {};
  const FileDescriptor folder = OpenCheckedRuntimeDirectory(path, problem);
  // Lock files are made in it; as root the access check alone would always pass.
  if (folder.Valid() && ::fstat(folder.Get(), &status) == 0 &&
      (::faccessat(folder.Get(), ".", W_OK | X_OK, AT_EACCESS) != 0 ||
       (status.st_mode & S_IWUSR) == 0)) {
    problem = "cannot be written to by this user (mode " + ModeText(status.st_mode) + ")";
  }
  if (problem.empty()) return {};
  return "the runtime folder " + path.string() + " " + problem;
}

}  // namespace orvik::win
