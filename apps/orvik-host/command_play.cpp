// `orvik-host play`: what the host does when a viewer plays a clip into a preview device. The
// classes come up, one preview is made through its class's factory and given the clip's range,
// then a player thread of the host hands it one image per frame period, paced by a steady clock,
// while the main thread shows the progress. At the end the preview is closed and the classes are
// cleaned up, which leaves every board the plug-in drove showing black.
#include <atomic>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands.h"
#include "generated_clip.h"
#include "host_classes.h"
#include "hostsdk/host_tags.h"
#include "hostsdk/image.h"
#include "hostsdk/preview.h"
#include "image_files.h"
#include "plugin_folder.h"
#include "progress_line.h"

namespace orvik::host {

void PrintError(std::string_view message) {
  std::fprintf(stderr, "orvik-host: %.*s\n", static_cast<int>(message.size()), message.data());
}

namespace {

// Range tags of the host's preview protocol.
constexpr hostsdk::Tag kRangeStartTag = 0x10040005;
constexpr hostsdk::Tag kRangeEndTag = 0x10040006;
constexpr hostsdk::Tag kFileNameTag = 0x60040000;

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
  if (!w || !h || *w < 2 || *h < 2 || *w > hostsdk::Image::kMaxSide || *h > hostsdk::Image::kMaxSide) {
    return false;
  }
  width = static_cast<std::int32_t>(*w);
  height = static_cast<std::int32_t>(*h);
  return true;
}

// Empty with the reason in `error` when the arguments make no sense.
std::optional<PlayOptions> ParsePlayOptions(std::span<const std::string_view> args, std::string& error) {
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
        error = "--range needs START and END with 0 <= START < END (END is one past the last frame)";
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

// Images of the clip, one frame at a time; a file is read again only when the frame changes.
class ClipSource {
 public:
  explicit ClipSource(const PlayOptions& options)
      : files_(options.files), maxPixels_(options.maxPixels), generated_(options.width, options.height) {}

  // The image of `frame`; null with the reason in `error` when a file cannot be read.
  hostsdk::Image* Frame(std::int64_t frame, std::string& error) {
    if (files_.empty()) {
      DrawGeneratedFrame(generated_, frame);
      return &generated_;
    }
    if (frame != loadedFrame_ || !loaded_) {
      const std::string& path = files_[static_cast<std::size_t>(frame)];
      loaded_ = ReadImageFile(path, error, maxPixels_);
      loadedFrame_ = frame;
      if (!loaded_) {
        error = "cannot read " + path + ": " + error;
        return nullptr;
      }
    }
    return &*loaded_;
  }

 private:
  const std::vector<std::string>& files_;
  std::uint64_t maxPixels_;
  hostsdk::Image generated_;
  std::optional<hostsdk::Image> loaded_;
  std::int64_t loadedFrame_ = -1;
};

// Ctrl-C ends the play early but still through the class cleanup, so the boards go black as at
// a normal end.
std::atomic<bool> interrupted{false};
extern "C" void OnInterrupt(int) { interrupted.store(true); }

void PlayFrames(hostsdk::Preview& preview, ClipSource& source, const PlayPlan& plan, double fps,
                std::atomic<std::int64_t>& sent, std::string& error) {
  using Clock = std::chrono::steady_clock;
  const auto period = std::chrono::duration<double>(1.0 / fps);
  const Clock::time_point begin = Clock::now();
  for (std::int64_t i = 0; i < plan.count && !interrupted.load(); ++i) {
    hostsdk::Image* image = source.Frame(plan.FrameAt(i), error);
    if (image == nullptr) return;
    try {
      preview.OutputImage(image);
    } catch (...) {
      error = "the preview device failed on frame " + std::to_string(plan.FrameAt(i));
      return;
    }
    sent.store(i + 1);
    std::this_thread::sleep_until(
        begin + std::chrono::duration_cast<Clock::duration>(period * static_cast<double>(i + 1)));
  }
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
  std::unique_ptr<hostsdk::Object> object = CreateInstance(previewClass);
  auto* preview = dynamic_cast<hostsdk::Preview*>(object.get());
  if (preview == nullptr) {
    PrintError(std::string("the preview device \"") + previewClass.DisplayName() + "\" could not be made");
    return kExitFailure;
  }

  const std::string clipName = options->files.empty() ? std::string(kGeneratedClipName) : options->files.front();
  preview->SetAttrsTagList(hostsdk::TagList{{hostsdk::kPreviewFrameLimit, plan->clipLength}});
  preview->PlayClipTags(hostsdk::TagList{{kFileNameTag, clipName.c_str()},
                                        {kRangeStartTag, plan->start},
                                        {kRangeEndTag, plan->end},
                                        {hostsdk::kPreviewCurrentFrame, plan->start}});

  if (options->files.empty()) sizes = std::to_string(options->width) + "x" + std::to_string(options->height);
  std::printf("Playing %lld frames (frames %lld to %lld of the %s, %s) at %g fps into \"%s\".\n",
              static_cast<long long>(plan->count), static_cast<long long>(plan->start),
              static_cast<long long>(plan->end - 1), options->files.empty() ? "generated clip" : "files",
              sizes.c_str(), options->fps, previewClass.DisplayName());
  std::fflush(stdout);

  std::signal(SIGINT, OnInterrupt);
  ClipSource source(*options);
  std::atomic<std::int64_t> sent{0};
  std::atomic<bool> done{false};
  std::string playError;
  {
    std::jthread player([&] {
      PlayFrames(*preview, source, *plan, options->fps, sent, playError);
      done.store(true);
    });
    ProgressLine progress(stdout, plan->count);
    while (!done.load()) {
      progress.Update(sent.load());
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    progress.Finish(sent.load());
  }
  std::signal(SIGINT, SIG_DFL);

  preview->Stop();
  preview->Close();
  object.reset();
  session.reset();
  std::printf("%lld frames sent. The preview class is cleaned up: every board it drove shows black.\n",
              static_cast<long long>(sent.load()));
  if (!playError.empty()) {
    PrintError(playError);
    return kExitFailure;
  }
  if (interrupted.load()) {
    PrintError("interrupted");
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace orvik::host
