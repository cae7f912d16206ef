// `capture`: what a monitor on channel 1's output shows, as a PNG, and with `--raw` the frame as
// the card stores it. The board is only looked at: opened shared, read through register reads and
// one DMA from the card, so a board that another process drives goes on undisturbed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "card/channel_registers.h"
#include "card/vexo_board_scanner.h"
#include "cardmodel/frame_buffer_formats.h"
#include "cli.h"
#include "monitor_picture.h"
#include "output_frame_reader.h"
#include "png_picture_file.h"

namespace orvik::cli {
namespace {

constexpr std::uint32_t kCapturedChannel = kMonitoredChannel;
constexpr std::string_view kPictureExtension = ".png";

struct CaptureArguments {
  std::string picturePath;
  std::optional<std::string> rawPath;
  bool json = false;
};

bool EndsWithPictureExtension(std::string_view path) {
  if (path.size() <= kPictureExtension.size()) return false;
  const std::string_view tail = path.substr(path.size() - kPictureExtension.size());
  for (std::size_t i = 0; i < tail.size(); ++i) {
    const char c =
        tail[i] >= 'A' && tail[i] <= 'Z' ? static_cast<char>(tail[i] - 'A' + 'a') : tail[i];
    if (c != kPictureExtension[i]) return false;
  }
  return true;
}

// `capture OUT.png [--raw OUT.bin]`: the raw path is the positional behind the picture's, or
// `--raw=OUT.bin`.
std::optional<CaptureArguments> ParseCaptureArguments(CommandLine& line) {
  CaptureArguments parsed;
  parsed.json = line.TakeFlag("--json");
  const bool rawFlag = line.TakeFlag("--raw");
  while (const auto flag = line.UnknownFlag()) {
    if (!flag->starts_with("--raw=") || parsed.rawPath || rawFlag) {
      PrintError("capture: unknown option " + std::string(*flag));
      return std::nullopt;
    }
    parsed.rawPath = std::string(flag->substr(std::string_view("--raw=").size()));
    line.TakeFlag(*flag);
  }
  const std::vector<std::string_view>& args = line.Positional();
  if (args.size() != (rawFlag ? 2u : 1u)) {
    PrintError(rawFlag ? "capture: takes OUT.png then --raw OUT.bin"
                       : "capture: takes one picture file, OUT.png");
    return std::nullopt;
  }
  parsed.picturePath = std::string(args[0]);
  if (rawFlag) parsed.rawPath = std::string(args[1]);
  if (parsed.rawPath && parsed.rawPath->empty()) {
    PrintError("capture: --raw needs a file name");
    return std::nullopt;
  }
  if (!EndsWithPictureExtension(parsed.picturePath)) {
    PrintError("capture: the picture is written as PNG: give a file name ending in .png");
    return std::nullopt;
  }
  return parsed;
}

bool WriteRawFile(const std::string& path, std::span<const std::byte> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    PrintError("capture: cannot write " + path);
    return false;
  }
  return true;
}

int Capture(const CaptureArguments& args, std::uint32_t position) {
  const std::unique_ptr<CVexoCard> card = OpenForReading(position);
  if (!card) return kExitFailure;
  std::string failure;
  std::optional<OutputFrameState> state = ReadOutputFrameState(*card, failure);
  if (!state) {
    PrintError("capture: " + failure);
    return kExitFailure;
  }

  if (!IsMonitorFrameBufferFormat(state->frameBufferFormat)) {
    PrintError("capture: channel " + std::to_string(kCapturedChannel) +
               " puts out frame-buffer format " + FormatDescription(state->frameBufferFormat) +
               ", which capture cannot show; it reads formats 0, 1, 2 and 4: set one with "
               "'orvik-card fbf " +
               std::to_string(kCapturedChannel) +
               " F' or draw a pattern with 'orvik-card pattern INDEX --format F'");
    return kExitFailure;
  }
  if (state->shape.lines == 0) {
    PrintError("capture: the board's video standard " + std::to_string(state->standard) +
               " has no raster in frame-buffer format " +
               FormatDescription(state->frameBufferFormat) +
               "; set a video format with 'orvik-card format NUMBER'");
    return kExitFailure;
  }

  std::vector<std::byte> frame;
  if (!ReadOutputFrame(*card, *state, frame, failure)) {
    PrintError("capture: " + failure);
    return kExitFailure;
  }
  // The monitor sees the raster in the order the card reads it out.
  std::vector<std::byte> shownRaster;
  if (state->bottomUp)
    shownRaster = LinesBottomUp(frame, std::size_t{state->shape.wordsPerLine} * 4);
  const std::optional<MonitorPicture> picture = DecodeMonitorPicture(
      state->bottomUp ? std::span<const std::byte>(shownRaster) : std::span<const std::byte>(frame),
      state->standard, state->frameBufferFormat, state->shape);
  if (!picture) {
    PrintError("capture: frame " + std::to_string(state->frame) + " does not hold a picture");
    return kExitFailure;
  }

  if (args.rawPath && !WriteRawFile(*args.rawPath, frame)) return kExitFailure;
  if (const std::string writeFailure = WritePngPicture(args.picturePath, *picture);
      !writeFailure.empty()) {
    PrintError("capture: cannot write " + args.picturePath + ": " + writeFailure);
    return kExitFailure;
  }

  if (args.json) {
    nlohmann::json answer = {{"channel", kCapturedChannel},
                             {"frame", state->frame},
                             {"frameBufferFormat", state->frameBufferFormat},
                             {"formatName", FrameBufferFormatName(state->frameBufferFormat)},
                             {"standard", state->standard},
                             {"width", picture->width},
                             {"height", picture->height},
                             {"picture", args.picturePath}};
    if (args.rawPath) {
      answer["raw"] = *args.rawPath;
      answer["rawBytes"] = frame.size();
    }
    std::cout << JsonDump(answer) << '\n';
    return kExitOk;
  }
  std::cout << "channel " << kCapturedChannel << ", frame " << state->frame << ", format "
            << FormatDescription(state->frameBufferFormat) << ", standard " << state->standard
            << ": " << picture->width << "x" << picture->height;
  if (state->frameBufferFormat == 0 || state->frameBufferFormat == 1) {
    std::cout << (MatrixOfStandard(state->standard) == YCbCrMatrix::Bt601 ? " (BT.601)"
                                                                          : " (BT.709)");
  }
  std::cout << " -> " << args.picturePath;
  if (args.rawPath) std::cout << "; " << frame.size() << " bytes -> " << *args.rawPath;
  std::cout << '\n';
  return kExitOk;
}

}  // namespace

int RunCaptureCommand(CommandLine& line) {
  const std::optional<CaptureArguments> args = ParseCaptureArguments(line);
  if (!args) return kExitUsage;
  return Capture(*args, line.BoardPosition());
}

}  // namespace orvik::cli
