// Rig parsing: ORVIK_SIM_RIG is read on every enumeration because tests change it between cases.
#include "rig.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <set>

#include "board_catalogue.h"

namespace orvik::sim {

namespace {

// Type of the single board a rig gets when ORVIK_SIM_RIG is unset, empty or blank.
constexpr int kDefaultBoardType = 4;

// Strips only spaces and tabs at both ends; a text made only of blanks becomes empty rather than
// npos-sized.
std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// Board IDs are written in C style: 0x hexadecimal, a leading 0 octal, decimal otherwise.
std::optional<std::uint32_t> ParseBoardId(std::string_view text) {
  // A lone "0" stays decimal zero. "0x" with no digits is too short for the hex branch, falls to
  // octal and then fails on the 'x'. Example: "0x1F" gives 31 and "017" gives 15.
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  } else if (text.size() > 1 && text[0] == '0') {
    base = 8;
    text.remove_prefix(1);
  }
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // Refuses an empty digit run, a sign (from_chars into an unsigned type takes none), a value
  // beyond 32 bits and any trailing character; the emptiness test looks at the text after its
  // prefix came off.
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A signed decimal number of parts per million ("+20", "-3.5", "0.25"), as parts per billion.
std::optional<std::int32_t> ParsePartsPerMillion(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  const auto point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
  // Refuses a bare sign or ".", more than three decimals (finer than one part per billion) and a
  // trailing point as in "5."; ".5" is accepted as 500 ppb.
  if ((whole.empty() && fraction.empty()) || fraction.size() > 3 ||
      (point != std::string_view::npos && fraction.empty())) {
    return std::nullopt;
  }
  std::int64_t ppb = 0;
  for (const char c : whole) {
    if (c < '0' || c > '9') return std::nullopt;
    ppb = ppb * 10 + (c - '0');
    // The whole part is still in ppm here, so this per-digit test stops a long digit run long
    // before int64 could overflow; the real limit is checked after scaling.
    if (ppb > kMostCrystalOffsetPpb) return std::nullopt;
  }
  // Worked example: "-3.5" gives whole 3, then 3000, then the fraction digit 5 at scale 100 adds
  // 500, so 3500, and the sign makes it -3500. "0.25" gives 200 + 50 = 250.
  ppb *= 1000;
  std::int64_t scale = 100;
  for (const char c : fraction) {
    if (c < '0' || c > '9') return std::nullopt;
    ppb += (c - '0') * scale;
    scale /= 10;
  }
  // The limit bounds the magnitude before the sign is applied, so "-1000" gives -1,000,000 and
  // "1000.001" is refused.
  if (ppb > kMostCrystalOffsetPpb) return std::nullopt;
  return static_cast<std::int32_t>(negative ? -ppb : ppb);
}

// The entry as the message shows it, with its place in the list (counted from 1).
std::string NameEntry(std::string_view entry, std::size_t index) {
  return "entry " + std::to_string(index + 1) + " \"" + std::string(entry) + "\"";
}

// The type ends at the first colon and the ID at the next, so a location may itself contain
// colons. An '@' inside the ID part splits off the crystal offset. Type, ID and offset are
// trimmed, but the location is kept exactly as written.
std::optional<RigBoard> ParseEntry(std::string_view entry, std::size_t index, std::string& error) {
  // The trimmed text serves only for the emptiness test; the error messages quote the entry
  // untrimmed.
  if (Trim(entry).empty()) {
    error = "entry " + std::to_string(index + 1) + " is empty (a comma with no board beside it)";
    return std::nullopt;
  }
  const auto firstColon = entry.find(':');
  if (firstColon == std::string_view::npos) {
    error = NameEntry(entry, index) + " has no board ID (an entry is TYPE:BOARDID[:LOCATION])";
    return std::nullopt;
  }
  const std::string_view typeText = Trim(entry.substr(0, firstColon));
  std::string_view rest = entry.substr(firstColon + 1);
  const auto secondColon = rest.find(':');
  std::string_view idText = Trim(rest.substr(0, secondColon));
  std::optional<std::string_view> offsetText;
  if (const auto at = idText.find('@'); at != std::string_view::npos) {
    offsetText = Trim(idText.substr(at + 1));
    idText = Trim(idText.substr(0, at));
  }

  RigBoard board;
  if (typeText == "2")
    board.type = 2;
  else if (typeText == "4")
    board.type = 4;
  else if (typeText == "8")
    board.type = 8;
  else {
    error =
        NameEntry(entry, index) + ": board type \"" + std::string(typeText) + "\" is not 2, 4 or 8";
    return std::nullopt;
  }
  const auto id = ParseBoardId(idText);
  if (!id) {
    error = NameEntry(entry, index) + ": board ID \"" + std::string(idText) +
            "\" is not a 32-bit number (0x hexadecimal, 0 octal or decimal)";
    return std::nullopt;
  }
  board.boardId = *id;
  // The entry's place in the rig is the board's position.
  board.crystalOffsetPpb = DefaultCrystalOffsetPpb(static_cast<std::uint32_t>(index));
  if (offsetText) {
    const auto offset = ParsePartsPerMillion(*offsetText);
    if (!offset) {
      error = NameEntry(entry, index) + ": crystal offset \"" + std::string(*offsetText) +
              "\" is not a number of parts per million from -1000 to 1000 (at most three "
              "decimals)";
      return std::nullopt;
    }
    board.crystalOffsetPpb = *offset;
  }
  // "4:0x10:" yields a present but empty location, whereas "4:0x10" leaves it absent.
  if (secondColon != std::string_view::npos)
    board.location = std::string(rest.substr(secondColon + 1));
  return board;
}

std::string DescribeMalformedRig(const std::string& rig, const std::string& error) {
  return "ORVIK_SIM_RIG \"" + rig + "\" is malformed: " + error;
}

// Each distinct malformed text is printed once per process, since enumeration reads the rig again
// and again; the set keeps every such text seen.
void ReportMalformedRigOnce(const std::string& rig, const std::string& error) {
  static std::mutex mutex;
  static std::set<std::string> reported;
  std::lock_guard lock(mutex);
  if (!reported.insert(rig).second) return;
  std::fprintf(stderr, "orvik-sim: %s; the rig is empty.\n",
               DescribeMalformedRig(rig, error).c_str());
}

// An unset variable reads as empty, which ParseRig turns into the default rig.
std::string CurrentRigText() {
  const char* value = std::getenv("ORVIK_SIM_RIG");
  return value ? value : "";
}

}  // namespace

// Entries are parsed left to right and the first bad one ends the parse, so `error` names only
// that one entry.
std::optional<std::vector<RigBoard>> ParseRig(std::string_view text, std::string* error) {
  std::vector<RigBoard> boards;
  // Blank text yields one type-4 board, number 0 and position 0, with the catalogue's default ID
  // and no location.
  if (Trim(text).empty()) {
    boards.push_back(RigBoard{kDefaultBoardType, 0, DefaultRigBoardId(), std::nullopt, 0,
                              DefaultCrystalOffsetPpb(0)});
    return boards;
  }
  std::size_t start = 0;
  // Looping while start equals the size lets a trailing comma produce one more, empty entry;
  // ParseEntry then reports it, so "4:1," is malformed.
  while (start <= text.size()) {
    const auto comma = text.find(',', start);
    const std::string_view entry = text.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    std::string entryError;
    auto board = ParseEntry(entry, boards.size(), entryError);
    if (!board) {
      if (error) *error = std::move(entryError);
      return std::nullopt;
    }
    // Position is the entry's index. Number counts the earlier boards of the same type, so
    // "4:1,2:5,4:7" gives numbers 0, 0 and 1.
    board->position = static_cast<std::uint32_t>(boards.size());
    board->number = static_cast<std::uint32_t>(std::count_if(
        boards.begin(), boards.end(), [&](const RigBoard& b) { return b.type == board->type; }));
    // A 17th board of one type would get number 16, which this rejects.
    if (board->number >= kMostRigBoardsPerType) {
      if (error) {
        *error = "more than " + std::to_string(kMostRigBoardsPerType) + " boards of type " +
                 std::to_string(board->type) + "; a rig holds at most " +
                 std::to_string(kMostRigBoardsPerType) + " of each type";
      }
      return std::nullopt;
    }
    boards.push_back(std::move(*board));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return boards;
}

std::int32_t DefaultCrystalOffsetPpb(std::uint32_t position) {
  // Offsets from 1 to 4.5 ppm with alternating signs; they repeat every eight positions, so
  // positions 0 and 8 share 3000 ppb.
  constexpr std::int32_t kOffsets[] = {3'000, -2'000, 4'500, -3'500, 1'500, -4'000, 2'500, -1'000};
  return kOffsets[position % std::size(kOffsets)];
}

// Parses the variable afresh and keeps only the message; the boards are thrown away.
std::optional<std::string> CurrentRigProblem() {
  const std::string text = CurrentRigText();
  std::string error;
  if (ParseRig(text, &error)) return std::nullopt;
  return DescribeMalformedRig(text, error);
}

std::vector<RigBoard> CurrentRig() {
  const std::string text = CurrentRigText();
  std::string error;
  auto boards = ParseRig(text, &error);
  if (!boards) {
    // A malformed rig gives an empty rig after the one-time report rather than a partial list.
    ReportMalformedRigOnce(text, error);
    return {};
  }
  return std::move(*boards);
}

// Reads and parses ORVIK_SIM_RIG again on each call and returns a copy of the matching board;
// nullopt also covers a malformed rig.
std::optional<RigBoard> FindRigBoard(int type, std::uint32_t number) {
  for (RigBoard& board : CurrentRig()) {
    if (board.type == type && board.number == number) return std::move(board);
  }
  return std::nullopt;
}

std::string CurrentSimId() {
  const char* value = std::getenv("ORVIK_SIM_ID");
  if (!value || !*value) return "default";
  return value;
}

std::string EscapedSimId(std::string_view simId) {
  std::string escaped;
  for (const char c : simId) {
    // Every byte outside [A-Za-z0-9_-] becomes % and two uppercase hex digits, so "a b" becomes
    // "a%20b". '%' is escaped too, so two different ids never give the same text.
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == '-';
    if (plain) {
      escaped += c;
    } else {
      // Four bytes hold "%XX" and its terminating NUL.
      char hex[4] = {};
      std::snprintf(hex, sizeof hex, "%%%02X",
                    static_cast<unsigned>(static_cast<unsigned char>(c)));
      escaped += hex;
    }
  }
  return escaped;
}

}  // namespace orvik::sim
