// Files that are read whole (images, stored registry values, LUT files, raw frames) must be regular
// files: a FIFO, a terminal or a device such as /dev/zero would make a reader wait forever or read
// without end. The open itself never waits (a FIFO without a writer would block it).
#pragma once

#include <string>

#include "file_descriptor.h"

namespace orvik::win {

struct OpenedFile {
  FileDescriptor file;  // valid only for a regular file, ready for blocking reads
  int error = 0;        // errno of a failed open or stat; 0 otherwise
  bool notRegular = false;
  std::string kind;  // what it is when not regular: "a folder", "a FIFO", "a device", ...
};

// Opens `path` (relative to the open folder `folder`, or to the working folder with AT_FDCWD) for
// reading. `extraFlags` are added to the open (O_NOFOLLOW, for instance).
OpenedFile OpenRegularFile(int folder, const std::string& path, int extraFlags = 0);

// Empty when `path` is a regular file that can be opened for reading; otherwise why not, to follow
// the file's name in a sentence ("is a FIFO, not a regular file", "cannot be opened (Permission
// denied)").
std::string RegularFileProblem(const std::string& path);

}  // namespace orvik::win
