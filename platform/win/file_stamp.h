// What identifies the state of a file: its identity, size and times. A file written since (by any
// process) has another identity, size or change time; two writes within one tick of the
// file-system clock may differ in identity only, so a caller trusts an unchanged stamp only when
// its change time lies well in the past.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace orvik::win {

struct FileStamp {
  bool present = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modifiedNs = 0;
  std::int64_t changedNs = 0;

  bool operator==(const FileStamp&) const = default;
  // The later of the two times, in nanoseconds since the epoch.
  std::int64_t LastChangeNs() const { return modifiedNs > changedNs ? modifiedNs : changedNs; }
};

FileStamp StampOf(const struct stat& status);
// The stamp of what is at `path`, following links as opening it does; `present` false when there is
// nothing there.
FileStamp StampOfFile(const std::string& path);

}  // namespace orvik::win
