// The per-user registry store: key folders reached by walking open folder descriptors (never by
// joining caller text into a path), and value files replaced atomically.
#include "registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <vector>

#include "registry_value_file.h"

namespace orvik::win {

// Reaches the folder of a key for the functions of this file.
struct RegistryKeyAccess {
  // The key's folder descriptor; -1 for a key that is not open.
  static int Folder(const RegistryKey& key) { return key.folder_.Get(); }
  // Move-assigning the descriptor closes any folder the key held before.
  static void Assign(RegistryKey& key, FileDescriptor folder, std::uint32_t access) {
    key.folder_ = std::move(folder);
    key.access_ = access;
  }
};

namespace {

constexpr mode_t kPrivateFolderMode = 0700;

std::string EnvironmentText(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// Tries HOME first, then the password entry of the effective user, then "/". The password lookup
// also falls back to "/" when it fails, including when the entry does not fit the buffer.
std::filesystem::path HomeFolder() {
  if (std::string home = EnvironmentText("HOME"); !home.empty()) return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr) {
    return found->pw_dir;
  }
  return "/";
}

// The store is found in this order: ORVIK_REGISTRY_DIR, then an absolute XDG_CONFIG_HOME followed
// by orvik/registry, then the home folder's .config/orvik/registry. The environment is read again
// on every call.
std::filesystem::path StoreFolderPath() {
  if (std::string overridden = EnvironmentText("ORVIK_REGISTRY_DIR"); !overridden.empty()) {
    return overridden;
  }
  // A relative XDG_CONFIG_HOME is to be ignored.
  if (std::string config = EnvironmentText("XDG_CONFIG_HOME");
      !config.empty() && config[0] == '/') {
    return std::filesystem::path(config) / "orvik" / "registry";
  }
  return HomeFolder() / ".config" / "orvik" / "registry";
}

// mkdir -p, with folders only the user may enter.
void CreateFoldersAlong(const std::filesystem::path& folder) {
  // For "/a/b" the parts are "/", "a" and "b", so the prefix becomes "/", then "/a", then "/a/b".
  // Failures of mkdir are ignored: folders that already exist keep their mode, and anything truly
  // missing shows up when OpenStoreFolder opens the path.
  std::filesystem::path prefix;
  for (const auto& part : folder) {
    prefix /= part;
    ::mkdir(prefix.c_str(), kPrivateFolderMode);
  }
}

// HKEY_CURRENT_USER itself. The store's own location may be a symbolic link (a user's config
// folder often is); below it nothing is followed.
std::uint32_t OpenStoreFolder(bool create, FileDescriptor& folder) {
  const std::filesystem::path path = StoreFolderPath();
  if (create) CreateFoldersAlong(path);
  // There is no O_NOFOLLOW here, so the store path itself may pass through links.
  folder = FileDescriptor(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.Valid()) return kErrorSuccess;
  // Any failure other than a missing folder is answered as access denied.
  return errno == ENOENT ? kErrorFileNotFound : kErrorAccessDenied;
}

// The folder names of a key path, or nullopt when any component is refused.
std::optional<std::vector<std::string>> KeyFolderNames(std::string_view subKey) {
  // "Software\Orvik\" loses its trailing separator and gives ["software", "orvik"], folded to
  // lower case and encoded. A leading separator, an empty component as in "a\\b", and any refused
  // component all answer nullopt. An empty subKey gives no folders, which names the store folder
  // itself.
  std::vector<std::string> folders;
  if (!subKey.empty() && subKey.front() == '\\') return std::nullopt;
  if (!subKey.empty() && subKey.back() == '\\') subKey.remove_suffix(1);
  while (!subKey.empty()) {
    const std::size_t separator = subKey.find('\\');
    const std::string_view component = subKey.substr(0, separator);
    std::optional<std::string> folder = EncodeNameComponent(component, NameCase::Insensitive);
    if (!folder) return std::nullopt;
    folders.push_back(std::move(*folder));
    subKey =
        separator == std::string_view::npos ? std::string_view() : subKey.substr(separator + 1);
    // "a\" was trimmed above, so a separator here is always followed by another component.
    if (separator != std::string_view::npos && subKey.empty()) return std::nullopt;
  }
  return folders;
}

// ELOOP comes from O_NOFOLLOW meeting a link, and ENOTDIR from a file sitting where a folder
// should be; both count as access denied.
std::uint32_t ErrorOfFolderOpen(int error) {
  switch (error) {
    case ENOENT:
      return kErrorFileNotFound;
    case ELOOP:
    case ENOTDIR:
    case EACCES:
      return kErrorAccessDenied;
    default:
      return kErrorRegistryIoFailed;
  }
}

// Walks from `start` through `folders`, creating missing ones when asked.
std::uint32_t WalkToKey(int start, const std::vector<std::string>& folders, bool create,
                        FileDescriptor& key, KeyDisposition* disposition) {
  // Reopening "." gives the walk a descriptor of its own, so the caller's start folder is never
  // moved or closed. With no folders, the key is this fresh descriptor of the start folder.
  FileDescriptor current(::openat(start, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!current.Valid()) return ErrorOfFolderOpen(errno);
  bool createdLast = false;
  for (const std::string& folder : folders) {
    // Only the last component decides the disposition: CreatedNewKey means the key's own folder
    // was made, whatever happened to its parents.
    createdLast = false;
    if (create) {
      // An EEXIST is also what comes back when a file or a link is in the folder's place; that
      // case fails at the openat below instead.
      if (::mkdirat(current.Get(), folder.c_str(), kPrivateFolderMode) == 0) {
        createdLast = true;
      } else if (errno != EEXIST) {
        return ErrorOfFolderOpen(errno);
      }
    }
    FileDescriptor next(
        ::openat(current.Get(), folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.Valid()) return ErrorOfFolderOpen(errno);
    current = std::move(next);
  }
  // The disposition is written only on success. With no folders to walk it reports
  // OpenedExistingKey.
  if (disposition != nullptr) {
    *disposition = createdLast ? KeyDisposition::CreatedNewKey : KeyDisposition::OpenedExistingKey;
  }
  key = std::move(current);
  return kErrorSuccess;
}

std::uint32_t OpenOrCreate(int start, std::string_view subKey, std::uint32_t access, bool create,
                           RegistryKey& key, KeyDisposition* disposition) {
  const std::optional<std::vector<std::string>> folders = KeyFolderNames(subKey);
  if (!folders) return kErrorInvalidName;
  FileDescriptor folder;
  const std::uint32_t result = WalkToKey(start, *folders, create, folder, disposition);
  // The key is changed only on success; on failure it keeps whatever it held, which the callers
  // have already reset.
  if (result == kErrorSuccess) RegistryKeyAccess::Assign(key, std::move(folder), access);
  return result;
}

std::uint32_t FromRoot(std::string_view subKey, std::uint32_t access, bool create, RegistryKey& key,
                       KeyDisposition* disposition) {
  // Refuse a bad name before the store folder is made.
  if (!KeyFolderNames(subKey)) return kErrorInvalidName;
  FileDescriptor store;
  if (const std::uint32_t result = OpenStoreFolder(create, store); result != kErrorSuccess) {
    return result;
  }
  // The store descriptor closes when this returns, because the key holds its own descriptor of the
  // final folder.
  return OpenOrCreate(store.Get(), subKey, access, create, key, disposition);
}

// No exception leaves this layer: the only ones possible are allocation failures.
template <typename Operation>
std::uint32_t Guarded(Operation operation) {
  // Each public function runs its work inside this wrapper, so an allocation failure comes back as
  // kErrorNotEnoughMemory instead of an exception.
  try {
    return operation();
  } catch (const std::bad_alloc&) {
    return kErrorNotEnoughMemory;
  }
}

// Key folders never begin with "=", since EncodeValueName keeps no "=" as it is and writes it as
// "%3D". Value files therefore can never collide with key folders. The empty default value is
// stored as "=", and "." becomes "=.".
std::optional<std::string> ValueFileName(std::string_view valueName) {
  std::optional<std::string> encoded = EncodeValueName(valueName);
  if (!encoded) return std::nullopt;
  return "=" + *encoded;
}

// Every bit of neededAccess must be in the access the key was opened with.
std::uint32_t CheckKey(const RegistryKey& key, std::uint32_t neededAccess) {
  if (!key.Valid()) return kErrorInvalidHandle;
  if ((key.Access() & neededAccess) != neededAccess) return kErrorAccessDenied;
  return kErrorSuccess;
}

// The stored value, or the error a query answers.
std::uint32_t ReadStoredValue(const RegistryKey& key, std::string_view valueName,
                              StoredValue& value) {
  if (const std::uint32_t result = CheckKey(key, kKeyQueryValue); result != kErrorSuccess) {
    return result;
  }
  const std::optional<std::string> fileName = ValueFileName(valueName);
  if (!fileName) return kErrorInvalidName;
  ValueFileRead read = ReadValueFile(RegistryKeyAccess::Folder(key), *fileName);
  switch (read.status) {
    case ValueFileStatus::Found:
      value = std::move(read.value);
      return kErrorSuccess;
    case ValueFileStatus::Missing:
      return kErrorFileNotFound;
    // A value file that cannot be read or parsed is answered as an I/O failure, not as a missing
    // value.
    case ValueFileStatus::Failed:
      break;
  }
  return kErrorRegistryIoFailed;
}

// A value of the expected type and size, else kErrorFileNotFound.
std::uint32_t ReadValueOfShape(const RegistryKey& key, std::string_view valueName,
                               std::uint32_t type, std::span<std::uint8_t> exactSize) {
  StoredValue value;
  if (const std::uint32_t result = ReadStoredValue(key, valueName, value);
      result != kErrorSuccess) {
    return result;
  }
  // A wrong type or a wrong size is answered as not found, just like a missing value, and the
  // caller's buffer is left untouched.
  if (value.type != type || value.data.size() != exactSize.size()) return kErrorFileNotFound;
  std::copy(value.data.begin(), value.data.end(), exactSize.begin());
  return kErrorSuccess;
}

}  // namespace

// The predefined key is ignored, so every root is the store folder. Resetting first leaves the key
// invalid if anything fails, and closes any folder it held.
std::uint32_t RegCreateKeyEx(PredefinedKey, std::string_view subKey, std::uint32_t access,
                             RegistryKey& key, KeyDisposition* disposition) {
  return Guarded([&]() -> std::uint32_t {
    key = RegistryKey();
    return FromRoot(subKey, access, true, key, disposition);
  });
}

std::uint32_t RegCreateKeyEx(const RegistryKey& parent, std::string_view subKey,
                             std::uint32_t access, RegistryKey& key, KeyDisposition* disposition) {
  return Guarded([&]() -> std::uint32_t {
    // When key and parent are the same object, resetting it would close the parent's folder before
    // it is used. It is replaced only on success, and on failure the parent stays open.
    if (&key != &parent) key = RegistryKey();
    if (const std::uint32_t result = CheckKey(parent, kKeyCreateSubKey); result != kErrorSuccess) {
      return result;
    }
    // Opening into a separate key means a failure never touches the caller's key when it is also
    // the parent.
    RegistryKey opened;
    const std::uint32_t result =
        OpenOrCreate(RegistryKeyAccess::Folder(parent), subKey, access, true, opened, disposition);
    if (result == kErrorSuccess) key = std::move(opened);
    return result;
  });
}

std::uint32_t RegOpenKeyEx(PredefinedKey, std::string_view subKey, std::uint32_t access,
                           RegistryKey& key) {
  return Guarded([&]() -> std::uint32_t {
    key = RegistryKey();
    return FromRoot(subKey, access, false, key, nullptr);
  });
}

std::uint32_t RegOpenKeyEx(const RegistryKey& parent, std::string_view subKey, std::uint32_t access,
                           RegistryKey& key) {
  return Guarded([&]() -> std::uint32_t {
    if (&key != &parent) key = RegistryKey();
    // Opening below a parent needs no access bit of the parent; only creating below it does.
    if (!parent.Valid()) return static_cast<std::uint32_t>(kErrorInvalidHandle);
    RegistryKey opened;
    const std::uint32_t result =
        OpenOrCreate(RegistryKeyAccess::Folder(parent), subKey, access, false, opened, nullptr);
    if (result == kErrorSuccess) key = std::move(opened);
    return result;
  });
}

// Checks whether the folder the key holds is still the one the name reaches now, by comparing
// device and inode. The answer is false once the folder has been removed, renamed or replaced, and
// false for a refused name or when memory runs out.
bool RegKeyStillAt(PredefinedKey, std::string_view subKey, const RegistryKey& key) {
  try {
    if (!key.Valid()) return false;
    const std::optional<std::vector<std::string>> folders = KeyFolderNames(subKey);
    if (!folders) return false;
    std::filesystem::path path = StoreFolderPath();
    for (const std::string& folder : *folders) path /= folder;
    struct stat named {};
    struct stat held {};
    // The key's own folder is never a link: an open does not follow one there.
    return ::fstatat(AT_FDCWD, path.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           ::fstat(RegistryKeyAccess::Folder(key), &held) == 0 && named.st_dev == held.st_dev &&
           named.st_ino == held.st_ino;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

namespace {

// Key folders end in blanks often enough (board names do) to need quotes in a sentence.
std::string InQuotes(const std::filesystem::path& path) { return "\"" + path.string() + "\""; }

}  // namespace

// An empty path stands for a refused name or a failed allocation. Nothing is created or opened
// here.
std::filesystem::path RegKeyFolderPath(std::string_view subKey) {
  try {
    const std::optional<std::vector<std::string>> folders = KeyFolderNames(subKey);
    if (!folders) return {};
    std::filesystem::path path = StoreFolderPath();
    for (const std::string& folder : *folders) path /= folder;
    return path;
  } catch (const std::bad_alloc&) {
    return {};
  }
}

// An empty answer means nothing is wrong that can be seen, including a key folder that does not
// exist yet but could be made. Only the first 80 bytes of a refused name go into the message.
std::string RegKeyFolderProblem(std::string_view subKey) {
  try {
    const std::optional<std::vector<std::string>> folders = KeyFolderNames(subKey);
    if (!folders) return "the key name \"" + std::string(subKey.substr(0, 80)) + "\" is refused";
    std::filesystem::path path = StoreFolderPath();
    // The store's own location may be a link; below it nothing is followed.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
      // A missing store folder is no problem, because creating a key makes it.
      if (errno == ENOENT) return {};
      return "the store's folder " + InQuotes(path) + " cannot be reached (" +
             std::strerror(errno) + ")";
    }
    if (!S_ISDIR(status.st_mode))
      return "the store's folder " + InQuotes(path) + " is not a folder";
    for (const std::string& folder : *folders) {
      const std::filesystem::path parent = path;
      path /= folder;
      // lstat is used so that a link in a component's place is reported, not followed.
      if (::lstat(path.c_str(), &status) != 0) {
        if (errno != ENOENT) {
          return InQuotes(path) + " cannot be looked at (" + std::strerror(errno) + ")";
        }
        // At the first missing component, only its parent is checked for the right to make and
        // enter a folder. The deeper folders would all be made below that new one.
        if (::access(parent.c_str(), W_OK | X_OK) != 0) {
          return InQuotes(parent) + " does not let this user make the key folder " + InQuotes(path);
        }
        return {};
      }
      if (S_ISLNK(status.st_mode)) {
        return InQuotes(path) +
               " is a symbolic link; the store follows no link below its own folder (put a "
               "folder in its place, or remove it to start the key afresh)";
      }
      if (!S_ISDIR(status.st_mode)) {
        return InQuotes(path) + " is not a folder (" +
               (S_ISREG(status.st_mode) ? "a regular file" : "another kind of file") +
               " is in the key folder's place; remove it to start the key afresh)";
      }
    }
    // The owner's write bit is checked as well, so a folder without it is reported even where
    // access() grants writing, as it does for a privileged user.
    if (::access(path.c_str(), W_OK | X_OK) != 0 ||
        (::stat(path.c_str(), &status) == 0 && (status.st_mode & S_IWUSR) == 0)) {
      return "the key folder " + InQuotes(path) + " cannot be written to by this user";
    }
    return {};
  } catch (const std::bad_alloc&) {
    return "out of memory";
  }
}

// Assigning an empty key closes the descriptor; closing the same key a second time answers
// kErrorInvalidHandle.
std::uint32_t RegCloseKey(RegistryKey& key) {
  if (!key.Valid()) return kErrorInvalidHandle;
  key = RegistryKey();
  return kErrorSuccess;
}

std::uint32_t RegQueryValueEx(const RegistryKey& key, std::string_view valueName,
                              std::uint32_t* type, std::span<std::uint8_t> data,
                              std::uint32_t* dataSize) {
  return Guarded([&]() -> std::uint32_t {
    StoredValue value;
    if (const std::uint32_t result = ReadStoredValue(key, valueName, value);
        result != kErrorSuccess) {
      return result;
    }
    if (type != nullptr) *type = value.type;
    // The size is reported before the buffer is checked, so a caller can ask again with a buffer
    // that is big enough.
    if (dataSize != nullptr) *dataSize = static_cast<std::uint32_t>(value.data.size());
    // A buffer with no data pointer makes this a query of type and size only.
    if (data.data() == nullptr) return static_cast<std::uint32_t>(kErrorSuccess);
    // A buffer that is too short answers kErrorMoreData and is left untouched.
    if (data.size() < value.data.size()) return kErrorMoreData;
    std::copy(value.data.begin(), value.data.end(), data.begin());
    return static_cast<std::uint32_t>(kErrorSuccess);
  });
}

std::uint32_t RegSetValueEx(const RegistryKey& key, std::string_view valueName, std::uint32_t type,
                            std::span<const std::uint8_t> data) {
  return Guarded([&]() -> std::uint32_t {
    if (const std::uint32_t result = CheckKey(key, kKeySetValue); result != kErrorSuccess) {
      return result;
    }
    const std::optional<std::string> fileName = ValueFileName(valueName);
    if (!fileName) return kErrorInvalidName;
    // All the checks come before anything is written. A DWORD must be exactly four bytes long, and
    // no value may pass kMaxValueBytes.
    if (data.size() > kMaxValueBytes || (type == kRegDword && data.size() != 4)) {
      return static_cast<std::uint32_t>(kErrorInvalidParameter);
    }
    const std::vector<std::uint8_t> image = EncodeValueFile(type, data);
    // The file is replaced atomically, so a reader in any process sees either the whole old value
    // or the whole new one.
    return WriteValueFileAtomically(RegistryKeyAccess::Folder(key), *fileName, image)
               ? static_cast<std::uint32_t>(kErrorSuccess)
               : kErrorRegistryIoFailed;
  });
}

std::uint32_t RegDeleteValue(const RegistryKey& key, std::string_view valueName) {
  return Guarded([&]() -> std::uint32_t {
    if (const std::uint32_t result = CheckKey(key, kKeySetValue); result != kErrorSuccess) {
      return result;
    }
    const std::optional<std::string> fileName = ValueFileName(valueName);
    if (!fileName) return kErrorInvalidName;
    // With no flags, unlinkat removes only a file and never a folder; a missing value answers
    // kErrorFileNotFound.
    if (::unlinkat(RegistryKeyAccess::Folder(key), fileName->c_str(), 0) == 0) {
      return static_cast<std::uint32_t>(kErrorSuccess);
    }
    return errno == ENOENT ? static_cast<std::uint32_t>(kErrorFileNotFound)
                           : kErrorRegistryIoFailed;
  });
}

std::uint32_t RegQueryValueStamp(const RegistryKey& key, std::string_view valueName,
                                 RegistryValueStamp& stamp) {
  // The stamp is reset first, so every error leaves a stamp whose present is false.
  stamp = {};
  if (const std::uint32_t result = CheckKey(key, kKeyQueryValue); result != kErrorSuccess) {
    return result;
  }
  const std::optional<std::string> fileName = ValueFileName(valueName);
  if (!fileName) return kErrorInvalidName;
  struct stat status {};
  // AT_SYMLINK_NOFOLLOW makes a link in the value's place give its own stamp, not the stamp of
  // what it points to.
  if (::fstatat(RegistryKeyAccess::Folder(key), fileName->c_str(), &status, AT_SYMLINK_NOFOLLOW) !=
      0) {
    // A missing value answers success with that empty stamp. A caller comparing stamps therefore
    // notices a value appearing as well as a value going away.
    return errno == ENOENT ? kErrorSuccess : kErrorRegistryIoFailed;
  }
  stamp = StampOf(status);
  return kErrorSuccess;
}

std::uint32_t RegQueryDwordValue(const RegistryKey& key, std::string_view valueName,
                                 std::uint32_t& value) {
  return Guarded([&]() -> std::uint32_t {
    std::uint8_t bytes[4] = {};
    const std::uint32_t result = ReadValueOfShape(key, valueName, kRegDword, bytes);
    if (result == kErrorSuccess) {
      // The bytes are read low byte first, the same layout RegSetDwordValue writes. 0x12345678 is
      // stored as 78 56 34 12.
      value = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
              static_cast<std::uint32_t>(bytes[2]) << 16 |
              static_cast<std::uint32_t>(bytes[3]) << 24;
    }
    return result;
  });
}

std::uint32_t RegQueryBinaryValue(const RegistryKey& key, std::string_view valueName,
                                  std::span<std::uint8_t> exactSize) {
  return Guarded(
      [&]() -> std::uint32_t { return ReadValueOfShape(key, valueName, kRegBinary, exactSize); });
}

std::uint32_t RegQueryStringValue(const RegistryKey& key, std::string_view valueName,
                                  std::string& text) {
  return Guarded([&]() -> std::uint32_t {
    StoredValue value;
    if (const std::uint32_t result = ReadStoredValue(key, valueName, value);
        result != kErrorSuccess) {
      return result;
    }
    if (value.type != kRegSz) return static_cast<std::uint32_t>(kErrorFileNotFound);
    // The text ends at the first NUL. With no NUL at all the whole data is taken, and a value of
    // another type answers not found.
    const auto end = std::find(value.data.begin(), value.data.end(), std::uint8_t{0});
    text.assign(value.data.begin(), end);
    return static_cast<std::uint32_t>(kErrorSuccess);
  });
}

std::uint32_t RegSetDwordValue(const RegistryKey& key, std::string_view valueName,
                               std::uint32_t value) {
  const std::uint8_t bytes[4] = {
      static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
      static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  return RegSetValueEx(key, valueName, kRegDword, bytes);
}

std::uint32_t RegSetStringValue(const RegistryKey& key, std::string_view valueName,
                                std::string_view text) {
  return Guarded([&]() -> std::uint32_t {
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    // The terminating NUL is stored too, so "abc" is kept as four bytes and a query reports a size
    // of 4.
    bytes.push_back(0);
    return RegSetValueEx(key, valueName, kRegSz, bytes);
  });
}

}  // namespace orvik::win
