// `orvik-host play`: what the host does when a viewer plays a clip into a preview device. The
// classes come up, one preview is made through its class's factory and given the clip's range,
// then a player thread of the host hands it one image per frame period, paced by a steady clock,
// while the main thread shows the progress. At the end the preview is closed and the classes are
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

#include "boards_not_driven.h"
#include "commands.h"
#include "frames_ahead.h"
#include "generated_clip.h"
#include "host_classes.h"
#include "hostsdk/host_tags.h"
#include "hostsdk/image.h"
#include "hostsdk/preview.h"
#include "image_files.h"
#include "output/board_ownership.h"
#include "output/frame_statistics.h"
#include "plugin_folder.h"
#include "progress_line.h"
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
constexpr double kMaxFps = 1000.0;
constexpr std::string_view kGeneratedClipName = "generated clip";

struct PlayOptions {
  std::vector<std::string> files;
  double fps = kDefaultFps;
  std::optional<std::int64_t> frames;
  std::optional<std::int64_t> rangeStart;
  std::optional<std::int64_t> rangeEnd;
  std::int32_t width = kDefaultWidth;
  std::int32_t height = kDefaultHeight;
  std::string plugins;
  std::uint64_t maxPixels = kDefaultMaxPixels;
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
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() || !(value > 0) ||
      value > kMaxFps) {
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
        error = "--fps needs a rate above 0 and at most 1000 frames a second";
        return std::nullopt;
      }
      options.fps = *rate;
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

std::optional<PlayPlan> MakePlan(const PlayOptions& options, std::string& error) {
  PlayPlan plan;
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
            " goes past the clip's " + std::to_string(plan.clipLength) + " frames";
    return std::nullopt;
  }
  plan.count = options.frames.value_or(plan.end - plan.start);
  return plan;
}

// Images of the play, one frame at a time in the play's order: the generated clip drawn on the
// player's thread (it costs little), or the files decoded ahead of the player on a thread of their
// own (a file is read again only when the frame changes).
class ClipSource {
 public:
  ClipSource(const PlayOptions& options, const PlayPlan& plan)
      : plan_(plan),
        generated_(options.files.empty() ? options.width : 0,
                   options.files.empty() ? options.height : 0) {
    if (options.files.empty()) return;
    const std::vector<std::string>& files = options.files;
    const std::uint64_t maxPixels = options.maxPixels;
    ahead_.emplace(
        plan.count, [plan](std::int64_t index) { return plan.FrameAt(index); },
        [&files, maxPixels](std::int64_t frame, std::string& error) {
          const std::string& path = files[static_cast<std::size_t>(frame)];
          std::optional<hostsdk::Image> image = ReadImageFile(path, error, maxPixels);
          if (!image) error = "cannot read " + path + ": " + error;
          return image;
        });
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
};

void PlayFrames(hostsdk::Preview& preview, ClipSource& source, const PlayPlan& plan, double fps,
                PlayerCounts& counts, std::string& error) {
  using Clock = std::chrono::steady_clock;
  const auto period = std::chrono::duration<double>(1.0 / fps);
  const Clock::time_point begin = Clock::now();
  for (std::int64_t i = 0; i < plan.count && !interrupted.load(); ++i) {
    hostsdk::Image* image = source.Frame(i, error);
    if (image == nullptr) return;
    try {
      preview.OutputImage(image);
    } catch (...) {
      error = "the preview device failed on frame " + std::to_string(plan.FrameAt(i));
      return;
    }
    counts.sent.store(i + 1);
    const Clock::time_point nextDue =
        begin + std::chrono::duration_cast<Clock::duration>(period * static_cast<double>(i + 1));
    if (Clock::now() > nextDue) counts.late.fetch_add(1);
    std::this_thread::sleep_until(nextDue);
  }
}

double Milliseconds(std::int64_t ns) { return static_cast<double>(ns) / 1e6; }

// Why a board received none of the frames offered to it, from its counts.
std::string WhyNoFrameArrived(const output::FrameStatistics& b) {
  if (b.offered == 0) return "no frame was offered to it";
  const std::string position = std::to_string(b.position);
  const std::string none =
      "none of the " + std::to_string(b.offered) + " frames offered to it was written: ";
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
BoardsOutcome PrintBoardSummary(std::int64_t hostLate, std::int64_t sent) {
  std::vector<output::EngineBoardStatistics> engine = output::ThisProcessFrameStatistics();
  std::sort(engine.begin(), engine.end(), [](const auto& a, const auto& b) {
    return a.statistics.position < b.statistics.position;
  });
  std::vector<output::FrameStatistics> boards;
  for (const output::EngineBoardStatistics& board : engine) boards.push_back(board.statistics);
  BoardsOutcome outcome;
  std::uint64_t boardLate = 0;
  std::uint64_t skipped = 0;
  for (const output::FrameStatistics& b : boards) {
    const std::uint64_t boardSkipped = b.skippedBusy + b.skippedChanging + b.skippedUnwritable;
    const double mean = b.timedFrames == 0 ? 0.0
                                           : Milliseconds(b.totalOutputFrameNs) /
                                                 static_cast<double>(b.timedFrames);
    std::printf(
        "Board %u (ID 0x%08X): %llu written, %llu skipped (%llu busy, %llu changing, %llu "
        "unwritable), %llu late, %llu repeated, %llu black; per frame %.2f ms mean, %.2f ms "
        "worst.\n",
        b.position, b.boardID, static_cast<unsigned long long>(b.written),
        static_cast<unsigned long long>(boardSkipped),
        static_cast<unsigned long long>(b.skippedBusy),
        static_cast<unsigned long long>(b.skippedChanging),
        static_cast<unsigned long long>(b.skippedUnwritable),
        static_cast<unsigned long long>(b.late), static_cast<unsigned long long>(b.repeated),
        static_cast<unsigned long long>(b.black), mean, Milliseconds(b.worstOutputFrameNs));
    boardLate += b.late;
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
    std::printf("%llu board frames were skipped (see the lines above for why).\n",
                static_cast<unsigned long long>(skipped));
  }
  return outcome;
}

}  // namespace

int RunPlay(std::span<const std::string_view> args) {
  std::string error;
  const auto options = ParsePlayOptions(args, error);
  if (!options) {
    PrintError(error + " (orvik-host --help shows the usage)");
    return kExitUsage;
  }
  const auto plan = MakePlan(*options, error);
  if (!plan) {
    PrintError(error);
    return kExitUsage;
  }
  // Every file of the range is checked before the play starts, so a bad name fails at once.
  std::string sizes;
  for (std::int64_t frame = plan->start; !options->files.empty() && frame < plan->end; ++frame) {
    const std::string& path = options->files[static_cast<std::size_t>(frame)];
    const auto size = ProbeImageFile(path, error, options->maxPixels);
    if (!size) {
      PrintError("cannot read " + path + ": " + error);
      return kExitFailure;
    }
    if (sizes.empty()) sizes = std::to_string(size->width) + "x" + std::to_string(size->height);
  }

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
  std::unique_ptr<hostsdk::Object> object = CreateInstance(previewClass);
  auto* preview = dynamic_cast<hostsdk::Preview*>(object.get());
  if (preview == nullptr) {
    PrintError(std::string("the preview device \"") + previewClass.DisplayName() +
               "\" could not be made");
    return kExitFailure;
  }

  const std::string clipName =
      options->files.empty() ? std::string(kGeneratedClipName) : options->files.front();
  preview->SetAttrsTagList(hostsdk::TagList{{hostsdk::kPreviewFrameLimit, plan->clipLength}});
  preview->PlayClipTags(hostsdk::TagList{{kFileNameTag, clipName.c_str()},
                                         {kRangeStartTag, plan->start},
                                         {kRangeEndTag, plan->end},
                                         {hostsdk::kPreviewCurrentFrame, plan->start}});

  if (options->files.empty())
    sizes = std::to_string(options->width) + "x" + std::to_string(options->height);
  std::printf("Playing %lld frames (frames %lld to %lld of the %s, %s) at %g fps into \"%s\".\n",
              static_cast<long long>(plan->count), static_cast<long long>(plan->start),
              static_cast<long long>(plan->end - 1),
              options->files.empty() ? "generated clip" : "files", sizes.c_str(), options->fps,
              previewClass.DisplayName());
  std::fflush(stdout);

  std::signal(SIGINT, OnInterrupt);
  ClipSource source(*options, *plan);
  PlayerCounts counts;
  std::atomic<bool> done{false};
  std::string playError;
  {
    const auto began = std::chrono::steady_clock::now();
    const auto progressNow = [&] {
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
      const std::int64_t sent = counts.sent.load();
      return PlayProgress{sent, seconds > 0 ? static_cast<double>(sent) / seconds : 0.0,
                          options->fps, counts.late.load()};
    };
    std::jthread player([&] {
      PlayFrames(*preview, source, *plan, options->fps, counts, playError);
      done.store(true);
    });
    ProgressLine progress(stdout, plan->count);
    while (!done.load()) {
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
  std::printf(
      "%lld frames sent. The preview class is cleaned up: every board it drove shows black.\n",
      static_cast<long long>(sent));
  const BoardsOutcome boards = PrintBoardSummary(counts.late.load(), sent);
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
