// The per-user folder that holds the lock files of named objects: $ORVIK_RUNTIME_DIR when set,
// else $XDG_RUNTIME_DIR/orvik, else /tmp/orvik-<uid>.
#pragma once

#include <cstdint>

#include "file_descriptor.h"

namespace orvik::win {

// Opens the folder, creating it (mode 0700) when missing. It must be a real folder, not a
// symbolic link, and belong to the user: anything else could let another user hold or release
// our locks. An invalid descriptor and the last error (kErrorAccessDenied, ...) on failure.
FileDescriptor OpenRuntimeDirectory();

}  // namespace orvik::win
