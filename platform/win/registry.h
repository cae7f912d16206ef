// The current user's registry: keys, and the 32-bit, binary and text values kept under them,
// reached with calls shaped like RegCreateKeyEx / RegOpenKeyEx / RegQueryValueEx / RegSetValueEx /
// RegDeleteValue / RegCloseKey on HKEY_CURRENT_USER. Answers are Windows error codes
// (kErrorSuccess, kErrorFileNotFound, kErrorMoreData, ...).
//
// The store is a folder per user: $ORVIK_REGISTRY_DIR when set, else
// $XDG_CONFIG_HOME/orvik/registry, else ~/.config/orvik/registry. That folder is
// HKEY_CURRENT_USER; each key is a folder below it and each value one file in its key's folder
// (see registry_value_file.h), named "=" followed by the encoded value name.
//
// Names: a key path is components separated by "\" (one trailing "\" is allowed and ignored); a
// component that could leave the store or name something odd ("", ".", "..", "/", NUL, control
// characters) is refused with kErrorInvalidName, and nothing is created. As on Windows, key and
// value names do not depend on the case of ASCII letters: the store keeps them lower-cased (see
// object_names.h). The original spelling of a name is not kept; nothing here lists keys.
//
// Every value is written atomically: a reader in any process sees the old value or the new one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "file_descriptor.h"
#include "file_stamp.h"
#include "object_names.h"
#include "win_types.h"

namespace orvik::win {

// Error codes of this layer that the common list does not carry (values as on Windows).

// Value types.
inline constexpr std::uint32_t kRegNone = 0;
inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegBinary = 3;
inline constexpr std::uint32_t kRegDword = 4;

// Access rights of a key handle.
inline constexpr std::uint32_t kKeyQueryValue = 0x0001;
inline constexpr std::uint32_t kKeySetValue = 0x0002;
inline constexpr std::uint32_t kKeyCreateSubKey = 0x0004;
inline constexpr std::uint32_t kKeyRead = 0x20019;
inline constexpr std::uint32_t kKeyWrite = 0x20006;
inline constexpr std::uint32_t kKeyAllAccess = 0xF003F;

// What RegCreateKeyEx found.
enum class KeyDisposition : std::uint32_t { CreatedNewKey = 1, OpenedExistingKey = 2 };

enum class PredefinedKey { CurrentUser };
inline constexpr PredefinedKey kHkeyCurrentUser = PredefinedKey::CurrentUser;

// An open key (HKEY). Closes itself; a default-constructed key is the null handle.
class RegistryKey {
 public:
  RegistryKey() = default;
  RegistryKey(RegistryKey&&) noexcept = default;
  RegistryKey& operator=(RegistryKey&&) noexcept = default;

  bool Valid() const { return folder_.Valid(); }
  explicit operator bool() const { return Valid(); }
  std::uint32_t Access() const { return access_; }

 private:
  friend struct RegistryKeyAccess;
  FileDescriptor folder_;
  std::uint32_t access_ = 0;
};

// RegCreateKeyEx (non-volatile, no class, default security): opens the key, creating it and any
// missing key above it. `key` is left closed on failure.
std::uint32_t RegCreateKeyEx(PredefinedKey root, std::string_view subKey, std::uint32_t access,
                             RegistryKey& key, KeyDisposition* disposition = nullptr);
std::uint32_t RegCreateKeyEx(const RegistryKey& parent, std::string_view subKey,
                             std::uint32_t access, RegistryKey& key,
                             KeyDisposition* disposition = nullptr);

// RegOpenKeyEx: kErrorFileNotFound when the key does not exist.
std::uint32_t RegOpenKeyEx(PredefinedKey root, std::string_view subKey, std::uint32_t access,
                           RegistryKey& key);
std::uint32_t RegOpenKeyEx(const RegistryKey& parent, std::string_view subKey, std::uint32_t access,
                           RegistryKey& key);

// Whether `subKey` of `root` still leads to the folder `key` holds (it was opened by that name).
// A caller that keeps a key open across many reads asks this to notice the key, or a folder above
// it, moved away or replaced by any process, which reads through the open key would not show.
// One look-up of the key's path and one of the open folder, not the walk of an open; the folders
// above the key are looked up as a path. False when the path leads nowhere, the name is refused or
// the key is not open.
bool RegKeyStillAt(PredefinedKey root, std::string_view subKey, const RegistryKey& key);

// Where the store keeps the key `subKey` (the store's folder, then one folder per component, as
// the names are encoded); empty when the name is refused. For messages that tell a user which
// folder to look at.
std::filesystem::path RegKeyFolderPath(std::string_view subKey);

// Why the key `subKey` cannot be opened or made, as a sentence naming the folder in the way ("...
// is a regular file, not a key folder", "... is a symbolic link", "... cannot be written to");
// empty when nothing along its path is in the way.
std::string RegKeyFolderProblem(std::string_view subKey);

// RegCloseKey: kErrorInvalidHandle for a key that is not open.
std::uint32_t RegCloseKey(RegistryKey& key);

// RegQueryValueEx. `type` and `dataSize` may be null. With `data.data()` null the call is a size
// query: it answers kErrorSuccess and the value's size. Otherwise a buffer smaller than the value
// answers kErrorMoreData with the size needed (nothing copied); else the value is copied and its
// size stored. A missing or damaged value answers kErrorFileNotFound.
std::uint32_t RegQueryValueEx(const RegistryKey& key, std::string_view valueName,
                              std::uint32_t* type, std::span<std::uint8_t> data,
                              std::uint32_t* dataSize);

// RegSetValueEx: writes the value atomically. A kRegDword value must be 4 bytes.
std::uint32_t RegSetValueEx(const RegistryKey& key, std::string_view valueName, std::uint32_t type,
                            std::span<const std::uint8_t> data);

// RegDeleteValue: kErrorFileNotFound when there is no such value.
std::uint32_t RegDeleteValue(const RegistryKey& key, std::string_view valueName);

// Reads of a value of one expected shape. A value of another type or size reads as missing
// (kErrorFileNotFound), exactly like an absent or damaged one.
std::uint32_t RegQueryDwordValue(const RegistryKey& key, std::string_view valueName,
                                 std::uint32_t& value);
std::uint32_t RegQueryBinaryValue(const RegistryKey& key, std::string_view valueName,
                                  std::span<std::uint8_t> exactSize);
// A kRegSz value holds its text and a terminating NUL; the text ends at the first NUL.
std::uint32_t RegQueryStringValue(const RegistryKey& key, std::string_view valueName,
                                  std::string& text);

std::uint32_t RegSetDwordValue(const RegistryKey& key, std::string_view valueName,
                               std::uint32_t value);

// What tells one stored state of a value from another without reading it. Every write replaces
// the value's file, so a value written since (by any process) has another file identity, size or
// change time; two writes within one tick of the file-system clock may only differ in identity,
// so a caller trusts an unchanged stamp only when its change time lies well in the past.
using RegistryValueStamp = FileStamp;
// kErrorSuccess with `present` false when there is no such value (nothing is read).
std::uint32_t RegQueryValueStamp(const RegistryKey& key, std::string_view valueName,
                                 RegistryValueStamp& stamp);
std::uint32_t RegSetStringValue(const RegistryKey& key, std::string_view valueName,
                                std::string_view text);

}  // namespace orvik::win
