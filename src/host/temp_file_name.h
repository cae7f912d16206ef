// The name of a preview's temporary file in the host's "Previews:" folder: "DF", the process
// identifier in upper-case hexadecimal, "_", the owning object's address as 16 upper-case
// hexadecimal digits and ".tga". The host writes the file under this name; the device removes it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// `folder` is the mapped folder; a "/" goes between it and the name unless it is empty or already
// ends in a separator ("/" or "\").
std::string MakeTempFileName(std::string_view folder, std::uint64_t processId, const void* owner);
