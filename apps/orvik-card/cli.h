// What every orvik-card command shares: exit codes, the parsed command line, number parsing and
// opening the board a command works on.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "card/board_info.h"
#include "card/vexo_card.h"

namespace orvik::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // a board operation failed
inline constexpr int kExitUsage = 2;    // the arguments make no sense

// The command line as a command sees it: the board position and host of the global options,
// the command's own options as flags ("--name" or "--name=VALUE", and "--json"), everything else
// positional in order. The texts belong to main, which outlives every command.
class CommandLine {
 public:
  CommandLine(std::uint32_t boardPosition, std::string host,
              std::vector<std::string_view> positional, std::vector<std::string_view> flags)
      : boardPosition_(boardPosition),
        host_(std::move(host)),
        positional_(std::move(positional)),
        flags_(std::move(flags)) {}

  std::uint32_t BoardPosition() const noexcept { return boardPosition_; }
  // The computer whose nub serves the boards; empty for this computer's own boards.
  const std::string& Host() const noexcept { return host_; }
  const std::vector<std::string_view>& Positional() const noexcept { return positional_; }
  // True when the flag was given; a taken flag no longer counts as unknown.
  bool TakeFlag(std::string_view flag);
  // The first flag no command took, if any.
  std::optional<std::string_view> UnknownFlag() const;

 private:
  std::uint32_t boardPosition_ = 0;
  std::string host_;
  std::vector<std::string_view> positional_;
  std::vector<std::string_view> flags_;
};

// The positionals of a command that takes one value option besides them, given as `OPTION VALUE`
// after the positional it follows (`follows`, for the message) or as `OPTION=VALUE`. Empty, with
// the reason printed, for any other option or a misplaced value.
struct PositionalsAndOption {
  std::vector<std::string_view> positionals;
  std::optional<std::string_view> value;
};
std::optional<PositionalsAndOption> TakePositionalsAndOption(CommandLine& line,
                                                             std::string_view command,
                                                             std::string_view option,
                                                             std::string_view follows);

// What is wrong with a --host value (HOST[:PORT], the port from 1 to 65535); empty when nothing.
std::optional<std::string> HostArgumentProblem(std::string_view host);

// Decimal or 0x-hexadecimal, the whole text, within 32 bits.
std::optional<std::uint32_t> ParseNumber(std::string_view text);

// The text of a --json answer, one line; bytes that are not UTF-8 (a file name, say) are replaced
// rather than thrown about.
std::string JsonDump(const nlohmann::json& answer);

// Writes "orvik-card: <message>" to the error stream.
void PrintError(std::string_view message);

// The board at this position of the scan (types 2, 4, 8 in scan order), opened with error display
// on so the driver's failure texts reach the error stream. Null (reason printed) when it cannot be.
struct OpenedBoard {
  BoardInfo info;
  std::unique_ptr<CVexoCard> card;
};
// With a host, the boards are those its nub serves (scanned the same way through the nub).
// The scan record of the board at this position; empty (reason printed) when there is none.
std::optional<BoardInfo> BoardAtPosition(std::uint32_t position, const std::string& host = {});
// `driverErrors` off keeps the driver's own lines (named after its internal classes) out of the
// error stream, for a command that says every failure itself.
std::optional<OpenedBoard> OpenBoardAtPosition(std::uint32_t position, const std::string& host = {},
                                               bool driverErrors = true);

// Whether the nub server at `host` (HOST[:PORT], port 7474 when none) takes a connection and
// answers an open as a nub server does; when it does not, the reason, naming the host and port
// and the real cause once (unreachable, refused by its limits, closed or silent before it
// answered, not a nub server). The driver's own
// attempts would print a bare "connect: ..." line per board type and then find no boards.
std::optional<std::string> NubServerUnreachable(const std::string& host);

// The board scan of this computer, or of the computer whose nub is at `host`.
std::vector<BoardInfo> ScanBoards(const std::string& host);
// Why the last scan of remote boards ended before its last board: the connection to the nub
// server failed (its limits filled, it closed, it stopped answering). Nullopt after a whole scan.
std::optional<std::string> ScanProblem();

// "0x%08X"
std::string HexWord(std::uint32_t value);

}  // namespace orvik::cli
