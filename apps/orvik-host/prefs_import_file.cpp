/*
 * Reads and checks the settings file that `prefs import` takes. ReadImportFile opens the path only
 * as a regular file and refuses it by its stat size. It then reads the file in chunks, holding the
 * same byte cap on what actually arrives. ParseImportDocument parses that text without exceptions
 * and walks the "boards" list, stopping at the first entry that is not an object, has a bad scan
 * position or lacks a settings object. A setting whose value is not a text does not stop the
 * parse: it becomes a sentence in the board's refused list, and the messages describe values
 * through KindOf.
 */
#include "prefs_import_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "text_excerpt.h"
#include "win/regular_file.h"

namespace orvik::host {
namespace {

using Json = nlohmann::ordered_json;

// Ends each refused setting's sentence, naming the forms a setting's value may take.
constexpr std::string_view kTextForm =
    "a text: a choice's name as `prefs export` writes it, \"on\"/\"off\", or a LUT file";

// Describes a value for a message, quoting numbers and texts only through Excerpt so a long value
// cannot swamp it; for example, 3.5 gives "the number 3.5".
std::string KindOf(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return value.get<bool>() ? "true" : "false";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return "the number " + Excerpt(value.dump());
    case Json::value_t::object:
      return "an object";
    case Json::value_t::array:
      return "a list";
    case Json::value_t::string:
      return "the text \"" + Excerpt(value.get_ref<const std::string&>()) + "\"";
    default:
      return "something else";
  }
}

// The entry's scan position: absent, or a whole number in range.
bool ReadScanPosition(const Json& entry, const std::string& where, std::optional<int>& position,
                      std::string& error) {
  // An entry without the key is accepted and leaves the position empty.
  const auto found = entry.find("scan-position");
  if (found == entry.end()) return true;
  const Json& value = *found;
  const bool whole = value.is_number_integer();
  // Unsigned values above the cap become -1 before any conversion, so a value such as 2^64-1
  // cannot wrap into range; a float, even 3.0, is not integer and also becomes -1.
  const std::int64_t number =
      !whole ? -1
      : value.is_number_unsigned()
          ? (value.get<std::uint64_t>() > static_cast<std::uint64_t>(kMaxImportScanPosition)
                 ? -1
                 : static_cast<std::int64_t>(value.get<std::uint64_t>()))
          : value.get<std::int64_t>();
  if (!whole || number < 0 || number > kMaxImportScanPosition) {
    error = where + ": \"scan-position\" is " + KindOf(value) +
            ", out of range: it takes a board's scan position, a whole number from 0 to " +
            std::to_string(kMaxImportScanPosition) + " (`orvik-card scan` lists them)";
    return false;
  }
  // The check above leaves 0 to 255, which fits an int.
  position = static_cast<int>(number);
  return true;
}

}  // namespace

std::optional<std::string> ReadImportFile(const std::string& path, std::string& error) {
  const win::OpenedFile opened = win::OpenRegularFile(AT_FDCWD, path);
  // A FIFO, device or directory is named by its kind instead of being opened for reading.
  if (opened.notRegular) {
    error = "cannot read " + Excerpt(path) + ": it is " + opened.kind +
            ", not a regular file (give a file written by `orvik-host prefs export`)";
    return std::nullopt;
  }
  if (!opened.file.Valid()) {
    error = "cannot read " + Excerpt(path) + " (" + std::strerror(opened.error) + ")";
    return std::nullopt;
  }
  struct stat status {};
  if (::fstat(opened.file.Get(), &status) != 0) {
    error = "cannot read " + Excerpt(path) + " (" + std::strerror(errno) + ")";
    return std::nullopt;
  }
  const auto tooLarge = [&](const std::string& size) {
    error = Excerpt(path) + " is " + size +
            ": a settings file of `orvik-host prefs export` is far smaller (at most " +
            std::to_string(kMaxImportFileBytes) + " bytes are read)";
    return std::nullopt;
  };
  // Refused before any read: a 2097152-byte file is named with its size against the 1048576-byte
  // cap.
  if (static_cast<std::uint64_t>(status.st_size) > kMaxImportFileBytes) {
    return tooLarge(std::to_string(status.st_size) + " bytes");
  }
  // The file may grow while it is read: the cap holds for what is read, not for what stat said.
  std::string text;
  std::array<char, 16384> chunk;
  while (true) {
    const ssize_t got = ::read(opened.file.Get(), chunk.data(), chunk.size());
    // An interrupted read is retried rather than reported as a failure.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = "cannot read " + Excerpt(path) + " (" + std::strerror(errno) + ")";
      return std::nullopt;
    }
    if (got == 0) break;
    // The check comes before the append, so the text never passes the cap; a file at 1040000 bytes
    // that delivers 16384 more is refused.
    if (text.size() + static_cast<std::size_t>(got) > kMaxImportFileBytes) {
      return tooLarge("growing past the limit while it is read");
    }
    text.append(chunk.data(), static_cast<std::size_t>(got));
  }
  return text;
}

std::optional<ImportDocument> ParseImportDocument(std::string_view text,
                                                  const std::string& fileName, std::string& error) {
  const std::string file = Excerpt(fileName);
  // With exceptions off, malformed text gives a discarded value instead of throwing.
  const Json document = Json::parse(text.begin(), text.end(), nullptr, false);
  const auto notOurs = [&](const std::string& why) {
    error = file + " is not a settings file of `orvik-host prefs export` (" + why + ")";
    return std::nullopt;
  };
  if (document.is_discarded()) return notOurs("it is not JSON text");
  if (!document.is_object()) return notOurs("it holds " + KindOf(document) + ", not an object");
  const auto boards = document.find("boards");
  if (boards == document.end() || !boards->is_array()) {
    return notOurs("it has no \"boards\" list");
  }
  ImportDocument result;
  std::size_t index = 0;
  for (const Json& entry : *boards) {
    // Counted from 1, so the first entry is called "board entry 1".
    ++index;
    const std::string where = file + ", board entry " + std::to_string(index);
    if (!entry.is_object()) {
      error = where + " is " + KindOf(entry) +
              ", not an object with \"scan-position\" and \"settings\"";
      return std::nullopt;
    }
    ImportedBoard board;
    if (!ReadScanPosition(entry, where, board.scanPosition, error)) return std::nullopt;
    const auto settings = entry.find("settings");
    if (settings == entry.end() || !settings->is_object()) {
      error = where + " has no \"settings\" object" +
              (settings == entry.end() ? std::string() : " (it is " + KindOf(*settings) + ")");
      return std::nullopt;
    }
    // The ordered JSON type keeps the keys in the file's order, and the settings list follows it.
    for (const auto& [key, value] : settings->items()) {
      if (value.is_string()) {
        board.settings.push_back({key, value.get<std::string>()});
      } else {
        board.refused.push_back("the setting \"" + Excerpt(key) + "\" holds " + KindOf(value) +
                                "; it takes " + std::string(kTextForm));
      }
    }
    // A board whose settings were all refused is still kept, so its refusals reach the caller.
    result.boards.push_back(std::move(board));
  }
  return result;
}

}  // namespace orvik::host
