// Value files of the registry store: encoding, checked reading and atomic replacement.
#include "registry_value_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <random>

#include "file_descriptor.h"
#include "regular_file.h"

namespace orvik::win {

namespace {

// Builds the CRC lookup table at compile time: each entry is its index shifted right eight times,
// folding in the polynomial whenever the bit shifted out is 1.
constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t index = 0; index < 256; ++index) {
    std::uint32_t crc = index;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    table[index] = crc;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();

// Lowest byte first, so 0x01020304 lands as 04 03 02 01; the caller keeps offset + 4 within the
// span.
void PutLittleEndian32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value) {
  for (std::size_t index = 0; index < 4; ++index) {
    bytes[offset + index] = static_cast<std::uint8_t>(value >> (8 * index));
  }
}

std::uint32_t GetLittleEndian32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t index = 0; index < 4; ++index) {
    value |= static_cast<std::uint32_t>(bytes[offset + index]) << (8 * index);
  }
  return value;
}

// The checksum covers the type, the size and the data.
std::uint32_t ChecksumOf(std::span<const std::uint8_t> image) {
  // Covers bytes 4 to 11 (type and size) and then the data from offset 16, leaving out the magic
  // and the checksum field itself, so the checksum can be filled in last when encoding and
  // recomputed over a stored image when decoding.
  return Crc32(image.subspan(kValueFileHeaderBytes), Crc32(image.subspan(4, 8)));
}

constexpr std::size_t kChecksumOffset = 12;

// A write may take fewer bytes than offered, so the loop goes on with the rest; an interrupted
// call is retried and any other error answers false.
bool WriteAll(int descriptor, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return true;
}

// Temporary files start with "#", which never begins a value file ("=") and never appears in an
// encoded key folder name, so they cannot shadow anything.
std::string TemporaryFileName() {
  // The counter keeps names apart within one process and the process id keeps them apart across
  // processes; the random part guards against a file left behind by an earlier process with the
  // same id.
  static std::atomic<std::uint64_t> counter{0};
  thread_local std::mt19937_64 random{std::random_device{}()};
  return "#" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) + "-" +
         std::to_string(random());
}

}  // namespace

std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
  // Inverting before and after lets a returned value be passed back as `crc` to continue over more
  // bytes, as ChecksumOf does.
  crc = ~crc;
  for (const std::uint8_t byte : bytes) crc = kCrcTable[(crc ^ byte) & 0xFFu] ^ (crc >> 8);
  return ~crc;
}

std::vector<std::uint8_t> EncodeValueFile(std::uint32_t type, std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> image(kValueFileHeaderBytes + data.size());
  PutLittleEndian32(image, 0, kValueFileMagic);
  PutLittleEndian32(image, 4, type);
  PutLittleEndian32(image, 8, static_cast<std::uint32_t>(data.size()));
  std::copy(data.begin(), data.end(), image.begin() + kValueFileHeaderBytes);
  PutLittleEndian32(image, kChecksumOffset, ChecksumOf(image));
  return image;
}

ValueFileRead DecodeValueFile(std::span<const std::uint8_t> image) {
  ValueFileRead read;
  // Each failed check returns the default status, Missing; the length is checked first so the
  // header fields can be read.
  if (image.size() < kValueFileHeaderBytes) return read;
  if (GetLittleEndian32(image, 0) != kValueFileMagic) return read;
  const std::uint32_t size = GetLittleEndian32(image, 8);
  // The size is capped before the exact-length test, so a truncated image or one with trailing
  // bytes reads as missing.
  if (size > kMaxValueBytes || image.size() != kValueFileHeaderBytes + size) return read;
  if (GetLittleEndian32(image, kChecksumOffset) != ChecksumOf(image)) return read;
  read.status = ValueFileStatus::Found;
  // The type is not checked here; any type decodes.
  read.value.type = GetLittleEndian32(image, 4);
  const auto data = image.subspan(kValueFileHeaderBytes);
  read.value.data.assign(data.begin(), data.end());
  return read;
}

ValueFileRead ReadValueFile(int folder, const std::string& fileName) {
  ValueFileRead missing;
  OpenedFile opened = OpenRegularFile(folder, fileName, O_NOFOLLOW);
  // A non-regular file, no file, a symbolic link (refused by O_NOFOLLOW) or a path through a
  // non-folder all read as missing; only other open errors are Failed.
  if (opened.notRegular) return missing;
  if (!opened.file.Valid()) {
    const int error = opened.error;
    if (error == ENOENT || error == ELOOP || error == ENOTDIR) return missing;
    return ValueFileRead{ValueFileStatus::Failed, {}};
  }
  const FileDescriptor file = std::move(opened.file);
  struct stat status {};
  if (::fstat(file.Get(), &status) != 0) return ValueFileRead{ValueFileStatus::Failed, {}};
  // Checked again on the opened file, so an oversized file is refused before its buffer is
  // allocated.
  if (!S_ISREG(status.st_mode) || status.st_size < 0 ||
      static_cast<std::uint64_t>(status.st_size) > kValueFileHeaderBytes + kMaxValueBytes) {
    return missing;
  }
  // One byte more than the file claims to hold: a file that grew meanwhile is not a whole value.
  std::vector<std::uint8_t> image(static_cast<std::size_t>(status.st_size) + 1);
  std::size_t filled = 0;
  while (filled < image.size()) {
    const ssize_t got = ::read(file.Get(), image.data() + filled, image.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return ValueFileRead{ValueFileStatus::Failed, {}};
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  // When the file grew, `filled` reaches the extra byte and the exact-length check in
  // DecodeValueFile rejects the image.
  image.resize(filled);
  return DecodeValueFile(image);
}

bool WriteValueFileAtomically(int folder, const std::string& fileName,
                              std::span<const std::uint8_t> image) {
  std::string temporaryName;
  FileDescriptor temporary;
  // O_EXCL refuses a name already taken, so a collision only leads to another name; any other
  // error ends the attempt at once.
  for (int attempt = 0; attempt < 8 && !temporary.Valid(); ++attempt) {
    temporaryName = TemporaryFileName();
    temporary = FileDescriptor(::openat(
        folder, temporaryName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!temporary.Valid() && errno != EEXIST) return false;
  }
  if (!temporary.Valid()) return false;
  // The data is flushed before the rename so the renamed file never holds unwritten bytes; the
  // temporary is closed before it is renamed.
  const bool written = WriteAll(temporary.Get(), image) && ::fsync(temporary.Get()) == 0;
  temporary.Reset();
  // On failure the old file is untouched, since no rename happened, and the temporary is removed.
  if (!written || ::renameat(folder, temporaryName.c_str(), folder, fileName.c_str()) != 0) {
    ::unlinkat(folder, temporaryName.c_str(), 0);
    return false;
  }
  // The rename itself reaches the disk only with the folder.
  ::fsync(folder);
  return true;
}

}  // namespace orvik::win
