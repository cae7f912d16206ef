// Any bytes as a `prefs import` file, checked by the parser; some also written to a file of the
// run's own and read back through the size-capped reader first. Every message the parser makes must
// stay short (it quotes excerpts only), whatever the file holds.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "prefs_import_file.h"
#include "text_excerpt.h"

namespace {

const std::string& FilePath() {
  static const std::string path = [] {
    char pattern[] = "/tmp/orvik-fuzz-prefs-import-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    return made == nullptr ? std::string() : std::string(made) + "/settings.json";
  }();
  return path;
}

bool WriteWhole(const std::string& path, const std::uint8_t* data, std::size_t size) {
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (file < 0) return false;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t wrote = ::write(file, data + done, size - done);
    if (wrote <= 0) break;
    done += static_cast<std::size_t>(wrote);
  }
  ::close(file);
  return done == size;
}

// A message quotes the file's name and at most a few excerpts: never the bulk of the input.
constexpr std::size_t kLongestMessage = 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t inputSize) {
  const std::string& path = FilePath();
  std::string error;
  const std::string_view bytes(reinterpret_cast<const char*>(input), inputSize);
  // One input in eight also goes through the file and the capped reader (a round trip through the
  // disk costs more than the parse); which ones depends on the input alone.
  if (inputSize % 8 == 0 && !path.empty() && WriteWhole(path, input, inputSize)) {
    const std::optional<std::string> text = orvik::host::ReadImportFile(path, error);
    if (!text) {
      if (inputSize <= orvik::host::kMaxImportFileBytes || error.size() > kLongestMessage) abort();
      return 0;
    }
    if (*text != bytes) abort();
  }
  const auto document = orvik::host::ParseImportDocument(bytes, path, error);
  if (!document) {
    if (error.empty() || error.size() > kLongestMessage) abort();
    return 0;
  }
  for (const orvik::host::ImportedBoard& board : document->boards) {
    if (board.scanPosition &&
        (*board.scanPosition < 0 || *board.scanPosition > orvik::host::kMaxImportScanPosition)) {
      abort();
    }
    for (const std::string& refused : board.refused) {
      if (refused.size() > kLongestMessage) abort();
    }
    for (const orvik::host::ImportedSetting& setting : board.settings) {
      if (orvik::host::Excerpt(setting.key).size() > 2 * orvik::host::kExcerptBytes + 40 ||
          orvik::host::Excerpt(setting.value).size() > 2 * orvik::host::kExcerptBytes + 40) {
        abort();
      }
    }
  }
  return 0;
}
