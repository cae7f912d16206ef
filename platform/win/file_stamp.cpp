/*
 * Builds FileStamp values from stat results. StampOf copies the device, inode and size and turns
 * the modification and change times into nanoseconds. StampOfFile stats a path and answers a
 * default stamp, with present false, for an empty path or a failed stat.
 */
#include "win/file_stamp.h"

namespace orvik::win {

namespace {

std::int64_t Nanoseconds(const timespec& time) {
  return std::int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec;
}

}  // namespace

FileStamp StampOf(const struct stat& status) {
  FileStamp stamp;
  stamp.present = true;
  stamp.device = status.st_dev;
  stamp.inode = status.st_ino;
  stamp.size = static_cast<std::uint64_t>(status.st_size);
  stamp.modifiedNs = Nanoseconds(status.st_mtim);
  stamp.changedNs = Nanoseconds(status.st_ctim);
  return stamp;
}

FileStamp StampOfFile(const std::string& path) {
  struct stat status {};
  if (path.empty() || ::stat(path.c_str(), &status) != 0) return {};
  return StampOf(status);
}

}  // namespace orvik::win
