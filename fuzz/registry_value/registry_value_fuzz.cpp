// Any byte stream is a possible registry value file: decoded from memory, and read from a file in
// its key's folder exactly as the registry reads it.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "win/registry_value_file.h"

namespace {

int Folder() {
  static const int folder = [] {
    char pattern[] = "/tmp/orvik-fuzz-registry-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    return made == nullptr ? -1 : ::open(made, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t inputSize) {
  // A set low bit in the first byte gives the rest a correct checksum, so that the fuzzer reaches
  // past it to the type and size checks.
  if (inputSize == 0) return 0;
  std::vector<std::uint8_t> bytes(input + 1, input + inputSize);
  if ((input[0] & 1) != 0 && bytes.size() >= orvik::win::kValueFileHeaderBytes) {
    std::vector<std::uint8_t> covered(bytes.begin() + 4, bytes.begin() + 12);
    covered.insert(covered.end(), bytes.begin() + 16, bytes.end());
    const std::uint32_t crc = orvik::win::Crc32(covered);
    for (std::size_t i = 0; i < 4; ++i) bytes[12 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
  }
  const std::uint8_t* data = bytes.data();
  const std::size_t size = bytes.size();
  const std::span<const std::uint8_t> image(data, size);
  const orvik::win::ValueFileRead decoded = orvik::win::DecodeValueFile(image);
  if (decoded.status == orvik::win::ValueFileStatus::Found &&
      decoded.value.data.size() > orvik::win::kMaxValueBytes) {
    std::abort();
  }

  const int folder = Folder();
  if (folder < 0) return 0;
  const int file = ::openat(folder, "value", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (file < 0) return 0;
  const bool written = ::write(file, data, size) == static_cast<ssize_t>(size);
  ::close(file);
  if (!written) return 0;
  const orvik::win::ValueFileRead read = orvik::win::ReadValueFile(folder, "value");
  // The file and the memory image are the same bytes: both readings must agree.
  if (read.status != decoded.status ||
      (read.status == orvik::win::ValueFileStatus::Found &&
       (read.value.type != decoded.value.type || read.value.data != decoded.value.data))) {
    std::abort();
  }
  return 0;
}
