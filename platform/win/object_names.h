// Names of registry keys and named semaphores, and the file-system names they are kept under.
//
// A name given by a caller never reaches the file system as it is: each checked name component is
// mapped to a file name that is always safe in one folder (never "." or "..", no "/", no NUL) and
// the mapping is injective, so two different names can never share a folder or a lock file.
// Bytes outside [A-Za-z0-9 _.-] are written as "%XX" (upper-case hex), "%" included.
#pragma once

#include <cstdint>

#include <optional>
#include <string>
#include <string_view>
#include "win_types.h"

namespace orvik::win {

// ERROR_INVALID_NAME: the stand-in's answer to a key, value or semaphore name it refuses.

// Names are at most this many bytes once encoded, so that a prefix or suffix of a few bytes still
// fits the file system's 255-byte limit for one file name.
inline constexpr std::size_t kMaxEncodedNameBytes = 240;

enum class NameCase {
  Sensitive,    // kernel-object names: "TarsaCard0" and "tarsacard0" are two semaphores
  Insensitive,  // registry names: ASCII letters fold to lower case before encoding
};

// One component of a key path, or a semaphore name: not empty, not "." or "..", no "/" or "\",
// no NUL or other control character (below 0x20, and 0x7F).
bool IsValidNameComponent(std::string_view component);

// The file name for a valid component; nullopt when the component is refused or too long.
std::optional<std::string> EncodeNameComponent(std::string_view component, NameCase nameCase);

// The file name part for a registry value name. Value names may be empty (the key's default value)
// and may hold any byte but NUL; nullopt when refused or too long.
std::optional<std::string> EncodeValueName(std::string_view valueName);

}  // namespace orvik::win
