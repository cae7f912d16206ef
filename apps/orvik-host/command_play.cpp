// `orvik-host play`: what the host does when a viewer plays a clip into a preview device. The
// classes come up, one preview is made through its class's factory and given the clip's range,
// then a player thread of the host hands it one image per frame period, each right after the
// vertical interrupt of a board it drives (board_clock.h), while the main thread shows the
// progress. At the end the preview is closed and the classes are
// cleaned up, which leaves every board the plug-in drove showing black.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "board_clock.h"
#include "boards_not_driven.h"
#include "card/vexo_board_scanner.h"
#include "commands.h"
#include "frames_ahead.h"
#include "generated_clip.h"
#include "host_classes.h"
#include "hostsdk/host_tags.h"
#include "hostsdk/image.h"
#include "hostsdk/preview.h"
#include "image_files.h"
#include "image_sequence.h"
#include "output/board_ownership.h"
#include "output/frame_statistics.h"
#include "output/output_manager.h"
#include "plugin_folder.h"
#include "progress_line.h"
#include "win/counted_noun.h"
#include "win/runtime_directory.h"

namespace orvik::host {

void PrintError(std::string_view message) {
  std::fprintf(stderr, "orvik-host: %.*s\n", static_cast<int>(message.size()), message.data());
}

namespace {

constexpr hostsdk::Tag kRangeStartTag = hostsdk::kPreviewRangeStart;
constexpr hostsdk::Tag kRangeEndTag = hostsdk::kPreviewRangeEnd;
constexpr hostsdk::Tag kFileNameTag = hostsdk::kPreviewFileToPlay;

constexpr std::int32_t kDefaultWidth = 1920;
constexpr std::int32_t kDefaultHeight = 1080;
constexpr double kDefaultFps = 25.0;
// The rates a play takes. The fastest board format runs at 60 frames a second, so a host at 120
// already sends two frames for every one a board can show; past that nearly every frame is
// replaced unseen and the play measures nothing but the host. One frame every ten seconds is a
// slow step through a shot; slower than that is a still, not a play, and the frame clock and the
// engine's pause detection (a second without a frame) stop meaning anything.
constexpr double kMinFps = 0.1;
constexpr double kMaxFps = 120.0;
constexpr std::string_view kGeneratedClipName = "generated clip";

struct PlayOptions {
  std::vector<std::string> files;
  double fps = kDefaultFps;
  bool fpsGiven = false;
  MissingFrames missing = MissingFrames::Hold;
  bool missingGiven = false;
  std::optional<std::int64_t> frames;
  std::optional<std::int64_t> rangeStart;
  std::optional<std::int64_t> rangeEnd;
  std::int32_t width = kDefaultWidth;
  std::int32_t height = kDefaultHeight;
  std::string plugins;
  std::uint64_t maxPixels = kDefaultMaxPixels;
  std::optional<std::int64_t> clockBoard;
  bool force = false;  // play into boards another process's engine drives
};

std::optional<std::int64_t> ParseCount(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value < 0) {
    return std::nullopt;
  }
  return value;
}

std::optional<double> ParseRate(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() ||
      !(value >= kMinFps) || value > kMaxFps) {
    return std::nullopt;
  }
  return value;
}

bool ParseSize(std::string_view text, std::int32_t& width, std::int32_t& height) {
  const auto cross = text.find('x');
  if (cross == std::string_view::npos) return false;
  const auto w = ParseCount(text.substr(0, cross));
  const auto h = ParseCount(text.substr(cross + 1));
  if (!w || !h || *w < 2 || *h < 2 || *w > hostsdk::Image::kMaxSide ||
      *h > hostsdk::Image::kMaxSide) {
    return false;
  }
  width = static_cast<std::int32_t>(*w);
  height = static_cast<std::int32_t>(*h);
  return true;
}

// Empty with the reason in `error` when the arguments make no sense.
std::optional<PlayOptions> ParsePlayOptions(std::span<const std::string_view> args,
                                            std::string& error) {
  PlayOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    const auto value = [&](std::size_t offset) -> std::optional<std::string_view> {
      if (i + offset >= args.size()) return std::nullopt;
      return args[i + offset];
    };
    if (arg == "--fps") {
      const auto text = value(1);
      const auto rate = text ? ParseRate(*text) : std::nullopt;
      if (!rate) {
        error = "--fps needs a rate from 0.1 to 120 frames a second (the boards show at most 60)";
        return std::nullopt;
      }
      options.fps = *rate;
      options.fpsGiven = true;
      ++i;
    } else if (arg == "--missing") {
      const auto text = value(1);
      const auto missing = text ? ParseMissingFrames(*text) : std::nullopt;
      if (!missing) {
        error = "--missing needs hold, black or error (what a frame missing from a sequence shows)";
        return std::nullopt;
      }
      options.missing = *missing;
      options.missingGiven = true;
      ++i;
    } else if (arg == "--frames") {
      const auto text = value(1);
      const auto count = text ? ParseCount(*text) : std::nullopt;
      if (!count || *count == 0) {
        error = "--frames needs a count of 1 or more";
        return std::nullopt;
      }
      options.frames = count;
      ++i;
    } else if (arg == "--range") {
      const auto startText = value(1);
      const auto endText = value(2);
      const auto start = startText ? ParseCount(*startText) : std::nullopt;
      const auto end = endText ? ParseCount(*endText) : std::nullopt;
      if (!start || !end || *end <= *start || *end > std::numeric_limits<std::int32_t>::max()) {
        error =
            "--range needs START and END with 0 <= START < END (END is one past the last frame)";
        return std::nullopt;
      }
      options.rangeStart = start;
      options.rangeEnd = end;
      i += 2;
    } else if (arg == "--size") {
      const auto text = value(1);
      if (!text || !ParseSize(*text, options.width, options.height)) {
        error = "--size needs WIDTHxHEIGHT, each 2 to " + std::to_string(hostsdk::Image::kMaxSide);
        return std::nullopt;
      }
      ++i;
    } else if (arg == "--max-pixels") {
      const auto text = value(1);
      const auto count = text ? ParseCount(*text) : std::nullopt;
      if (!count || *count == 0) {
        error = "--max-pixels needs a pixel count of 1 or more (default " +
                std::to_string(kDefaultMaxPixels) + ", 8192 x 8192)";
        return std::nullopt;
      }
      options.maxPixels = static_cast<std::uint64_t>(*count);
      ++i;
    } else if (arg == "--clock-board") {
      const auto text = value(1);
      const auto position = text ? ParseCount(*text) : std::nullopt;
      if (!position) {
        error = "--clock-board needs the scan position of a board the play drives";
        return std::nullopt;
      }
      options.clockBoard = position;
      ++i;
    } else if (arg == "--force") {
      options.force = true;
    } else if (arg == "--plugins") {
      const auto text = value(1);
      if (!text) {
        error = "--plugins needs a folder";
        return std::nullopt;
      }
      options.plugins = std::string(*text);
      ++i;
    } else if (arg.starts_with("--")) {
      error = "unknown option " + std::string(arg);
      return std::nullopt;
    } else {
      options.files.emplace_back(arg);
    }
  }
  return options;
}

// The frames a play goes through: frame numbers START to END - 1 of the clip, sent `count` times
// in order, starting over at START when the range is shorter than the count.
struct PlayPlan {
  std::int64_t clipLength = 0;
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::int64_t count = 0;

  std::int64_t FrameAt(std::int64_t index) const { return start + index % (end - start); }
};

std::optional<PlayPlan> MakePlan(const PlayOptions& options, const ImageSequence* sequence,
                                 std::string& error) {
  PlayPlan plan;
  if (sequence != nullptr) {
    // The sequence's own frame numbers: the preview is told them as the host tells its own.
    plan.clipLength = sequence->Last() + 1;
    plan.start = options.rangeStart.value_or(sequence->First());
    plan.end = options.rangeEnd.value_or(sequence->Last() + 1);
    if (plan.start < sequence->First() || plan.end > sequence->Last() + 1) {
      error = "--range " + std::to_string(plan.start) + " " + std::to_string(plan.end) +
              " goes past the frames of " + sequence->Pattern() + ", " +
              std::to_string(sequence->First()) + " to " + std::to_string(sequence->Last()) +
              " (END is one past the last frame played)";
      return std::nullopt;
    }
    plan.count = options.frames.value_or(plan.end - plan.start);
    return plan;
  }
  if (options.files.empty()) {
    // The generated clip is as long as the play asks.
    plan.clipLength = options.rangeEnd.value_or(options.frames.value_or(kGeneratedClipLength));
  } else {
    plan.clipLength = static_cast<std::int64_t>(options.files.size());
  }
  plan.start = options.rangeStart.value_or(0);
  plan.end = options.rangeEnd.value_or(plan.clipLength);
  if (plan.end > plan.clipLength) {
    error = "--range " + std::to_string(plan.start) + " " + std::to_string(plan.end) +
            " goes past the clip's " +
            win::Counted(static_cast<std::uint64_t>(plan.clipLength), "frame");
    return std::nullopt;
  }
  plan.count = options.frames.value_or(plan.end - plan.start);
  return plan;
}

// Frames the read-ahead holds: two per worker and two spare, so that a worker never waits for the
// player while the player never waits for a worker, but at most 512 MB of decoded pictures (four
// bytes a pixel) beyond one frame per worker.
std::size_t ReadAheadDepth(std::size_t workers, std::int64_t framePixels) {
  constexpr std::uint64_t kCacheBytes = 512ull << 20;
  const auto frameBytes = static_cast<std::uint64_t>(std::max<std::int64_t>(framePixels, 1)) * 4;
  const auto fits = static_cast<std::size_t>(kCacheBytes / frameBytes);
  return std::clamp<std::size_t>(fits, workers + 1, 2 * workers + 2);
}

// What a frame of a sequence shows: its own file, the file held in place of a missing one, or
// black (`kBlackFrame`).
constexpr std::int64_t kBlackFrame = -1;

std::int64_t SequenceFrameShown(const ImageSequence& sequence, MissingFrames missing,
                                std::int64_t frame) {
  if (sequence.Has(frame)) return frame;
  if (missing == MissingFrames::Hold) return sequence.HeldFrameFor(frame).value_or(kBlackFrame);
  return kBlackFrame;
}

// Images of the play, one frame at a time in the play's order: the generated clip drawn on the
// player's thread (it costs little), or the files decoded ahead of the player by workers of their
// own (a file is read again only when the frame changes).
class ClipSource {
 public:
  ClipSource(const PlayOptions& options, const PlayPlan& plan, const ImageSequence* sequence,
             ImageFileSize size)
      : plan_(plan),
        generated_(options.files.empty() ? options.width : 0,
                   options.files.empty() ? options.height : 0) {
    if (options.files.empty()) return;
    const std::uint64_t maxPixels = options.maxPixels;
    const std::size_t workers = DefaultReadAheadWorkers();
    const std::size_t depth =
        ReadAheadDepth(workers, std::int64_t{size.width} * std::int64_t{size.height});
    if (sequence != nullptr) {
      const MissingFrames missing = options.missing;
      ahead_.emplace(
          plan.count,
          [plan, sequence, missing](std::int64_t index) {
            return SequenceFrameShown(*sequence, missing, plan.FrameAt(index));
          },
          [sequence, maxPixels, size](std::int64_t frame, std::string& error) {
            if (frame == kBlackFrame) {
              // Opaque black of the sequence's size, as a missing frame of a render shows.
              hostsdk::Image black(size.width, size.height);
              for (std::int32_t y = 0; y < size.height; ++y) {
                auto row = black.Row(y);
                for (std::size_t x = 3; x < row.size(); x += 4) row[x] = 255;
              }
              return std::optional<hostsdk::Image>(std::move(black));
            }
            const std::string& path = sequence->files.at(frame);
            std::optional<hostsdk::Image> image = ReadImageFile(path, error, maxPixels);
            if (!image) error = "cannot read " + path + ": " + error;
            return image;
          },
          depth, workers);
      return;
    }
    const std::vector<std::string>& files = options.files;
    ahead_.emplace(
        plan.count, [plan](std::int64_t index) { return plan.FrameAt(index); },
        [&files, maxPixels](std::int64_t frame, std::string& error) {
          const std::string& path = files[static_cast<std::size_t>(frame)];
          std::optional<hostsdk::Image> image = ReadImageFile(path, error, maxPixels);
          if (!image) error = "cannot read " + path + ": " + error;
          return image;
        },
        depth, workers);
  }

  // The image of the play's `index`-th frame (asked for in order); null with the reason in
  // `error` when a file cannot be read.
  hostsdk::Image* Frame(std::int64_t index, std::string& error) {
    if (!ahead_) {
      DrawGeneratedFrame(generated_, plan_.FrameAt(index));
      return &generated_;
    }
    return ahead_->Next(error);
  }

  // Frames decoded ahead and the most the read-ahead holds; nothing for the generated clip.
  std::optional<std::pair<std::size_t, std::size_t>> Cache() const {
    if (!ahead_) return std::nullopt;
    return std::pair{ahead_->Cached(), ahead_->Capacity()};
  }

 private:
  PlayPlan plan_;
  hostsdk::Image generated_;
  std::optional<FramesAhead> ahead_;
};

// Ctrl-C ends the play early but still through the class cleanup, so the boards go black as at
// a normal end.
std::atomic<bool> interrupted{false};
extern "C" void OnInterrupt(int) { interrupted.store(true); }

// What the player thread reports while it runs.
struct PlayerCounts {
  std::atomic<std::int64_t> sent{0};
  // Frames handed over after the next one was due: the player fell behind its clock.
  std::atomic<std::int64_t> late{0};
  // The first frame, which the boards take with their settings before the clock starts; -1
  // until it has gone out.
  std::atomic<std::int64_t> prerollNs{-1};
};

void PlayFrames(hostsdk::Preview& preview, ClipSource& source, const PlayPlan& plan,
                FramePacer& pacer, PlayerCounts& counts, std::string& error) {
  pacer.OnPlayerThread();
  for (std::int64_t i = 0; i < plan.count && !interrupted.load(); ++i) {
    hostsdk::Image* image = source.Frame(i, error);
    if (image == nullptr) return;
    // The clock starts once the preroll is out and the next frame is ready: the time the boards
    // took over their settings, and the first picture made after it, delay no frame of the play.
    if (i == 1) pacer.Start();
    // The image is ready before its turn, so that it leaves right at the interrupt.
    if (i > 0 && !pacer.WaitForTurn(i)) counts.late.fetch_add(1);
    const auto handedOver = std::chrono::steady_clock::now();
    try {
      preview.OutputImage(image);
    } catch (...) {
      error = "the preview device failed on frame " + std::to_string(plan.FrameAt(i));
      return;
    }
    if (i == 0) {
      counts.prerollNs.store(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now() - handedOver)
                                 .count());
    }
    counts.sent.store(i + 1);
  }
}

double Milliseconds(std::int64_t ns) { return static_cast<double>(ns) / 1e6; }

// Why a board received none of the frames offered to it, from its counts.
std::string WhyNoFrameArrived(const output::FrameStatistics& b) {
  if (b.offered == 0) return "no frame was offered to it";
  const std::string position = std::to_string(b.position);
  const std::string none = b.offered == 1 ? "the one frame offered to it was not written: "
                                          : "none of the " + std::to_string(b.offered) +
                                                " frames offered to it was written: ";
  if (b.skippedBusy >= b.skippedChanging && b.skippedBusy >= b.skippedUnwritable) {
    using output::BoardLockKind;
    const auto lock = [&b](BoardLockKind kind) {
      return "\"" + output::BoardLockNameOf(kind, b.position) + "\"";
    };
    return none + "another process held its card, audio or control lock (" +
           lock(BoardLockKind::Card) + ", " + lock(BoardLockKind::Audio) + ", " +
           lock(BoardLockKind::Control) + "); `orvik-card status` names the process";
  }
  if (b.skippedUnwritable >= b.skippedChanging) {
    return none +
           "they could not be written (its stored record names a format the board cannot take, "
           "or the write failed); check `orvik-host prefs get --board " +
           position + "`";
  }
  return none + "its settings were being changed all the while";
}

std::string RateText(double fps) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", fps);
  std::string trimmed(text);
  trimmed.erase(trimmed.find_last_not_of('0') + 1);
  if (trimmed.back() == '.') trimmed.pop_back();
  return trimmed;
}

// Why frames written to a board never appeared on its output; empty when none went unseen and
// the host's rate is not above the board's. A board shows one frame per vertical interval, so a
// host sending faster than that replaces frames in the frame buffer before they are shown.
std::string WhyFramesWentUnseen(const output::FrameStatistics& b, double fps) {
  const std::string board = "Board " + std::to_string(b.position);
  const std::string frames = std::to_string(b.unseen) + " of its " + std::to_string(b.written) +
                             " written " + win::NounFor(b.written, "frame") +
                             (b.unseen == 1 ? " was" : " were") +
                             " replaced in the frame buffer before its "
                             "vertical interrupt showed them (unseen)";
  if (b.frameIntervalNs > 0) {
    const double boardFps = 1e9 / static_cast<double>(b.frameIntervalNs);
    // Half a frame in a thousand seconds: rates that differ by less are the same rate rounded.
    if (fps - boardFps > boardFps * 5e-7) {
      return board + " shows " + RateText(boardFps) +
             " frames a second: the host's rate is above "
             "the board's (" +
             RateText(fps) + " fps), so " + frames + ".";
    }
  }
  if (b.unseen == 0) return {};
  return board + ": " + frames +
         ": the player sent two frames within one of the board's frame "
         "intervals (it fell behind, then caught up).";
}

// What the play's boards received, from the statistics the plug-in of this process published.
struct BoardsOutcome {
  bool keptUp = false;
  // One sentence per board that received no frame at all.
  std::vector<std::string> boardsWithoutFrames;
};

// A board whose shared statistics record other programs could not follow: the counts above are
// the engine's own all the same.
void PrintLostRecords(const std::vector<output::EngineBoardStatistics>& engine) {
  for (const output::EngineBoardStatistics& board : engine) {
    using output::RecordProblem;
    const RecordProblem problem = board.recordProblem;
    if (problem == RecordProblem::None) continue;
    const bool lostDuringPlay =
        problem == RecordProblem::Truncated || problem == RecordProblem::Replaced ||
        problem == RecordProblem::Removed || problem == RecordProblem::TakenOver ||
        problem == RecordProblem::WriteFailed;
    if (lostDuringPlay) {
      std::printf(
          "The statistics record of board %u was lost from frame %llu on (counted from 0 as "
          "sent): it %s. Other programs saw no counts of the board after that; its line above "
          "has the engine's own counts.\n",
          board.statistics.position, static_cast<unsigned long long>(board.recordFramesBeforeLoss),
          output::RecordProblemText(problem).c_str());
    } else {
      std::printf(
          "The statistics record of board %u could not be used: it %s. Other programs saw no "
          "counts of the board; its line above has the engine's own counts.\n",
          board.statistics.position, output::RecordProblemText(problem).c_str());
    }
  }
}

// One line per board the play drove, from the counts the plug-in's output engine keeps in this
// process's memory (not from the shared records, which other programs may damage), then whether
// the play kept up; a play can only have kept up when every board it drove received frames.
BoardsOutcome PrintBoardSummary(std::int64_t hostLate, std::int64_t sent, double fps) {
  std::vector<output::EngineBoardStatistics> engine = output::ThisProcessFrameStatistics();
  std::sort(engine.begin(), engine.end(), [](const auto& a, const auto& b) {
    return a.statistics.position < b.statistics.position;
  });
  std::vector<output::FrameStatistics> boards;
  for (const output::EngineBoardStatistics& board : engine) boards.push_back(board.statistics);
  BoardsOutcome outcome;
  std::uint64_t boardLate = 0;
  std::uint64_t skipped = 0;
  std::uint64_t unseen = 0;
  std::vector<std::string> unseenLines;
  for (const output::FrameStatistics& b : boards) {
    const std::uint64_t boardSkipped = b.skippedBusy + b.skippedChanging + b.skippedUnwritable;
    const double mean = b.timedFrames == 0 ? 0.0
                                           : Milliseconds(b.totalOutputFrameNs) /
                                                 static_cast<double>(b.timedFrames);
    std::printf(
        "Board %u (ID 0x%08X): %llu written, %llu skipped (%llu busy, %llu changing, %llu "
        "unwritable), %llu late, %llu repeated, %llu unseen, %llu black; per frame %.2f ms mean, "
        "%.2f ms worst.\n",
        b.position, b.boardID, static_cast<unsigned long long>(b.written),
        static_cast<unsigned long long>(boardSkipped),
        static_cast<unsigned long long>(b.skippedBusy),
        static_cast<unsigned long long>(b.skippedChanging),
        static_cast<unsigned long long>(b.skippedUnwritable),
        static_cast<unsigned long long>(b.late), static_cast<unsigned long long>(b.repeated),
        static_cast<unsigned long long>(b.unseen), static_cast<unsigned long long>(b.black), mean,
        Milliseconds(b.worstOutputFrameNs));
    boardLate += b.late;
    unseen += b.unseen;
    if (std::string why = WhyFramesWentUnseen(b, fps); !why.empty()) {
      unseenLines.push_back(std::move(why));
    }
    skipped += boardSkipped;
    if (sent > 0 && b.written == 0) {
      char id[16];
      std::snprintf(id, sizeof id, "0x%08X", b.boardID);
      outcome.boardsWithoutFrames.push_back(
          "board " + std::to_string(b.position) + " (ID " + id +
          ") received no frame of the play: " + WhyNoFrameArrived(b));
    }
  }
  PrintLostRecords(engine);
  outcome.keptUp =
      hostLate == 0 && boardLate == 0 && outcome.boardsWithoutFrames.empty() && !boards.empty();
  if (boards.empty() && sent > 0) {
    // Nothing can be said of the boards without their statistics: no claim is made either way.
    std::printf(
        "No board's statistics could be read, so whether the frames reached the boards is not "
        "known (`orvik-card status` shows the boards).\n");
  } else if (outcome.keptUp && unseen != 0) {
    std::printf(
        "The play kept its clock: every frame left the player on time and was written to its "
        "boards within a frame, but not every frame written was shown (below).\n");
  } else if (outcome.keptUp) {
    std::printf(
        "The play kept up: every frame left the player on time and reached its boards "
        "within a frame.\n");
  } else if (hostLate != 0 || boardLate != 0) {
    std::printf(
        "The play could not keep up: %lld of %lld frames left the player late, and %llu "
        "board writes finished more than a frame after the host sent the frame.\n",
        static_cast<long long>(hostLate), static_cast<long long>(sent),
        static_cast<unsigned long long>(boardLate));
  }
  if (skipped != 0) {
    std::printf("%s skipped (see the lines above for why).\n",
                (win::Counted(skipped, "board frame") + (skipped == 1 ? " was" : " were")).c_str());
  }
  for (const std::string& line : unseenLines) std::printf("%s\n", line.c_str());
  return outcome;
}

// The sequence the play's arguments name: empty when they name files or nothing; nullopt with the
// reason when a sequence comes with other arguments it cannot go with.
std::optional<std::string> SequenceArgument(const PlayOptions& options, std::string& error) {
  const bool named = std::any_of(options.files.begin(), options.files.end(),
                                 [](const std::string& file) { return NamesImageSequence(file); });
  if (!named) {
    if (options.missingGiven) {
      error = "--missing is for a sequence (NAME.####.EXT, NAME.%04d.EXT, NAME.@.EXT or a folder)";
      return std::nullopt;
    }
    return std::string();
  }
  if (options.files.size() != 1) {
    error = "a sequence plays alone: give one pattern or folder, or a list of files";
    return std::nullopt;
  }
  return options.files.front();
}

// The frames of the range that have no file, named: "2 frames of the range are missing from
// shot.####.exr: shot.0004.exr, shot.0005.exr".
std::string MissingFramesText(const ImageSequence& sequence,
                              const std::vector<std::int64_t>& missing) {
  constexpr std::size_t kNamed = 8;
  std::string text = std::to_string(missing.size()) + (missing.size() == 1 ? " frame" : " frames") +
                     " of the range " + (missing.size() == 1 ? "is" : "are") + " missing from " +
                     sequence.Pattern() + ": ";
  for (std::size_t i = 0; i < missing.size() && i < kNamed; ++i) {
    text += (i == 0 ? "" : ", ") + sequence.PathOf(missing[i]);
  }
  if (missing.size() > kNamed) text += " and " + std::to_string(missing.size() - kNamed) + " more";
  return text;
}

// The play's rate: the one the sequence's files carry, else --fps, else the default.
struct PlayRate {
  double fps = kDefaultFps;
  std::string note;  // what the Playing line says of where the rate comes from
};

PlayRate ChooseRate(const PlayOptions& options, const std::string& sequenceFile) {
  PlayRate rate{options.fps, {}};
  if (sequenceFile.empty()) return rate;
  const std::optional<double> carried = ImageFileFrameRate(sequenceFile);
  if (!carried) return rate;
  char text[64];
  std::snprintf(text, sizeof text, "%g", *carried);
  if (*carried < kMinFps || *carried > kMaxFps) {
    rate.note = std::string(" (its files carry ") + text +
                " fps, outside the rates a play takes, 0.1 to 120)";
    return rate;
  }
  rate.fps = *carried;
  rate.note = " (the rate its files carry";
  if (options.fpsGiven && options.fps != *carried) rate.note += "; --fps is not used";
  rate.note += ")";
  return rate;
}

// How many of the frames sent had no file in the sequence, and what stood in for them.
void PrintMissingSent(const ImageSequence& sequence, const PlayPlan& plan, MissingFrames missing,
                      std::int64_t sent) {
  std::int64_t missingSent = 0;
  for (std::int64_t i = 0; i < sent; ++i) {
    if (!sequence.Has(plan.FrameAt(i))) ++missingSent;
  }
  if (missingSent == 0) return;
  std::printf("%lld of the %lld frames sent were missing from the sequence: %s (--missing %s).\n",
              static_cast<long long>(missingSent), static_cast<long long>(sent),
              missing == MissingFrames::Hold ? "the frame before each was shown"
                                             : "black was shown in their place",
              MissingFramesName(missing));
}

// The boards the play's engine would drive (the first of the scan, as many as the engine takes)
// that another process's output engine drives now, each named as the board guard names it.
struct TakenBoard {
  std::uint32_t position = 0;
  output::BoardDriver driver;
};

std::vector<TakenBoard> BoardsDrivenElsewhere(std::size_t& boardsOfThePlay) {
  const CVexoBoardScanner scanner(true, kOutputBoardTypeMask);
  const std::vector<BoardInfo>& boards = scanner.GetBoardList();
  boardsOfThePlay = std::min(boards.size(), static_cast<std::size_t>(output::kMaxDrivenBoards));
  std::vector<TakenBoard> taken;
  for (std::size_t position = 0; position < boardsOfThePlay; ++position) {
    if (auto driver = output::OtherEngineDriver(boards[position])) {
      taken.push_back({static_cast<std::uint32_t>(position), std::move(*driver)});
    }
  }
  return taken;
}

std::string TakenBoardText(const TakenBoard& board) {
  return "board " + std::to_string(board.position) + " is driven by " +
         output::DescribeProcess(board.driver.process) + ", " + board.driver.how;
}

// A second play never fights the first for a board: the engine leaves a board that another
// process's engine drives alone (no frame, no black at the end), and the play says so before it
// starts. With every board taken there is nothing to play into. False when the play must stop.
bool MeetTheBoardGuard(bool force) {
  std::size_t boardsOfThePlay = 0;
  const std::vector<TakenBoard> taken = BoardsDrivenElsewhere(boardsOfThePlay);
  if (taken.empty()) return true;
  if (force) {
    // The engine of this process reads it when it first offers each board a frame.
    ::setenv(std::string(output::kDriveTakenBoardsVariable).c_str(), "1", 1);
    for (const TakenBoard& board : taken) {
      PrintError("--force: " + TakenBoardText(board) +
                 "; playing into it anyway, and the two processes' frames take turns on it");
    }
    return true;
  }
  if (taken.size() == boardsOfThePlay) {
    std::string boards;
    for (const TakenBoard& board : taken)
      boards += (boards.empty() ? "" : "; ") + TakenBoardText(board);
    PrintError("cannot play: every board the play would drive is driven by another process (" +
               boards +
               "). Stop that process or wait for it to end, or give --force to play into the "
               "boards anyway. Nothing was sent.");
    return false;
  }
  for (const TakenBoard& board : taken) {
    PrintError(TakenBoardText(board) +
               ": the play leaves it alone (no frame, and no black at the end); --force plays "
               "into it anyway");
  }
  return true;
}

}  // namespace

int RunPlay(std::span<const std::string_view> args) {
  std::string error;
  const auto options = ParsePlayOptions(args, error);
  if (!options) {
    PrintError(error + " (orvik-host --help shows the usage)");
    return kExitUsage;
  }
  std::optional<ImageSequence> sequence;
  if (const auto named = SequenceArgument(*options, error); !named) {
    PrintError(error + " (orvik-host --help shows the usage)");
    return kExitUsage;
  } else if (!named->empty()) {
    bool badPattern = false;
    sequence = FindImageSequence(*named, error, badPattern);
    if (!sequence) {
      PrintError("cannot play the sequence " + *named + ": " + error);
      return badPattern ? kExitUsage : kExitFailure;
    }
  }
  const ImageSequence* sequenceOfPlay = sequence ? &*sequence : nullptr;
  const auto plan = MakePlan(*options, sequenceOfPlay, error);
  if (!plan) {
    PrintError(error);
    return kExitUsage;
  }
  // Every file of the range is checked before the play starts, so a bad name fails at once.
  std::optional<ImageFileSize> firstSize;
  std::string firstFile;
  std::vector<std::int64_t> missing;
  for (std::int64_t frame = plan->start; !options->files.empty() && frame < plan->end; ++frame) {
    if (sequence && !sequence->Has(frame)) {
      missing.push_back(frame);
      continue;
    }
    const std::string& path =
        sequence ? sequence->files.at(frame) : options->files[static_cast<std::size_t>(frame)];
    const auto size = ProbeImageFile(path, error, options->maxPixels);
    if (!size) {
      PrintError("cannot read " + path + ": " + error);
      return kExitFailure;
    }
    if (!firstSize) {
      firstSize = size;
      firstFile = path;
    }
  }
  if (sequence && !missing.empty() && options->missing == MissingFrames::Error) {
    PrintError(MissingFramesText(*sequence, missing) +
               "; --missing error stops the play (--missing hold or black plays past them)");
    return kExitFailure;
  }
  if (sequence && !firstSize) {
    // A range wholly inside a gap: the frame held is the last one before it.
    const auto held = sequence->HeldFrameFor(plan->start);
    const std::string& path = sequence->files.at(held.value_or(sequence->First()));
    firstSize = ProbeImageFile(path, error, options->maxPixels);
    if (!firstSize) {
      PrintError("cannot read " + path + ": " + error);
      return kExitFailure;
    }
    firstFile = path;
  }
  const PlayRate rate = ChooseRate(*options, sequence ? firstFile : std::string());
  std::string sizes;
  if (firstSize) sizes = std::to_string(firstSize->width) + "x" + std::to_string(firstSize->height);

  // The boards' cross-process locks and the play's statistics live in the runtime folder: without
  // it every lock would fail and the play would drive nothing.
  if (const std::string problem = win::RuntimeDirectoryProblem(); !problem.empty()) {
    PrintError("cannot play: " + problem +
               ". The boards' locks live there; set ORVIK_RUNTIME_DIR to a folder of your own "
               "(or unset it).");
    return kExitFailure;
  }

  const std::filesystem::path folder = ChoosePluginFolder(options->plugins);
  PluginFolder plugins;
  if (plugins.Load(folder, std::cerr) == 0) {
    PrintError("no plug-in found in " + folder.string() +
               ": build the target orvikpreview, or give the folder with --plugins DIR");
    return kExitFailure;
  }
  std::optional<ClassSession> session(std::in_place);
  const auto previewClasses = ClassesDerivedFrom(hostsdk::Preview::ClassID);
  if (previewClasses.empty()) {
    PrintError("the plug-ins in " + folder.string() + " register no preview device");
    return kExitFailure;
  }
  hostsdk::Registry& previewClass = *previewClasses.front();
  if (previewClass.State() != hostsdk::ClassState::Initialized) {
    PrintError(std::string("no board found: the preview device \"") + previewClass.DisplayName() +
               "\" could not open any board. Check ORVIK_SIM_RIG (unset means one board of type 4) "
               "and that no other program holds the boards.");
    return kExitFailure;
  }
  SayWhichBoardsAreNotDriven(std::cerr);
  // Before the first frame: the engine decides at its first frame which boards it drives, and a
  // refused play ends through the class cleanup, which blanks no board another engine drives.
  if (!MeetTheBoardGuard(options->force)) return kExitFailure;
  const std::uint32_t drivenBoards = DrivenBoardCount();
  if (options->clockBoard && *options->clockBoard >= drivenBoards) {
    PrintError("--clock-board " + std::to_string(*options->clockBoard) +
               " is not a board the play drives (scan positions 0 to " +
               std::to_string(drivenBoards == 0 ? 0 : drivenBoards - 1) + ")");
    return kExitUsage;
  }
  const auto clockPosition = static_cast<std::uint32_t>(options->clockBoard.value_or(0));
  std::unique_ptr<BoardClock> clock = BoardClock::Open(clockPosition, error);
  if (!clock) {
    PrintError("the play cannot follow a board's vertical interrupt (" + error +
               "); it is paced by the host's own timer, and boards may repeat frames");
  }
  PhaseNotice phaseNotice(clock ? std::optional<std::uint32_t>(clockPosition) : std::nullopt);
  FramePacer pacer(std::move(clock), rate.fps);
  std::unique_ptr<hostsdk::Object> object = CreateInstance(previewClass);
  auto* preview = dynamic_cast<hostsdk::Preview*>(object.get());
  if (preview == nullptr) {
    PrintError(std::string("the preview device \"") + previewClass.DisplayName() +
               "\" could not be made");
    return kExitFailure;
  }

  const std::string clipName = sequence                 ? sequence->Pattern()
                               : options->files.empty() ? std::string(kGeneratedClipName)
                                                        : options->files.front();
  preview->SetAttrsTagList(hostsdk::TagList{{hostsdk::kPreviewFrameLimit, plan->clipLength}});
  preview->PlayClipTags(hostsdk::TagList{{kFileNameTag, clipName.c_str()},
                                         {kRangeStartTag, plan->start},
                                         {kRangeEndTag, plan->end},
                                         {hostsdk::kPreviewCurrentFrame, plan->start}});

  if (options->files.empty())
    sizes = std::to_string(options->width) + "x" + std::to_string(options->height);
  const std::string clipText = sequence                 ? "sequence " + sequence->Pattern()
                               : options->files.empty() ? std::string("generated clip")
                                                        : std::string("files");
  std::printf("Playing %s (frames %lld to %lld of the %s, %s) at %g fps%s into \"%s\".\n",
              win::Counted(static_cast<std::uint64_t>(plan->count), "frame").c_str(),
              static_cast<long long>(plan->start), static_cast<long long>(plan->end - 1),
              clipText.c_str(), sizes.c_str(), rate.fps, rate.note.c_str(),
              previewClass.DisplayName());
  if (pacer.PacedByBoard()) {
    std::printf("Each frame goes out at a vertical interrupt of board %u.\n", clockPosition);
  }
  if (sequence && !missing.empty()) {
    std::printf("%s; %s.\n", MissingFramesText(*sequence, missing).c_str(),
                options->missing == MissingFrames::Hold ? "each shows the frame before it"
                                                        : "each shows black");
  }
  std::fflush(stdout);

  std::signal(SIGINT, OnInterrupt);
  ClipSource source(*options, *plan, sequenceOfPlay, firstSize.value_or(ImageFileSize{}));
  PlayerCounts counts;
  std::atomic<bool> done{false};
  std::string playError;
  {
    const auto began = std::chrono::steady_clock::now();
    const auto progressNow = [&] {
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
      const std::int64_t sent = counts.sent.load();
      PlayProgress progress{sent, seconds > 0 ? static_cast<double>(sent) / seconds : 0.0, rate.fps,
                            counts.late.load()};
      if (const auto cache = source.Cache()) {
        progress.cached = static_cast<std::int64_t>(cache->first);
        progress.cacheCapacity = static_cast<std::int64_t>(cache->second);
      }
      return progress;
    };
    std::jthread player([&] {
      PlayFrames(*preview, source, *plan, pacer, counts, playError);
      done.store(true);
    });
    ProgressLine progress(stdout, plan->count);
    while (!done.load()) {
      for (const std::string& line : phaseNotice.Poll(counts.sent.load())) progress.Say(line);
      progress.Update(progressNow());
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    progress.Finish(progressNow());
  }
  const std::int64_t sent = counts.sent.load();
  std::signal(SIGINT, SIG_DFL);

  preview->Stop();
  preview->Close();
  object.reset();
  session.reset();
  std::printf("%s sent. The preview class is cleaned up: every board it drove shows black.\n",
              win::Counted(static_cast<std::uint64_t>(sent), "frame").c_str());
  if (const std::int64_t preroll = counts.prerollNs.load(); preroll >= 0) {
    std::printf(
        "Preroll: the boards took their settings and the first frame in %.1f ms, before the "
        "play's clock started.\n",
        Milliseconds(preroll));
  }
  const BoardsOutcome boards = PrintBoardSummary(counts.late.load(), sent, rate.fps);
  if (sequence) PrintMissingSent(*sequence, *plan, options->missing, sent);
  for (const std::string& board : boards.boardsWithoutFrames) PrintError(board);
  if (!playError.empty()) {
    PrintError(playError);
    return kExitFailure;
  }
  if (interrupted.load()) {
    PrintError("interrupted");
    return kExitFailure;
  }
  if (!boards.boardsWithoutFrames.empty()) return kExitFailure;
  return kExitOk;
}

}  // namespace orvik::host
