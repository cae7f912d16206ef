// `status [--json] [--watch [SECONDS]]`: every board of this computer in scan order, with who holds
// its locks, what it puts out and how, and the output engine's statistics when a plug-in drives it.
// It only reads: no lock is taken and no register written, so a playing board goes on undisturbed.
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "board_drivers.h"
#include "board_holding.h"
#include "card/reference_status.h"
#include "card/vexo_card.h"
#include "cardmodel/capabilities.h"
#include "cli.h"
#include "output/frame_statistics.h"
#include "outputpath/connector_picture.h"
#include "outputpath/output_path_state.h"

namespace orvik::cli {
namespace {

using nlohmann::ordered_json;
using output::FrameStatistics;
using output::FrameStatisticsSnapshot;
using output::RecordState;

// Interval used when --watch comes without a number of seconds.
constexpr double kDefaultWatchSeconds = 1.0;
// A board's locks, named and ordered as the output engine takes them: card, control, audio.
constexpr const auto& kBoardLocks = output::kBoardLockNames;

// What one connector carries, in words, or why the output path cannot tell.
struct ConnectorLine {
  // The Sdi1 default is always overwritten by DescribeConnectors.
  outputpath::Connector connector = outputpath::Connector::Sdi1;
  // Set when DescribeConnector succeeds; otherwise failure holds its explanation, which
  // ConnectorText prints in place of a description.
  std::optional<outputpath::ConnectorPicture> described;
  std::string failure;
};

// The locks are stored in kBoardLocks order, so index 0 is card, 1 control and 2 audio, as
// PrintBoardText assumes. holding, connectors and reference are filled only when opened is true;
// statistics are read whether or not the board opened.
struct BoardStatus {
  std::uint32_t position = 0;
  BoardInfo info;
  std::optional<LockHolder> locks[3];
  bool opened = false;
  BoardHolding holding;
  std::vector<ConnectorLine> connectors;
  std::optional<ReferenceStatus> reference;
  std::optional<FrameStatisticsSnapshot> statistics;
};

// Each connector of a board with a crosspoint, followed back to the frame stores (nothing read
// but registers).
std::vector<ConnectorLine> DescribeConnectors(CVexoCard& card) {
  // ReadOutputPathState's failure text is not kept. An unreadable path state yields an empty list,
  // which prints no connectors line in text and a null "connectors" in JSON.
  std::string failure;
  const std::optional<outputpath::OutputPathState> state =
      outputpath::ReadOutputPathState(card, failure);
  if (!state) return {};
  std::vector<ConnectorLine> lines;
  for (const outputpath::Connector connector : outputpath::ConnectorsOf(*state)) {
    ConnectorLine line;
    line.connector = connector;
    outputpath::ConnectorPicture described;
    if (outputpath::DescribeConnector(*state, connector, described, line.failure)) {
      line.described = std::move(described);
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

// "1920x1080 @ 25.00i, YCbCr 4:2:2 10-bit, through the LUT", "key", "no signal".
std::string ConnectorText(const ConnectorLine& line, const BoardHolding& holding) {
  // Order of choice: the failure text; the bare Carries text when there is no signal or the
  // connector carries key; the connector's own format code; the board's held format when it is
  // Known; otherwise the bare Carries text.
  if (!line.described) return line.failure;
  const outputpath::ConnectorPicture& d = *line.described;
  if (!d.signal || d.key) return d.Carries();
  if (d.videoFormat != 0) return FormatTextOfCode(d.videoFormat) + ", " + d.Carries();
  if (holding.formatState != FormatState::Known) return d.Carries();
  return FormatTextOfCode(holding.videoFormat) + ", " + d.Carries();
}

// The lock holders are read before the board is opened, and the statistics record is read even
// when Open fails, so an unopenable board still reports its locks and engine.
BoardStatus ReadBoardStatus(const BoardInfo& info, std::uint32_t position) {
  BoardStatus status;
  status.position = position;
  status.info = info;
  for (std::size_t i = 0; i < 3; ++i) {
    status.locks[i] = output::BoardLockHolder(kBoardLocks[i].kind, position);
  }
  CVexoCard card;
  status.opened = card.Open(static_cast<std::uint16_t>(info.boardNumber), false,
                            static_cast<std::int32_t>(info.boardType), nullptr);
  if (status.opened) {
    status.holding = ReadBoardHolding(card, info.boardID);
    // Connectors are described only for boards whose holding reports routing.
    if (status.holding.routing) status.connectors = DescribeConnectors(card);
    status.reference = ReadReferenceStatus(card);
  }
  status.statistics = output::ReadFrameStatistics(info.boardType, info.boardNumber);
  return status;
}

double Milliseconds(std::int64_t ns) { return static_cast<double>(ns) / 1e6; }

// Wall-clock time, because the record's lastWriteUnixNs is compared against it; the steady clock
// would not share its epoch.
std::int64_t UnixNs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // tv_sec is widened to 64 bits before the multiply, so the nanosecond count does not overflow a
  // narrower time_t.
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// Fixed-point text with exactly `decimals` digits after the point, e.g. Fixed(0.5, 3) gives
// "0.500".
std::string Fixed(double value, int decimals) {
  std::ostringstream text;
  text.setf(std::ios::fixed);
  text.precision(decimals);
  text << value;
  return text.str();
}

// Per-second rates of a board between two reads of the same writer's record.
struct Rates {
  double written = 0;
  double skipped = 0;
  double late = 0;
  double repeated = 0;
  double unseen = 0;
};

// The three skip reasons summed; used both for the printed total and for the skipped rate.
std::uint64_t Skipped(const FrameStatistics& s) {
  return s.skippedBusy + s.skippedChanging + s.skippedUnwritable;
}

// No rate is given unless both reads come from the same record: same writer pid, same creation
// time, and neither torn nor not-a-record. Ended and Stale records still qualify. Example: written
// going from 100 to 350 over 2.0 s gives 125 written/s.
std::optional<Rates> RatesBetween(const FrameStatisticsSnapshot& before,
                                  const FrameStatisticsSnapshot& now, double seconds) {
  if (seconds <= 0 || before.writerPid != now.writerPid ||
      before.statistics.createdUnixNs != now.statistics.createdUnixNs ||
      before.state == RecordState::Torn || now.state == RecordState::Torn ||
      before.state == RecordState::NotARecord || now.state == RecordState::NotARecord) {
    return std::nullopt;
  }
  const FrameStatistics& a = before.statistics;
  const FrameStatistics& b = now.statistics;
  const auto rate = [seconds](std::uint64_t from, std::uint64_t to) {
    // A counter that went backwards yields 0 instead of a huge wrapped unsigned difference.
    return to >= from ? static_cast<double>(to - from) / seconds : 0.0;
  };
  return Rates{rate(a.written, b.written), rate(Skipped(a), Skipped(b)), rate(a.late, b.late),
               rate(a.repeated, b.repeated), rate(a.unseen, b.unseen)};
}

// A free lock is JSON null; a holder with pid 0 keeps its command but gets a null pid.
ordered_json LockJson(const std::optional<LockHolder>& holder) {
  if (!holder) return nullptr;
  ordered_json json;
  json["pid"] = holder->pid == 0 ? ordered_json(nullptr) : ordered_json(holder->pid);
  json["command"] = holder->command;
  return json;
}

ordered_json StatisticsJson(const FrameStatisticsSnapshot& snapshot,
                            const std::optional<Rates>& rates) {
  ordered_json json;
  json["state"] = output::RecordStateName(snapshot.state);
  json["writerPid"] = snapshot.writerPid;
  // The writer's command name is looked up only for a live record.
  json["writerCommand"] = snapshot.state == RecordState::Live
                              ? output::ProcessCommandName(snapshot.writerPid)
                              : std::string();
  // A not-a-record snapshot gets only state, writer fields and the problem text, with no counters.
  if (snapshot.state == RecordState::NotARecord) {
    json["problem"] = "the record " + output::RecordProblemText(snapshot.problem);
    return json;
  }
  // A torn record's numbers are whatever the dying writer left half-way: none are given.
  if (snapshot.state == RecordState::Torn) return json;
  const FrameStatistics& s = snapshot.statistics;
  json["offered"] = s.offered;
  json["written"] = s.written;
  json["black"] = s.black;
  json["skippedBusy"] = s.skippedBusy;
  json["skippedChanging"] = s.skippedChanging;
  json["skippedUnwritable"] = s.skippedUnwritable;
  json["late"] = s.late;
  json["repeated"] = s.repeated;
  json["unseen"] = s.unseen;
  // Integer division turns nanoseconds into whole milliseconds, dropping the remainder.
  json["lastWriteUnixMs"] = s.lastWriteUnixNs / 1'000'000;
  json["lastOutputFrameMs"] = Milliseconds(s.lastOutputFrameNs);
  json["worstOutputFrameMs"] = Milliseconds(s.worstOutputFrameNs);
  // With no timed frames the mean is given as 0 rather than dividing by zero.
  json["meanOutputFrameMs"] =
      s.timedFrames == 0 ? 0.0
                         : Milliseconds(s.totalOutputFrameNs) / static_cast<double>(s.timedFrames);
  json["videoFormat"] = s.videoFormat;
  json["frameBufferFormat"] = s.frameBufferFormat;
  json["lut"] = s.lutEnabled != 0;
  json["frameIntervalMs"] = Milliseconds(s.frameIntervalNs);
  if (rates) {
    json["rates"] = {{"writtenPerSecond", rates->written},
                     {"skippedPerSecond", rates->skipped},
                     {"latePerSecond", rates->late},
                     {"repeatedPerSecond", rates->repeated},
                     {"unseenPerSecond", rates->unseen}};
  }
  return json;
}

// The reference the board's output timing follows, as its genlock circuit reports it.
ordered_json ReferenceJson(const ReferenceStatus& r) {
  // Phase and drift are converted from nanoseconds to milliseconds and the drift window from
  // milliseconds to seconds.
  return {{"source", ReferenceSourceName(r.selected)},
          {"locked", r.locked},
          {"inputMissing", r.inputMissing},
          {"phaseMs", static_cast<double>(r.phaseNs) / 1e6},
          {"driftMs", static_cast<double>(r.driftNs) / 1e6},
          {"driftWindowSeconds", r.driftWindowMs / 1000.0},
          {"driftPpm", r.DriftPpm()}};
}

// A locked reference returns early with no phase or drift; a zero drift window stops after the
// phase.
std::string ReferenceText(const ReferenceStatus& r) {
  std::string text = "  reference: " + ReferenceSourceName(r.selected);
  if (r.locked) return text + ", locked to the house reference, in phase with it\n";
  text += r.inputMissing ? ", no signal there: running free on its own crystal"
                         : ", running free on its own crystal";
  text += ", " + Fixed(static_cast<double>(r.phaseNs) / 1e6, 3) + " ms from the house reference";
  if (r.driftWindowMs == 0) return text + "\n";
  const double window = r.driftWindowMs / 1000.0;
  // "+" is added by hand for non-negative values because Fixed prints only the minus sign. A
  // window of 59.5 s or more reads "minute": 60000 ms gives "in the last minute", 30000 ms gives
  // "in the last 30.0 s".
  text += ", drift " + std::string(r.driftNs >= 0 ? "+" : "") +
          Fixed(static_cast<double>(r.driftNs) / 1e6, 3) + " ms in the last " +
          (window >= 59.5 ? std::string("minute") : Fixed(window, 1) + " s") + " (" +
          std::string(r.DriftPpm() >= 0 ? "+" : "") + Fixed(r.DriftPpm(), 2) + " ppm)";
  return text + "\n";
}

// Builds one board's object: identity, locks, opened flag, the holding fields, then connectors,
// reference and statistics.
ordered_json BoardJson(const BoardStatus& b, const std::optional<Rates>& rates) {
  ordered_json json;
  json["position"] = b.position;
  json["id"] = HexWord(b.info.boardID);
  json["name"] = std::string(b.info.DescriptionText());
  ordered_json locks;
  for (std::size_t i = 0; i < 3; ++i)
    locks[std::string(kBoardLocks[i].word)] = LockJson(b.locks[i]);
  json["locks"] = locks;
  json["opened"] = b.opened;
  const BoardHolding& h = b.holding;
  const ordered_json holding = HoldingJson(h);
  // The holding's fields are merged into the top level of the board object rather than nested.
  // Keys assigned later, such as connectors, reference and statistics, would replace a holding key
  // of the same name.
  for (auto item = holding.begin(); item != holding.end(); ++item) json[item.key()] = *item;
  if (h.routing) {
    ordered_json connectors;
    for (const ConnectorLine& line : b.connectors) {
      ordered_json entry;
      entry["carries"] = ConnectorText(line, h);
      if (line.described) {
        const outputpath::ConnectorPicture& d = *line.described;
        entry["signal"] = d.signal;
        if (d.signal) {
          // Key takes precedence over the colour model, so a key connector says "key" whatever its
          // model.
          entry["components"] = d.key                                     ? "key"
                                : d.model == outputpath::ColourModel::Rgb ? "RGB"
                                                                          : "YCbCr";
          entry["sampling"] = d.sampling == outputpath::Sampling::FourTwoTwo ? "4:2:2" : "4:4:4";
          entry["width"] = d.width;
          entry["height"] = d.height;
          entry["fieldOrder"] = outputpath::FieldOrderName(d.fieldOrder);
          entry["dualLink"] = d.dualLink;
          entry["throughLut"] = d.throughLut;
        }
        // The route is given whether or not the connector has a signal.
        entry["route"] = d.route;
      } else {
        entry["problem"] = line.failure;
      }
      // Entries are keyed by connector, so two lines with the same key leave only the last.
      connectors[std::string(outputpath::ConnectorKey(line.connector))] = entry;
    }
    json["connectors"] = connectors;
  } else {
    json["connectors"] = nullptr;
  }
  json["reference"] = b.reference ? ReferenceJson(*b.reference) : ordered_json(nullptr);
  json["statistics"] = b.statistics ? StatisticsJson(*b.statistics, rates) : ordered_json(nullptr);
  return json;
}

std::string LockText(std::string_view kind, const std::optional<LockHolder>& holder) {
  if (!holder) return std::string(kind) + " free";
  return std::string(kind) + " held by " + DescribeProcess(*holder);
}

// What the engine's frames carried, as its record says, and where the board now holds something
// else: the record says what the engine last wrote, the registers what the board holds now, and a
// black frame, another tool or another process may have written the board since.
void PrintEngineFramesText(std::ostream& out, const FrameStatistics& s,
                           const std::optional<BoardHolding>& holding) {
  // The record takes the card output's state with its first frame.
  if (s.offered == 0 && s.written == 0 && s.black == 0) return;
  // The format the engine last wrote, from its record, with the format code given in brackets.
  out << "    its frames: "
      << (s.videoFormat != 0
              ? FormatTextOfCode(s.videoFormat) + " (format " + std::to_string(s.videoFormat) + ")"
              : std::string("no format"))
      << ", frame-buffer format " << s.frameBufferFormat << ", LUT "
      << (s.lutEnabled != 0 ? "on" : "off");
  std::vector<std::string> changed;
  if (holding) {
    const BoardHolding& h = *holding;
    // A format that is not Known counts as 0, "no format", for the comparison.
    const std::uint32_t boardFormat = h.formatState == FormatState::Known ? h.videoFormat : 0;
    // An unreadable format is not compared at all, so it never shows up as a change.
    if (h.formatState != FormatState::Unreadable && boardFormat != s.videoFormat) {
      changed.push_back(boardFormat != 0 ? "format " + std::to_string(boardFormat)
                                         : std::string("no format"));
    }
    // The frame-buffer format and LUT are compared only when the holding could read them.
    if (h.frameBufferFormat && *h.frameBufferFormat != s.frameBufferFormat) {
      changed.push_back("frame-buffer format " + std::to_string(*h.frameBufferFormat));
    }
    if (h.lutOn && *h.lutOn != (s.lutEnabled != 0)) {
      changed.push_back(std::string("LUT ") + (*h.lutOn ? "on" : "off"));
    }
  }
  if (!changed.empty()) {
    out << "; the board now holds ";
    for (std::size_t i = 0; i < changed.size(); ++i) {
      // Joins the differences as "a", "a and b" or "a, b and c".
      out << (i == 0 ? "" : i + 1 == changed.size() ? " and " : ", ") << changed[i];
    }
    out << " (written since: a closing black frame, another tool or another process)";
  }
  out << '\n';
}

void PrintStatisticsText(std::ostream& out, const FrameStatisticsSnapshot& snapshot,
                         const std::optional<Rates>& rates,
                         const std::optional<BoardHolding>& holding) {
  // The record's writer pid, used in each state's heading.
  const std::string writer = "process " + std::to_string(snapshot.writerPid);
  switch (snapshot.state) {
    case RecordState::NotARecord:
      out << "  engine: not a record: the statistics record "
          << output::RecordProblemText(snapshot.problem) << "; not shown\n";
      return;
    case RecordState::Torn:
      out << "  engine: the statistics record of " << writer
          << " was left half-written (its writer died during an update); not shown\n";
      return;
    // Only a live record looks up the writer's command name.
    case RecordState::Live:
      out << "  engine (" << writer << " " << output::ProcessCommandName(snapshot.writerPid)
          << ", live):";
      break;
    case RecordState::Ended:
      out << "  engine (" << writer << ", ended; its last numbers):";
      break;
    case RecordState::Stale:
      out << "  engine (" << writer << ", gone without closing; its last numbers):";
      break;
  }
  const FrameStatistics& s = snapshot.statistics;
  out << " offered " << s.offered << ", written " << s.written << ", black " << s.black
      << ", skipped " << Skipped(s) << " (busy " << s.skippedBusy << ", changing "
      << s.skippedChanging << ", unwritable " << s.skippedUnwritable << "), late " << s.late
      << ", repeated " << s.repeated << ", unseen " << s.unseen << '\n';
  out << "    OutputFrame last " << Fixed(Milliseconds(s.lastOutputFrameNs), 2) << " ms, worst "
      << Fixed(Milliseconds(s.worstOutputFrameNs), 2) << " ms";
  if (s.timedFrames != 0) {
    out << ", mean "
        << Fixed(Milliseconds(s.totalOutputFrameNs) / static_cast<double>(s.timedFrames), 2)
        << " ms";
  }
  // A lastWriteUnixNs of 0 means no write was recorded, so the age is left out.
  if (s.lastWriteUnixNs != 0) {
    out << "; last write " << Fixed(static_cast<double>(UnixNs() - s.lastWriteUnixNs) / 1e9, 1)
        << " s ago";
  }
  out << '\n';
  PrintEngineFramesText(out, s, holding);
  // Rates exist only from the second redraw of a board onward, when RatesBetween accepted the
  // pair.
  if (rates) {
    out << "    since the last redraw: " << Fixed(rates->written, 1) << " written/s, "
        << Fixed(rates->skipped, 1) << " skipped/s, " << Fixed(rates->late, 1) << " late/s, "
        << Fixed(rates->repeated, 1) << " repeated/s, " << Fixed(rates->unseen, 1) << " unseen/s\n";
  }
}

void PrintBoardText(std::ostream& out, const BoardStatus& b, const std::optional<Rates>& rates) {
  out << "board " << b.position << ": " << HexWord(b.info.boardID) << " "
      << b.info.DescriptionText() << '\n';
  // Indices 0, 1 and 2 follow the kBoardLocks order: card, control, audio.
  out << "  locks: " << LockText("card", b.locks[0]) << ", " << LockText("control", b.locks[1])
      << ", " << LockText("audio", b.locks[2]) << '\n';
  if (!b.opened) {
    out << "  the board could not be opened\n";
  } else {
    const BoardHolding& h = b.holding;
    out << HoldingText(h, "  ");
    // No connectors line when the board has no routing or its output path could not be read.
    if (!b.connectors.empty()) {
      out << "  connectors: ";
      for (std::size_t i = 0; i < b.connectors.size(); ++i) {
        out << (i == 0 ? "" : "; ") << outputpath::ConnectorLabel(b.connectors[i].connector) << ": "
            << ConnectorText(b.connectors[i], h);
      }
      out << '\n';
    }
    if (b.reference) out << ReferenceText(*b.reference);
  }
  if (b.statistics) {
    // The holding is passed only from an opened board, so PrintEngineFramesText compares against
    // registers that were actually read.
    PrintStatisticsText(out, *b.statistics, rates,
                        b.opened ? std::optional<BoardHolding>(b.holding) : std::nullopt);
  } else {
    out << "  engine: no plug-in has driven this board\n";
  }
}

struct WatchOptions {
  bool watch = false;
  double seconds = kDefaultWatchSeconds;
  // Empty means redraw until the process is stopped.
  std::optional<std::uint64_t> count;  // redraws, then stop
};

}  // namespace

int RunStatusCommand(CommandLine& line) {
  const bool json = line.TakeFlag("--json");
  WatchOptions watch;
  // The bare --watch is taken here; the --watch=N form reaches the loop below as an unknown flag.
  watch.watch = line.TakeFlag("--watch");
  std::optional<std::string_view> countText;
  // Each recognised flag is taken at the end of the pass, so UnknownFlag moves on to the next one
  // instead of returning the same flag forever.
  while (const auto flag = line.UnknownFlag()) {
    if (flag->starts_with("--watch=")) {
      watch.watch = true;
      // substr(8) drops the 8-character "--watch=" prefix, and likewise "--count=" below.
      const auto seconds = ParseNumber(flag->substr(8));
      if (!seconds || *seconds == 0) {
        PrintError("status: --watch takes a whole number of seconds, 1 or more");
        return kExitUsage;
      }
      watch.seconds = *seconds;
    } else if (flag->starts_with("--count=")) {
      // The count is only stored here and checked after the loop, because --watch may follow
      // --count on the command line.
      countText = flag->substr(8);
    } else {
      PrintError("status: unknown option " + std::string(*flag));
      return kExitUsage;
    }
    line.TakeFlag(*flag);
  }
  const std::vector<std::string_view>& args = line.Positional();
  // A single positional is accepted only as the SECONDS of a bare --watch, and it replaces any
  // --watch=N value.
  if (args.size() > 1 || (args.size() == 1 && !watch.watch)) {
    PrintError("status takes no arguments but --watch's SECONDS");
    return kExitUsage;
  }
  if (args.size() == 1) {
    const auto seconds = ParseNumber(args[0]);
    if (!seconds || *seconds == 0) {
      PrintError("status: --watch takes a whole number of seconds, 1 or more");
      return kExitUsage;
    }
    watch.seconds = *seconds;
  }
  if (countText) {
    const auto count = ParseNumber(*countText);
    // A count without --watch is refused as a usage error.
    if (!count || *count == 0 || !watch.watch) {
      PrintError("status: --count=N (1 or more) goes with --watch");
      return kExitUsage;
    }
    watch.count = *count;
  }

  const bool terminal = ::isatty(STDOUT_FILENO) != 0;
  // The last snapshot and time of each board, keyed by scan position. If boards reorder between
  // scans, RatesBetween's writer and creation-time check keeps records of different boards from
  // being paired.
  std::map<std::uint32_t, std::pair<FrameStatisticsSnapshot, std::chrono::steady_clock::time_point>>
      previous;
  for (std::uint64_t redraw = 0;; ++redraw) {
    // Boards are rescanned on every redraw, so boards that appear or vanish show up on the next
    // page.
    const std::vector<BoardInfo> boards = ScanBoards({});
    std::ostringstream page;
    ordered_json all = ordered_json::array();
    // One time point serves every board of a redraw and becomes the next redraw's baseline.
    const auto now = std::chrono::steady_clock::now();
    for (std::uint32_t position = 0; position < boards.size(); ++position) {
      const BoardStatus status = ReadBoardStatus(boards[position], position);
      std::optional<Rates> rates;
      if (status.statistics) {
        if (const auto before = previous.find(position); before != previous.end()) {
          const double seconds = std::chrono::duration<double>(now - before->second.second).count();
          rates = RatesBetween(before->second.first, *status.statistics, seconds);
        }
        // The new snapshot replaces the old one only after the rate has been taken from it.
        previous[position] = {*status.statistics, now};
      }
      if (json) {
        all.push_back(BoardJson(status, rates));
      } else {
        PrintBoardText(page, status, rates);
      }
    }
    if (json) {
      // One JSON document per redraw, on one line when watching, so that a reader takes lines.
      std::cout << (watch.watch ? ordered_json{{"boards", all}}.dump()
                                : ordered_json{{"boards", all}}.dump(2))
                << '\n';
    } else {
      if (boards.empty()) page << "no board found (see 'orvik-card scan')\n";
      // On a terminal the page is redrawn in place; elsewhere each redraw follows the last.
      if (watch.watch && terminal) std::cout << "\x1b[H\x1b[2J";
      std::cout << page.str();
      if (watch.watch && !terminal) std::cout << '\n';
    }
    std::cout.flush();
    // Without --watch the loop runs once. With --count=3, redraws 0, 1 and 2 are printed and the
    // loop ends before sleeping a third time.
    if (!watch.watch || (watch.count && redraw + 1 >= *watch.count)) break;
    std::this_thread::sleep_for(std::chrono::duration<double>(watch.seconds));
  }
  return kExitOk;
}

}  // namespace orvik::cli
