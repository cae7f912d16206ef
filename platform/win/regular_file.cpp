#include "regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace orvik::win {

namespace {

std::string KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a file";
}

}  // namespace

OpenedFile OpenRegularFile(int folder, const std::string& path, int extraFlags) {
  OpenedFile opened;
  // Non-blocking so that a FIFO without a writer (or a device) cannot hold the open.
  FileDescriptor file(
      ::openat(folder, path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | extraFlags));
  if (!file.Valid()) {
    opened.error = errno;
    return opened;
  }
  struct stat status {};
  if (::fstat(file.Get(), &status) != 0) {
    opened.error = errno;
    return opened;
  }
  if (!S_ISREG(status.st_mode)) {
    opened.notRegular = true;
    opened.kind = KindOf(status.st_mode);
    return opened;
  }
  // Reads of a regular file never wait long; clearing the flag keeps every reader's loop simple.
  const int flags = ::fcntl(file.Get(), F_GETFL);
  if (flags < 0 || ::fcntl(file.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    opened.error = errno;
    return opened;
  }
  opened.file = std::move(file);
  return opened;
}

std::string RegularFileProblem(const std::string& path) {
  const OpenedFile opened = OpenRegularFile(AT_FDCWD, path);
  if (opened.notRegular) return "is " + opened.kind + ", not a regular file";
  if (opened.error != 0)
    return std::string("cannot be opened (") + std::strerror(opened.error) + ")";
  return {};
}

}  // namespace orvik::win
