// The per-user folder that holds the lock files of named objects: $ORVIK_RUNTIME_DIR when set,
// else $XDG_RUNTIME_DIR/orvik, else /tmp/orvik-<uid>.
#pragma once

#include <cstdint>
#include <string>

#include "file_descriptor.h"

namespace orvik::win {

// Opens the folder, creating it (mode 0700) when missing. It must be a real folder, not a
// symbolic link, and belong to the user: anything else could let another user hold or release
// our locks. An invalid descriptor and the last error (kErrorAccessDenied, ...) on failure.
FileDescriptor OpenRuntimeDirectory();

// Empty when the folder can be used as OpenRuntimeDirectory uses it (it is made when missing);
// otherwise a sentence naming the folder and what is wrong with it, for a program that must not
// start a job whose cross-process locks would silently not work.
std::string RuntimeDirectoryProblem();

}  // namespace orvik::win
