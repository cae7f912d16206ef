// `stream`: what a connector of the board carries, on the network as an SMPTE ST 2110-20
// (RFC 4175) RTP stream with its SDP, frame by frame at the board's vertical interrupt. A reader
// like `capture` and `monitor`: no lock is taken, nothing is written to the board, and the
// plug-in's frame statistics are neither read nor written.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "board_stream.h"
#include "cli.h"
#include "ipstream/rfc4175_packer.h"
#include "ipstream/udp_sender.h"
#include "outputpath/connector_picture.h"

namespace orvik::cli {
namespace {

// The bounds of --mtu, both inclusive. NumberIn refuses a value outside 128 to 9000 before any
// board is opened.
constexpr std::uint32_t kLowestMtu = 128;
constexpr std::uint32_t kHighestMtu = 9000;
// RTP's dynamic payload types run from 96 to 127. --payload-type must name one of them, and the
// first one is the default.
constexpr std::uint32_t kFirstDynamicPayloadType = 96;
constexpr std::uint32_t kLastPayloadType = 127;
// A board's ports: RTP on PORT, the next board on PORT + 2 (RTP keeps odd ports for RTCP).
constexpr std::uint32_t kPortStep = 2;
// How long the main loop in Stream sleeps between redrawing the progress and checking whether
// every stream has finished. A stop signal can therefore wait up to this long before the streams
// are stopped.
constexpr auto kProgressTick = std::chrono::milliseconds(250);
// Without a terminal, a progress line this often when the stream has no end, else at each tenth.
constexpr auto kLoggedProgressEvery = std::chrono::seconds(10);
// The progress is cut into tenths. With --frames 250, a board at 80 frames is at step 80 * 10 /
// 250 = 3.
constexpr int kLoggedProgressSteps = 10;

// Only AskToStop writes this flag, and only the loop in Stream reads it. Nothing resets it.
std::atomic<bool> stopAsked{false};
// Installed for SIGINT and SIGTERM only while the streams run. It only stores the flag; all the
// stopping happens on the main thread.
extern "C" void AskToStop(int) { stopAsked = true; }

// The parsed options of one `stream` run. An empty frames means the stream has no end. An empty
// sdpPath writes no SDP file. ttl stays 0 unless --ttl gives 1 to 255.
struct StreamArguments {
  bool all = false;
  outputpath::Connector output = outputpath::Connector::Sdi1;
  ipstream::Destination destination;
  std::string sdpPath;
  std::optional<std::uint64_t> frames;
  std::uint32_t mtu = ipstream::kDefaultMtu;
  std::uint32_t payloadType = kFirstDynamicPayloadType;
  std::uint32_t ttl = 0;
  std::string interfaceName;
  bool json = false;
};

// Parses text and checks it against an inclusive range. On failure it prints an error naming the
// option and the rejected text, for example "--mtu takes a number from 128 to 9000, not '64'".
std::optional<std::uint32_t> NumberIn(std::string_view option, std::string_view text,
                                      std::uint32_t lowest, std::uint32_t highest) {
  const std::optional<std::uint32_t> number = ParseNumber(text);
  if (!number || *number < lowest || *number > highest) {
    PrintError("stream: " + std::string(option) + " takes a number from " + std::to_string(lowest) +
               " to " + std::to_string(highest) + ", not '" + std::string(text) + "'");
    return std::nullopt;
  }
  return number;
}

// --json and --all are taken first as plain flags. Every other flag arrives through UnknownFlag as
// NAME or NAME=VALUE. A repeated option overwrites the earlier value, so the last one wins.
std::optional<StreamArguments> ParseStreamArguments(CommandLine& line) {
  StreamArguments parsed;
  parsed.json = line.TakeFlag("--json");
  parsed.all = line.TakeFlag("--all");
  std::optional<std::string> to;
  while (const auto flag = line.UnknownFlag()) {
    const std::string option(*flag);
    // The flag is removed from the line before it is handled, so each pass of the loop meets the
    // next unknown flag.
    line.TakeFlag(option);
    const std::size_t equals = option.find('=');
    const std::string name = option.substr(0, equals);
    // A flag without '=' gets an empty value. Each option judges that itself: --sdp and
    // --interface refuse it outright.
    const std::string value = equals == std::string::npos ? "" : option.substr(equals + 1);
    if (name == "--output") {
      const std::optional<outputpath::Connector> output = outputpath::ConnectorOfKey(value);
      // FrameStore is a connector key the lookup can return, but it carries no connector signal to
      // stream, so it is refused here.
      if (!output || *output == outputpath::Connector::FrameStore) {
        PrintError("stream: --output takes sdi1, sdi2, hdmi or analog, not '" + value + "'");
        return std::nullopt;
      }
      parsed.output = *output;
    } else if (name == "--to") {
      // Kept as text and parsed only after all options, so an error in it is reported once, after
      // the other options were checked.
      to = value;
    } else if (name == "--sdp") {
      if (value.empty()) {
        PrintError("stream: --sdp needs a file name");
        return std::nullopt;
      }
      parsed.sdpPath = value;
    } else if (name == "--frames") {
      // At least one frame is required. The upper bound is the 32-bit maximum, although the field
      // holds 64 bits.
      const auto n = NumberIn(name, value, 1, 0xFFFFFFFFu);
      if (!n) return std::nullopt;
      parsed.frames = *n;
    } else if (name == "--mtu") {
      const auto n = NumberIn(name, value, kLowestMtu, kHighestMtu);
      if (!n) return std::nullopt;
      parsed.mtu = *n;
    } else if (name == "--payload-type") {
      const auto n = NumberIn(name, value, kFirstDynamicPayloadType, kLastPayloadType);
      if (!n) return std::nullopt;
      parsed.payloadType = *n;
    } else if (name == "--ttl") {
      const auto n = NumberIn(name, value, 1, 255);
      if (!n) return std::nullopt;
      parsed.ttl = *n;
    } else if (name == "--interface") {
      if (value.empty()) {
        PrintError("stream: --interface needs a network interface's name");
        return std::nullopt;
      }
      parsed.interfaceName = value;
    } else {
      PrintError("stream: unknown option " + option);
      return std::nullopt;
    }
  }
  // The destination is given only by --to. A bare word is refused, with a hint, rather than taken
  // as an address.
  if (!line.Positional().empty()) {
    PrintError("stream: takes no argument '" + std::string(line.Positional().front()) +
               "'; the destination goes with --to ADDR[:PORT]");
    return std::nullopt;
  }
  if (!to) {
    PrintError(
        "stream: where to? give --to ADDR[:PORT] (127.0.0.1, or a multicast group such as "
        "239.10.0.1)");
    return std::nullopt;
  }
  std::string failure;
  // ParseDestination fills failure with its reason when it returns nothing.
  const std::optional<ipstream::Destination> destination = ipstream::ParseDestination(*to, failure);
  if (!destination) {
    PrintError("stream: --to: " + failure);
    return std::nullopt;
  }
  parsed.destination = *destination;
  return parsed;
}

// With --all each board's SDP goes beside the named file: rig.sdp -> rig-board1.sdp.
std::string SdpPathOf(const StreamArguments& args, std::uint32_t position) {
  // Without --all, or without --sdp, the path is returned unchanged.
  if (args.sdpPath.empty() || !args.all) return args.sdpPath;
  const std::size_t slash = args.sdpPath.rfind('/');
  const std::size_t dot = args.sdpPath.rfind('.');
  // A dot counts as an extension only after the last slash. "rig.sdp" at board 1 gives
  // "rig-board1.sdp", and "dir.v2/rig" gives "dir.v2/rig-board1".
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  const std::string suffix = "-board" + std::to_string(position);
  if (!hasExtension) return args.sdpPath + suffix;
  return args.sdpPath.substr(0, dot) + suffix + args.sdpPath.substr(dot);
}

// The nanosecond stamps of the first and last frame sent, as seconds. This is zero while only one
// frame has gone out.
double Seconds(const BoardStreamCounts& counts) {
  return static_cast<double>(counts.lastSentNs - counts.firstSentNs) / 1e9;
}

// Of the RTP packets (UDP payloads), over the time from the first frame to the last.
double MegabitsPerSecond(const BoardStreamCounts& counts) {
  const double seconds = Seconds(counts);
  // One frame has no interval to measure, so the rate stays 0 until a second frame is sent.
  if (counts.sent < 2 || seconds <= 0) return 0;
  // The bytes of the frames after the first, over the intervals between them.
  const double perFrame = static_cast<double>(counts.bytes) / static_cast<double>(counts.sent);
  // Example: 10 frames of 10,000,000 bytes over 0.36 s give 1,000,000 bytes per frame. Then
  // 1,000,000 × 9 × 8 / 0.36 / 1e6 = 200 Mbit/s.
  return perFrame * static_cast<double>(counts.sent - 1) * 8 / seconds / 1e6;
}

// Formatted into a 32-byte buffer; anything longer is cut off by snprintf.
std::string Fixed(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// One segment per board, joined by " | ". "no signal" is shown only while nothing has been sent.
// Once a frame has gone out, the counts are shown even if the signal is later lost.
std::string ProgressText(const std::vector<std::unique_ptr<BoardStream>>& streams) {
  std::string text;
  for (const std::unique_ptr<BoardStream>& stream : streams) {
    const BoardStreamCounts& counts = stream->Counts();
    if (!text.empty()) text += " | ";
    text += "board " + std::to_string(stream->Settings().position) + ": ";
    if (stream->NoSignal() && counts.sent == 0) {
      text += "no signal";
      continue;
    }
    text += std::to_string(counts.sent.load()) + " frames sent, " +
            std::to_string(counts.skipped.load()) + " skipped, " +
            std::to_string(counts.packets.load()) + " packets, " +
            Fixed(MegabitsPerSecond(counts), 1) + " Mbit/s";
  }
  return text;
}

// The progress on the error stream: redrawn in place on a terminal; elsewhere a plain line at
// each tenth of the frames asked for (or every few seconds without an end), so a log stays short.
class StreamProgress {
 public:
  // Whether stderr is a terminal is decided once, here. That choice fixes redrawing versus logging
  // for the whole run.
  explicit StreamProgress(std::optional<std::uint64_t> frames)
      : terminal_(isatty(STDERR_FILENO) != 0), frames_(frames) {}

  // A text on the standard output (a printed SDP), kept apart from the progress line.
  void Print(const std::string& text) {
    // Takes the same mutex as Say and Update, so text written from a stream's callback never lands
    // inside a progress line being drawn.
    const std::lock_guard lock(mutex_);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }

  void Say(const std::string& line) {
    const std::lock_guard lock(mutex_);
    // On a terminal, the drawn progress line is overwritten with as many spaces as it had, then
    // the cursor returns to column 0. Clearing shown_ makes the next Update draw the line again,
    // even if its text is unchanged.
    if (terminal_ && !shown_.empty()) {
      std::fprintf(stderr, "\r%-*s\r", static_cast<int>(shown_.size()), "");
      shown_.clear();
    }
    // A newline is added only when the line lacks one.
    std::fprintf(stderr, "%s%s", line.c_str(), line.ends_with('\n') ? "" : "\n");
    std::fflush(stderr);
  }

  void Update(const std::vector<std::unique_ptr<BoardStream>>& streams) {
    const std::lock_guard lock(mutex_);
    const std::string text = ProgressText(streams);
    if (terminal_) {
      if (text == shown_) return;
      // A shorter text is padded with spaces over the rest of the old line. An old line of 40
      // characters followed by one of 35 gets 5 spaces.
      const std::size_t pad = shown_.size() > text.size() ? shown_.size() - text.size() : 0;
      std::fprintf(stderr, "\r%s%s", text.c_str(), std::string(pad, ' ').c_str());
      shown_ = text;
      std::fflush(stderr);
      return;
    }
    const auto now = std::chrono::steady_clock::now();
    bool due = false;
    // With a frame count, progress follows the slowest board. A line is logged only when that
    // board reaches a new tenth, so there are at most ten such lines plus the final one.
    if (frames_) {
      std::uint64_t least = UINT64_MAX;
      for (const std::unique_ptr<BoardStream>& stream : streams)
        least = std::min<std::uint64_t>(least, stream->Counts().sent);
      const int step = static_cast<int>(least * kLoggedProgressSteps / *frames_);
      due = step > loggedStep_;
      // The max keeps the logged step from going back.
      loggedStep_ = std::max(loggedStep_, step);
    } else {
      // Without a frame count, a line is logged each time ten seconds have passed since the last
      // logged line, or since construction.
      due = now - loggedAt_ >= kLoggedProgressEvery;
    }
    if (!due) return;
    loggedAt_ = now;
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
  }

  // Ends the line drawn in place with a newline, so the summary that follows starts on a line of
  // its own.
  void Finish() {
    const std::lock_guard lock(mutex_);
    if (terminal_ && !shown_.empty()) std::fputc('\n', stderr);
    shown_.clear();
  }

 private:
  std::mutex mutex_;
  bool terminal_;
  std::optional<std::uint64_t> frames_;
  std::string shown_;
  int loggedStep_ = 0;
  std::chrono::steady_clock::time_point loggedAt_ = std::chrono::steady_clock::now();
};

// sdp is null when no file was written. format appears only when the stream knows one, and failure
// only when it is non-empty.
nlohmann::json SummaryJson(const BoardStream& stream) {
  const BoardStreamSettings& settings = stream.Settings();
  const BoardStreamCounts& counts = stream.Counts();
  nlohmann::json board = {
      {"board", settings.position},
      {"output", outputpath::ConnectorKey(settings.output)},
      {"destination", settings.sender.destination.address},
      {"port", settings.sender.destination.port},
      {"multicast", settings.sender.destination.multicast},
      {"payloadType", settings.payloadType},
      {"mtu", settings.mtu},
      {"framesSent", counts.sent.load()},
      {"framesSkipped", counts.skipped.load()},
      {"packets", counts.packets.load()},
      {"bytes", counts.bytes.load()},
      {"seconds", Seconds(counts)},
      {"mbitPerSecond", MegabitsPerSecond(counts)},
      {"formatChanges", counts.formatChanges.load()},
      {"noSignal", stream.NoSignal()},
  };
  board["sdp"] =
      settings.sdpPath.empty() ? nlohmann::json(nullptr) : nlohmann::json(settings.sdpPath);
  if (const std::optional<ipstream::StreamFormat> format = stream.Format()) {
    board["format"] = {{"sampling", ipstream::SamplingName(format->sampling)},
                       {"width", format->width},
                       {"height", format->height},
                       {"rate", std::to_string(format->rateNumerator) + "/" +
                                    std::to_string(format->rateDenominator)},
                       {"interlaced", format->Interlaced()},
                       {"text", ipstream::FormatText(*format)}};
  }
  const std::string failure = stream.Failure();
  if (!failure.empty()) board["failure"] = failure;
  return board;
}

std::string SummaryLine(const BoardStream& stream) {
  const BoardStreamSettings& settings = stream.Settings();
  const BoardStreamCounts& counts = stream.Counts();
  std::string line = "board " + std::to_string(settings.position) + " " +
                     std::string(outputpath::ConnectorLabel(settings.output));
  if (const std::optional<ipstream::StreamFormat> format = stream.Format())
    line += " (" + ipstream::FormatText(*format) + ")";
  line += " -> " + settings.sender.destination.address + ":" +
          std::to_string(settings.sender.destination.port) + ": " +
          std::to_string(counts.sent.load()) + " frames sent, " +
          std::to_string(counts.skipped.load()) + " skipped, " +
          std::to_string(counts.packets.load()) + " packets, " +
          Fixed(MegabitsPerSecond(counts), 1) + " Mbit/s";
  if (!settings.sdpPath.empty()) line += "; SDP " + settings.sdpPath;
  return line;
}

int Stream(const StreamArguments& args, std::uint32_t position) {
  std::vector<std::uint32_t> positions;
  if (args.all) {
    // With --all, the boards are positions 0 to n−1 of the scan, whatever position the command
    // line named.
    const std::size_t boards = ScanBoards({}).size();
    if (boards == 0) {
      PrintError("stream: this computer has no boards");
      return kExitFailure;
    }
    for (std::uint32_t p = 0; p < boards; ++p) positions.push_back(p);
  } else {
    positions.push_back(position);
  }
  // Each board takes the base port plus 2 per board before it. A base port of 65534 with two
  // boards would need 65536, so the run is refused before any board is opened.
  if (args.destination.port + kPortStep * (positions.size() - 1) > 65535) {
    PrintError("stream: the boards' ports (" + std::to_string(args.destination.port) + ", " +
               std::to_string(args.destination.port + kPortStep) +
               ", ...) go past 65535: give a lower --to port");
    return kExitFailure;
  }

  StreamProgress progress(args.frames);
  // With --json the standard output holds only the summary, so a printed SDP goes to the error
  // stream; without it, to the standard output.
  const BoardStream::Say say = [&progress, json = args.json](const std::string& line) {
    if (line.starts_with("v=0") && !json) {
      progress.Print(line);
      return;
    }
    progress.Say(line);
  };
  std::vector<std::unique_ptr<BoardStream>> streams;
  // All boards are opened before any starts. A failed open returns while nothing streams yet, and
  // the streams opened so far are destroyed with the vector.
  for (const std::uint32_t p : positions) {
    BoardStreamSettings settings;
    settings.position = p;
    settings.output = args.output;
    settings.sender.destination = args.destination;
    // The port comes from how many streams are already open: 5004, 5006 and 5008 for three boards.
    settings.sender.destination.port =
        static_cast<std::uint16_t>(args.destination.port + kPortStep * streams.size());
    settings.sender.ttl = args.ttl;
    settings.sender.interfaceName = args.interfaceName;
    settings.mtu = args.mtu;
    settings.payloadType = static_cast<std::uint8_t>(args.payloadType);
    settings.frames = args.frames;
    settings.sdpPath = SdpPathOf(args, p);
    std::string failure;
    std::unique_ptr<BoardStream> stream = BoardStream::Open(settings, say, failure);
    if (!stream) {
      PrintError("stream: " + failure);
      return kExitFailure;
    }
    streams.push_back(std::move(stream));
  }

  // A handler with an empty mask and no flags. The previous handlers are saved so they can be put
  // back once the streams have stopped.
  struct sigaction action {};
  action.sa_handler = AskToStop;
  sigemptyset(&action.sa_mask);
  struct sigaction oldInterrupt {};
  struct sigaction oldTerminate {};
  sigaction(SIGINT, &action, &oldInterrupt);
  sigaction(SIGTERM, &action, &oldTerminate);

  for (const std::unique_ptr<BoardStream>& stream : streams) stream->Start();
  while (!stopAsked) {
    progress.Update(streams);
    // The loop ends when every stream reports Finished, or when a signal asks to stop.
    if (std::all_of(streams.begin(), streams.end(),
                    [](const std::unique_ptr<BoardStream>& s) { return s->Finished(); }))
      break;
    std::this_thread::sleep_for(kProgressTick);
  }
  // Stopped before the old handlers return, so a second Ctrl-C during Stop still only sets the
  // flag.
  for (const std::unique_ptr<BoardStream>& stream : streams) stream->Stop();
  sigaction(SIGINT, &oldInterrupt, nullptr);
  sigaction(SIGTERM, &oldTerminate, nullptr);
  // One last update, so the final counts are shown before the summary.
  progress.Update(streams);
  progress.Finish();

  // The exit fails if any board failed, sent nothing, or stopped short of --frames. That includes
  // a stop by signal. Every board's summary is still printed.
  int result = kExitOk;
  nlohmann::json boards = nlohmann::json::array();
  for (const std::unique_ptr<BoardStream>& stream : streams) {
    const BoardStreamCounts& counts = stream->Counts();
    const std::string board = "board " + std::to_string(stream->Settings().position);
    if (!stream->Failure().empty()) {
      result = kExitFailure;
    } else if (counts.sent == 0) {
      PrintError("stream: " + board + " sent no frame" +
                 (stream->NoSignal() ? ": its connector carries no signal" : ""));
      result = kExitFailure;
    } else if (args.frames && counts.sent < *args.frames) {
      PrintError("stream: " + board + " was stopped after " + std::to_string(counts.sent.load()) +
                 " of the " + std::to_string(*args.frames) + " frames asked for");
      result = kExitFailure;
    }
    if (args.json) {
      boards.push_back(SummaryJson(*stream));
    } else {
      std::cout << SummaryLine(*stream) << '\n';
    }
  }
  // With --json, one object holding the boards array is printed after all boards.
  if (args.json) std::cout << JsonDump({{"boards", boards}}) << '\n';
  return result;
}

}  // namespace

int RunStreamCommand(CommandLine& line) {
  const std::optional<StreamArguments> args = ParseStreamArguments(line);
  if (!args) return kExitUsage;
  // A parse error exits with the usage code before any board is touched.
  return Stream(*args, line.BoardPosition());
}

}  // namespace orvik::cli
