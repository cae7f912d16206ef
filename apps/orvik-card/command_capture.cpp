// `capture`: what a monitor on a connector of the board shows, as a PNG, and with `--raw` the
// connector's code values (or, for the frame store, the frame as the card stores it). The board is
// only looked at: opened shared, read through register reads and DMA from the card, so a board
// that another process drives goes on undisturbed.
#include <algorithm>
#include <array>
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
#include "outputpath/connector_picture.h"
#include "outputpath/output_path_state.h"
#include "png_picture_file.h"

namespace orvik::cli {
namespace {

// Used only to name the channel in messages and in the --json answer; the frames themselves come
// from ReadOutputFrameState.
constexpr std::uint32_t kCapturedChannel = kMonitoredChannel;
constexpr std::string_view kPictureExtension = ".png";

// Filled by ParseCaptureArguments. `output` stays Sdi1 when no --output= is given, and `rawPath`
// stays empty unless --raw or --raw= names a file.
struct CaptureArguments {
  std::string picturePath;
  std::optional<std::string> rawPath;
  outputpath::Connector output = outputpath::Connector::Sdi1;
  bool json = false;
};

constexpr std::string_view kOutputChoices = "sdi1, sdi2, hdmi, analog or framestore";

// Case-insensitive ASCII test. The path must be longer than the extension, so ".png" alone fails.
// "shot.PNG" passes because its tail ".PNG" is lowered letter by letter to ".png".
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
  // Each pass either takes the flag it looked at or returns, so the loop ends. A repeated
  // --output= overrides the earlier one.
  while (const auto flag = line.UnknownFlag()) {
    if (flag->starts_with("--output=")) {
      const std::string_view key = flag->substr(std::string_view("--output=").size());
      const std::optional<outputpath::Connector> output = outputpath::ConnectorOfKey(key);
      if (!output) {
        PrintError("capture: --output takes " + std::string(kOutputChoices) + ", not '" +
                   std::string(key) + "'");
        return std::nullopt;
      }
      parsed.output = *output;
      line.TakeFlag(*flag);
      continue;
    }
    // A second --raw=, or --raw= beside a bare --raw, would give two raw paths, so both count as
    // unknown options.
    if (!flag->starts_with("--raw=") || parsed.rawPath || rawFlag) {
      PrintError("capture: unknown option " + std::string(*flag));
      return std::nullopt;
    }
    parsed.rawPath = std::string(flag->substr(std::string_view("--raw=").size()));
    line.TakeFlag(*flag);
  }
  const std::vector<std::string_view>& args = line.Positional();
  // A bare --raw takes its file as the second positional, so it needs exactly two positionals;
  // --raw= leaves exactly one, the picture.
  if (args.size() != (rawFlag ? 2u : 1u)) {
    PrintError(rawFlag ? "capture: takes OUT.png then --raw OUT.bin"
                       : "capture: takes one picture file, OUT.png");
    return std::nullopt;
  }
  parsed.picturePath = std::string(args[0]);
  if (rawFlag) parsed.rawPath = std::string(args[1]);
  // Catches both "--raw=" with nothing after it and an empty second positional.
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

// The stream is tested only after close. A file that failed to open (the write is then skipped)
// and a write or flush error all end in the same message.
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

int CaptureConnector(const CaptureArguments& args, CVexoCard& card);

int Capture(const CaptureArguments& args, std::uint32_t position) {
  // Every output, connectors and frame store alike, is read from this one read-only opening.
  const std::unique_ptr<CVexoCard> card = OpenForReading(position);
  if (!card) return kExitFailure;
  // Connectors go through the output-path model in CaptureConnector; the rest of this function
  // shows the stored frame itself.
  if (args.output != outputpath::Connector::FrameStore) return CaptureConnector(args, *card);
  std::string failure;
  std::optional<OutputFrameState> state = ReadOutputFrameState(*card, failure);
  if (!state) {
    PrintError("capture: " + failure);
    return kExitFailure;
  }

  // Formats the monitor decoding does not take are refused before any DMA, with the fbf and
  // pattern commands that change the format.
  if (!IsMonitorFrameBufferFormat(state->frameBufferFormat)) {
    PrintError("capture: channel " + std::to_string(kCapturedChannel) +
               " puts out frame-buffer format " + FormatDescription(state->frameBufferFormat) +
               ", which capture cannot show; it reads formats 0, 1, 2 and 4: set one with "
               "'orvik-card fbf " +
               std::to_string(kCapturedChannel) +
               " F' or draw a pattern with 'orvik-card pattern INDEX --format F'");
    return kExitFailure;
  }
  // A zero line count means the standard has no raster in this format, so there is nothing to
  // read.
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
  // LinesBottomUp gets the line length in bytes, four per word: 1920 words per line give 7680
  // bytes. The raw file still gets `frame`, in card-memory order.
  if (state->bottomUp)
    shownRaster = LinesBottomUp(frame, std::size_t{state->shape.wordsPerLine} * 4);
  const std::optional<MonitorPicture> picture = DecodeMonitorPicture(
      state->bottomUp ? std::span<const std::byte>(shownRaster) : std::span<const std::byte>(frame),
      state->standard, state->frameBufferFormat, state->shape);
  if (!picture) {
    PrintError("capture: frame " + std::to_string(state->frame) + " does not hold a picture");
    return kExitFailure;
  }

  // The raw file is written before the PNG, so a failing PNG write can leave the raw file behind
  // while the exit code is kExitFailure.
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
  // Only formats 0 and 1 get the matrix note, which MatrixOfStandard chooses from the board's
  // standard.
  if (state->frameBufferFormat == 0 || state->frameBufferFormat == 1) {
    std::cout << (MatrixOfStandard(state->standard) == YCbCrMatrix::Bt601 ? " (BT.601)"
                                                                          : " (BT.709)");
  }
  std::cout << " -> " << args.picturePath;
  if (args.rawPath) std::cout << "; " << frame.size() << " bytes -> " << *args.rawPath;
  std::cout << '\n';
  return kExitOk;
}

// The code values as 16-bit little-endian words: plane 0 (Y or R), then plane 1 (Cb or G), then
// plane 2 (Cr or B), each row by row.
std::vector<std::byte> PlanesAsBytes(const outputpath::ConnectorPicture& picture) {
  std::vector<std::byte> bytes;
  for (const std::vector<std::uint16_t>& plane : picture.planes) {
    for (const std::uint16_t value : plane) {
      // Low byte first: a code value of 0x3AC becomes 0xAC then 0x03. The file therefore holds two
      // bytes for every value in every plane.
      bytes.push_back(static_cast<std::byte>(value & 0xFF));
      bytes.push_back(static_cast<std::byte>(value >> 8));
    }
  }
  return bytes;
}

// What a monitor shows of the connector's code values: YCbCr through the standard's matrix
// (a key as its luma), RGB by its top 8 bits.
MonitorPicture PictureOfConnector(const outputpath::ConnectorPicture& connector,
                                  std::uint32_t standard) {
  MonitorPicture picture;
  picture.width = connector.width;
  picture.height = connector.height;
  // Three bytes per pixel, row by row.
  picture.rgb.resize(std::size_t{picture.width} * picture.height * 3);
  const std::uint32_t chromaWidth = connector.ChromaWidth();
  // A chroma plane narrower than luma means each chroma sample covers two pixels. Pixel x then
  // reads sample x / 2 of its row, so x = 5 reads sample 2.
  const bool halfChroma = chromaWidth != connector.width;
  const YCbCrMatrix matrix = MatrixOfStandard(standard);
  for (std::uint32_t row = 0; row < picture.height; ++row) {
    for (std::uint32_t x = 0; x < picture.width; ++x) {
      const std::size_t at = std::size_t{row} * picture.width + x;
      const std::size_t chroma = std::size_t{row} * chromaWidth + (halfChroma ? x / 2 : x);
      std::uint8_t* rgb = picture.rgb.data() + at * 3;
      if (connector.model == outputpath::ColourModel::Rgb) {
        for (std::size_t c = 0; c < 3; ++c) {
          // Plane 0 is indexed per pixel, and planes 1 and 2 through `chroma`, which equals `at`
          // when the chroma is full width.
          const std::uint16_t value =
              c == 0 ? connector.planes[0][at] : connector.planes[c][chroma];
          // Dropping the two low bits turns a 10-bit value into 8 bits: 1023 becomes 255, and 512
          // becomes 128.
          rgb[c] = static_cast<std::uint8_t>(value >> 2);
        }
      } else {
        const std::array<std::uint8_t, 3> shown =
            StudioYCbCrToRgb(connector.planes[0][at], connector.planes[1][chroma],
                             connector.planes[2][chroma], matrix);
        std::copy(shown.begin(), shown.end(), rgb);
      }
    }
  }
  return picture;
}

nlohmann::json ConnectorJson(const outputpath::ConnectorPicture& picture) {
  // Without a signal, the answer stops after output, signal, carries and route.
  nlohmann::json route = nlohmann::json::array();
  for (const std::string& step : picture.route) route.push_back(step);
  nlohmann::json answer = {{"output", outputpath::ConnectorKey(picture.connector)},
                           {"signal", picture.signal},
                           {"carries", picture.Carries()},
                           {"route", route}};
  if (!picture.signal) return answer;
  // A key takes precedence over the colour model when naming the components.
  answer["components"] = picture.key                                     ? "key"
                         : picture.model == outputpath::ColourModel::Rgb ? "RGB"
                                                                         : "YCbCr";
  answer["sampling"] = picture.sampling == outputpath::Sampling::FourTwoTwo ? "4:2:2" : "4:4:4";
  // Reported as 10 bits for every connector, matching the two-bit shift in PictureOfConnector.
  answer["bits"] = 10;
  answer["fieldOrder"] = outputpath::FieldOrderName(picture.fieldOrder);
  answer["dualLink"] = picture.dualLink;
  answer["throughLut"] = picture.throughLut;
  answer["width"] = picture.width;
  answer["height"] = picture.height;
  answer["chromaWidth"] = picture.ChromaWidth();
  return answer;
}

int CaptureConnector(const CaptureArguments& args, CVexoCard& card) {
  const std::string label(outputpath::ConnectorLabel(args.output));
  std::string failure;
  // The path state is read only after the frame state succeeded; `failure` then holds the text of
  // whichever read failed.
  std::optional<OutputFrameState> frameState = ReadOutputFrameState(card, failure);
  const std::optional<outputpath::OutputPathState> state =
      frameState ? outputpath::ReadOutputPathState(card, failure) : std::nullopt;
  if (!state) {
    PrintError("capture: " + failure);
    return kExitFailure;
  }
  outputpath::ConnectorPicture described;
  // The connector is described from the path state alone, so a connector without signal is
  // reported before any frame is read. The first route step gives the reason.
  if (!outputpath::DescribeConnector(*state, args.output, described, failure)) {
    PrintError("capture: " + label + ": " + failure);
    return kExitFailure;
  }
  if (!described.signal) {
    PrintError("capture: " + label + " carries no signal: " + described.route.front() +
               " (set an output that feeds it with 'orvik-host prefs set')");
    return kExitFailure;
  }
  std::vector<std::byte> frame;
  std::vector<std::byte> keyFrame;
  // With a zero line count, ReadOutputFrame is never called and `failure` stays empty, hence the
  // fallback message.
  if (frameState->shape.lines == 0 || !ReadOutputFrame(card, *frameState, frame, failure)) {
    PrintError("capture: " + (failure.empty() ? "the board's video format has no raster in "
                                                "channel 1's frame-buffer format"
                                              : failure));
    return kExitFailure;
  }
  // The channel 2 key frame is read only when this connector reads the key store; otherwise
  // keyFrame stays empty.
  if (outputpath::ConnectorReadsKeyStore(*state, args.output) &&
      !outputpath::ReadChannelFrame(card, state->channel2Frame, state->channel2, keyFrame,
                                    failure)) {
    PrintError("capture: channel 2 (the key image): " + failure);
    return kExitFailure;
  }
  // The picture is computed for the frame index that was actually read, not the one the later
  // path-state read reported.
  outputpath::OutputPathState shown = *state;
  shown.channel1Frame = frameState->frame;
  outputpath::ConnectorPicture picture;
  if (!outputpath::ComputeConnector(shown, {frame, keyFrame}, args.output, picture, failure)) {
    PrintError("capture: " + label + ": " + failure);
    return kExitFailure;
  }
  // Code values are packed only when a raw file was asked for; rawBytes is then zero without one.
  const std::vector<std::byte> raw =
      args.rawPath ? PlanesAsBytes(picture) : std::vector<std::byte>{};
  const std::size_t rawBytes = raw.size();
  // As on the frame-store path, the raw file is written before the PNG.
  if (args.rawPath && !WriteRawFile(*args.rawPath, raw)) return kExitFailure;
  if (const std::string writeFailure =
          WritePngPicture(args.picturePath, PictureOfConnector(picture, state->standard));
      !writeFailure.empty()) {
    PrintError("capture: cannot write " + args.picturePath + ": " + writeFailure);
    return kExitFailure;
  }
  if (args.json) {
    nlohmann::json answer = ConnectorJson(picture);
    answer["frame"] = frameState->frame;
    answer["frameBufferFormat"] = frameState->frameBufferFormat;
    answer["standard"] = state->standard;
    answer["formatName"] = FrameBufferFormatName(frameState->frameBufferFormat);
    answer["picture"] = args.picturePath;
    if (args.rawPath) {
      answer["raw"] = *args.rawPath;
      answer["rawBytes"] = rawBytes;
    }
    std::cout << JsonDump(answer) << '\n';
    return kExitOk;
  }
  std::cout << label << ": " << picture.width << "x" << picture.height << ", " << picture.Carries()
            << " (frame " << frameState->frame << ") -> " << args.picturePath;
  if (args.rawPath) std::cout << "; code values as 16-bit words -> " << *args.rawPath;
  std::cout << '\n';
  return kExitOk;
}

}  // namespace

// Bad arguments end with kExitUsage before any board is opened; every later failure ends with
// kExitFailure.
int RunCaptureCommand(CommandLine& line) {
  const std::optional<CaptureArguments> args = ParseCaptureArguments(line);
  if (!args) return kExitUsage;
  return Capture(*args, line.BoardPosition());
}

}  // namespace orvik::cli
