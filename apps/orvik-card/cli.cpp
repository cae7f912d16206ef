/*
 * Shared command-line plumbing: parsing of flags, numbers and the --host argument, error printing,
 * and finding boards locally or through a nub server. ScanBoards chooses the local scanner or
 * ScanRemoteBoards by host; the remote scan keeps why it stopped in remoteScanProblem, which
 * ScanProblem and BoardAtPosition read afterwards, so ScanProblem describes only the latest remote
 * scan. OpenBoardAtPosition scans and then opens the board at that position by its type and
 * number. NubServerUnreachable resolves and connects to the host, then leaves the final answer to
 * the nub's own probe.
 */
#include "cli.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <iostream>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <nlohmann/json.hpp>

#include "card/vexo_board_scanner.h"
#include "cardmodel/capabilities.h"
#include "driver/board_types.h"
#include "driver/nub_client_transport.h"
#include "driver/nub_protocol.h"

namespace orvik::cli {

// A port may follow the last colon; it must be 1 to 65535 with no leading zero, so "box:0" and
// "box:080" are refused while "box" alone passes.
std::optional<std::string> HostArgumentProblem(std::string_view host) {
  if (host.empty() || host.starts_with(':')) return "--host needs a host name";
  if (const std::size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    const std::string_view port = host.substr(colon + 1);
    const std::optional<std::uint32_t> number = ParseNumber(port);
    if (!number || *number == 0 || *number > 65535 || port.starts_with("0")) {
      return "bad port '" + std::string(port) + "' in --host " + std::string(host) +
             " (a number from 1 to 65535)";
    }
  }
  return std::nullopt;
}

// Removes only the first matching flag, so a repeated flag stays for UnknownFlag to report.
bool CommandLine::TakeFlag(std::string_view flag) {
  const auto it = std::find(flags_.begin(), flags_.end(), flag);
  if (it == flags_.end()) return false;
  flags_.erase(it);
  return true;
}

std::optional<std::string_view> CommandLine::UnknownFlag() const {
  if (flags_.empty()) return std::nullopt;
  return flags_.front();
}

// Every remaining flag must be option=value, and the last one wins; the bare option instead takes
// the last of exactly two positionals, so "a 5" with the bare option gives positionals {a} and
// value 5.
std::optional<PositionalsAndOption> TakePositionalsAndOption(CommandLine& line,
                                                             std::string_view command,
                                                             std::string_view option,
                                                             std::string_view follows) {
  PositionalsAndOption parsed;
  const std::string withValue = std::string(option) + "=";
  const bool optionFlag = line.TakeFlag(option);
  while (const auto flag = line.UnknownFlag()) {
    if (!flag->starts_with(withValue)) {
      PrintError(std::string(command) + ": unknown option " + std::string(*flag));
      return std::nullopt;
    }
    parsed.value = flag->substr(withValue.size());
    line.TakeFlag(*flag);
  }
  parsed.positionals = line.Positional();
  if (optionFlag) {
    if (parsed.positionals.size() != 2) {
      PrintError(std::string(command) + ": " + std::string(option) +
                 " takes a format number and follows " + std::string(follows));
      return std::nullopt;
    }
    parsed.value = parsed.positionals.back();
    parsed.positionals.pop_back();
  }
  return parsed;
}

// Decimal, or hexadecimal after 0x; the whole text must parse and fit 32 bits, so "12a", "0x", ""
// and "4294967296" all give nothing.
std::optional<std::uint32_t> ParseNumber(std::string_view text) {
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Invalid UTF-8 in strings is replaced rather than making dump throw.
std::string JsonDump(const nlohmann::json& answer) {
  return answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void PrintError(std::string_view message) { std::cerr << "orvik-card: " << message << '\n'; }

namespace {

// Standard output pointed at /dev/null while it lives: probing past the last board of a nub
// makes the driver print its refused-open line, which is no news to a scan.
class QuietStandardOutput {
 public:
  // stdout is flushed first so earlier output is not lost into /dev/null; if /dev/null cannot be
  // opened, output stays where it was.
  QuietStandardOutput() {
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (sink >= 0) {
      ::dup2(sink, STDOUT_FILENO);
      ::close(sink);
    }
  }
  // What was buffered meanwhile is flushed into /dev/null before the saved descriptor is put back.
  ~QuietStandardOutput() {
    std::fflush(stdout);
    if (saved_ >= 0) {
      ::dup2(saved_, STDOUT_FILENO);
      ::close(saved_);
    }
  }
  QuietStandardOutput(const QuietStandardOutput&) = delete;
  QuietStandardOutput& operator=(const QuietStandardOutput&) = delete;

 private:
  int saved_ = -1;
};

// Cleared at the start of each remote scan, set only when a connection fails.
std::string remoteScanProblem;

// The local scan's order and rule, through the nub: numbers of each type upward until one does
// not open.
std::vector<BoardInfo> ScanRemoteBoards(const std::string& host) {
  remoteScanProblem.clear();
  constexpr std::uint32_t kRemoteScanTypes[] = {BOARDTYPE_DRIVER_A, BOARDTYPE_DRIVER_B,
                                                BOARDTYPE_DRIVER_C};
  constexpr std::uint32_t kMostBoardsPerType = 16;
  std::vector<BoardInfo> boards;
  for (const std::uint32_t type : kRemoteScanTypes) {
    for (std::uint32_t number = 0; number < kMostBoardsPerType; ++number) {
      CVexoCard card;
      bool opened = false;
      // The problem is reset before each open so a refused open can be told from a failed
      // connection.
      nub::ForgetConnectionProblem();
      {
        const QuietStandardOutput quiet;
        // The quiet scope ends before the checks, so stdout is restored before anything is
        // printed.
        opened = card.Open(static_cast<std::uint16_t>(number), false,
                           static_cast<std::int32_t>(type), host.c_str());
      }
      // A refused open ends a type's boards; a connection that failed says nothing of them.
      if (!opened && nub::LastConnectionProblem().trouble != nub::ConnectionTrouble::None) {
        remoteScanProblem = nub::DescribeConnectionProblem(nub::LastConnectionProblem());
        return boards;
      }
      // Numbers of a type are tried upward from 0 and the first refused one ends that type, so at
      // most 16 boards per type are found.
      if (!opened) break;
      BoardInfo info;
      info.boardType = type;
      info.boardNumber = number;
      std::string name;
      card.GetBoardName(name);
      ComposeBoardDescription(info.description, name, number);
      info.boardID = card.GetBoardID();
      info.hasAnalogOutput = BoardHasAnalogOutput(info.boardID) ? 1 : 0;
      info.hasConverter2 = BoardHasConverter2(info.boardID) ? 1 : 0;
      info.hasConverter1 = BoardHasConverter1(info.boardID) ? 1 : 0;
      info.hasLUT = BoardHasLUT(info.boardID) ? 1 : 0;
      boards.push_back(info);
    }
  }
  return boards;
}

struct AddressListDeleter {
  void operator()(addrinfo* list) const noexcept { freeaddrinfo(list); }
};

}  // namespace

std::optional<std::string> NubServerUnreachable(const std::string& host) {
  std::string name = host;
  std::string port = std::to_string(nub::kDefaultPort);
  // The command line has checked the port.
  if (const std::size_t colon = host.rfind(':'); colon != std::string::npos) {
    name = host.substr(0, colon);
    port = host.substr(colon + 1);
  }
  const std::string where = "the nub server at " + name + ":" + port;
  addrinfo hints{};
  hints.ai_family = AF_INET;  // the driver's nub connection speaks IPv4
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int error = getaddrinfo(name.c_str(), port.c_str(), &hints, &found);
      error != 0 || found == nullptr) {
    return "cannot reach " + where + ": cannot resolve host '" + name + "' (" +
           (error != 0 ? gai_strerror(error) : "no address") + ")";
  }
  const std::unique_ptr<addrinfo, AddressListDeleter> addresses(found);
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0) return "cannot reach " + where + ": " + std::strerror(errno);
  // Only the first resolved address is tried.
  const bool connected = ::connect(socket, addresses->ai_addr, addresses->ai_addrlen) == 0;
  // errno is saved before close() can change it.
  const int cause = errno;
  ::close(socket);
  if (!connected) {
    return "cannot reach " + where + ": " + std::strerror(cause) +
           " (is orvik-nub running there, listening on that address and allowing this computer?)";
  }
  // Something listens: whether it is a nub server that will serve us, the answer to an open says.
  return nub::ProbeServer(name + ":" + port);
}

// An empty host means the boards of this computer.
std::vector<BoardInfo> ScanBoards(const std::string& host) {
  if (!host.empty()) return ScanRemoteBoards(host);
  const CVexoBoardScanner scanner(true, kAllBoardTypesMask);
  return scanner.GetBoardList();
}

std::optional<std::string> ScanProblem() {
  if (remoteScanProblem.empty()) return std::nullopt;
  return "the scan of the remote boards stopped: " + remoteScanProblem;
}

std::optional<BoardInfo> BoardAtPosition(std::uint32_t position, const std::string& host) {
  const std::vector<BoardInfo> boards = ScanBoards(host);
  // When a remote scan stopped early, its problem explains a missing position better than the
  // count, so it is printed instead.
  if (position >= boards.size() && ScanProblem()) {
    PrintError(*ScanProblem());
    return std::nullopt;
  }
  if (position >= boards.size()) {
    PrintError("no board at position " + std::to_string(position) + " (" +
               std::to_string(boards.size()) + " found; see 'orvik-card scan')");
    return std::nullopt;
  }
  return boards[position];
}

std::optional<OpenedBoard> OpenBoardAtPosition(std::uint32_t position, const std::string& host,
                                               bool driverErrors) {
  const std::optional<BoardInfo> board = BoardAtPosition(position, host);
  if (!board) return std::nullopt;
  OpenedBoard opened{*board, std::make_unique<CVexoCard>()};
  const BoardInfo& info = opened.info;
  // A null host opens a local board.
  if (!opened.card->Open(static_cast<std::uint16_t>(info.boardNumber), driverErrors,
                         static_cast<std::int32_t>(info.boardType),
                         host.empty() ? nullptr : host.c_str())) {
    PrintError("cannot open board " + std::to_string(info.boardNumber) + " of type " +
               std::to_string(info.boardType));
    return std::nullopt;
  }
  return opened;
}

std::string HexWord(std::uint32_t value) {
  // Room for "0x", eight hex digits and the terminator.
  char text[11];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

}  // namespace orvik::cli
