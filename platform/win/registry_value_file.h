// One registry value kept as one file in its key's folder.
//
// Layout of a value file (little-endian):
//   offset 0   u32  magic 0x4C41564F ("OVAL")
//   offset 4   u32  value type (REG_DWORD, REG_BINARY, REG_SZ, ...)
//   offset 8   u32  data size in bytes
//   offset 12  u32  CRC-32 of the bytes at offsets 4 to 11 followed by the data
//   offset 16  the data
// A file whose length, magic or checksum does not match is damaged and reads as missing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace orvik::win {

inline constexpr std::uint32_t kValueFileMagic = 0x4C41564Fu;
inline constexpr std::size_t kValueFileHeaderBytes = 16;
// Far above anything the system stores (its largest value is a 30268-byte record); a larger size
// in a header marks the file as damaged instead of making a reader allocate it.
inline constexpr std::size_t kMaxValueBytes = 16u * 1024u * 1024u;

struct StoredValue {
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
};

enum class ValueFileStatus { Found, Missing, Failed };

struct ValueFileRead {
  ValueFileStatus status = ValueFileStatus::Missing;
  StoredValue value;
};

// CRC-32 (the IEEE polynomial, as zip and PNG use it), continued from `crc` (0 to start).
std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);

// The whole file image of a value.
std::vector<std::uint8_t> EncodeValueFile(std::uint32_t type, std::span<const std::uint8_t> data);
// Missing for anything that is not a whole, undamaged value file.
ValueFileRead DecodeValueFile(std::span<const std::uint8_t> image);

// Reads `fileName` in the folder `folder` (an open directory); a symbolic link, a non-regular file
// or a damaged file answers Missing; Failed only for an I/O error on a file that is there.
ValueFileRead ReadValueFile(int folder, const std::string& fileName);

// Replaces `fileName` in `folder` as one step: the new image goes into a temporary file that is
// flushed to disk and then renamed over the old one, so a reader (or a crash at any moment) sees
// either the old value or the new one, never part of one. False on any failure (the old value
// stays).
bool WriteValueFileAtomically(int folder, const std::string& fileName,
                              std::span<const std::uint8_t> image);

}  // namespace orvik::win
