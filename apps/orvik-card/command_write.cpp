// `write FILE [--format F]`: puts a raw frame file on the board's output the way the output engine
// sends a frame: default settings applied, then one frame write in frame-buffer format F.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "board_drivers.h"
#include "boardsettings/vexo_card2.h"
#include "card/raster_geometry.h"
#include "card/vexo_board_scanner.h"
#include "card/video_format_table.h"
#include "cardmodel/capabilities.h"
#include "cardmodel/frame_buffer_formats.h"
#include "cli.h"
#include "settings_board.h"
#include "win/regular_file.h"

namespace orvik::cli {
namespace {

struct WriteArguments {
  std::string_view file;
  std::uint32_t format = kFbf10BitYCbCr;
  // A file shorter than a frame overwrites only its own bytes of the frame.
  bool partial = false;
  bool json = false;
};

// `--format F` (its number is the positional after FILE) or `--format=F`.
std::optional<WriteArguments> ParseWriteArguments(CommandLine& line) {
  WriteArguments parsed;
  parsed.partial = line.TakeFlag("--partial");
  parsed.json = line.TakeFlag("--json");
  std::optional<PositionalsAndOption> taken =
      TakePositionalsAndOption(line, "write", "--format", "FILE");
  if (!taken) return std::nullopt;
  const std::optional<std::string_view> formatText = taken->value;
  const std::vector<std::string_view>& args = taken->positionals;
  if (args.size() != 1) {
    PrintError("write needs exactly one FILE");
    return std::nullopt;
  }
  parsed.file = args.front();
  if (formatText) {
    const std::optional<std::uint32_t> format = ParseNumber(*formatText);
    if (!format || *format >= kNamedFrameBufferFormats) {
      PrintError("write: frame-buffer formats are 0 to 23");
      return std::nullopt;
    }
    parsed.format = *format;
  }
  return parsed;
}

// The whole file as 32-bit words (the last one zero-padded) and its length in bytes.
struct FrameFile {
  std::vector<std::uint32_t> words;
  std::uint32_t byteCount = 0;
};

std::optional<FrameFile> ReadFrameFile(std::string_view path) {
  if (const std::string problem = orvik::win::RegularFileProblem(std::string(path));
      !problem.empty()) {
    PrintError("write: " + std::string(path) + " " + problem);
    return std::nullopt;
  }
  std::ifstream in{std::string(path), std::ios::binary};
  if (!in) {
    PrintError("write: cannot read " + std::string(path));
    return std::nullopt;
  }
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
  if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
    PrintError("write: " + std::string(path) + " is empty or larger than one transfer");
    return std::nullopt;
  }
  FrameFile frame;
  frame.byteCount = static_cast<std::uint32_t>(bytes.size());
  frame.words.resize((bytes.size() + sizeof(std::uint32_t) - 1) / sizeof(std::uint32_t), 0);
  std::memcpy(frame.words.data(), bytes.data(), bytes.size());
  return frame;
}

// The room of a frame in card memory (the card's frames lie back to back: a longer transfer would
// run into the next frame), and a whole frame: the raster the output reads (what 'capture --raw'
// writes), its lines in this frame-buffer format.
struct FrameSizes {
  std::uint32_t slotBytes = 0;
  std::uint32_t frameBytes = 0;
};
FrameSizes FrameSizesOf(CVexoCard2& card, std::uint32_t boardID, std::uint32_t standard,
                        std::uint32_t geometry, std::uint32_t frameBufferFormat) {
  bool vanc = false;
  bool tallVanc = false;
  card.GetEnableVANCData(vanc, &tallVanc);
  FrameSizes sizes;
  sizes.slotBytes = FrameBytesForFormat(boardID, geometry, frameBufferFormat);
  const RasterShape shape =
      RasterGeometry(standard, frameBufferFormat, vanc, geometry == kGeometryWide, tallVanc);
  const std::uint32_t rasterBytes = shape.lines * shape.wordsPerLine * 4;
  sizes.frameBytes = rasterBytes != 0 ? std::min(rasterBytes, sizes.slotBytes) : sizes.slotBytes;
  return sizes;
}

// The card writes only the bytes it is given; the rest of the frame keeps what it showed, which
// a user who meant to send a whole frame would not expect: refused without --partial.
bool FileFitsFrame(const FrameFile& frame, const WriteArguments& args, const FrameSizes& sizes,
                   const std::string& videoFormat) {
  if (frame.byteCount > sizes.slotBytes) {
    PrintError("write: " + std::to_string(frame.byteCount) + " bytes do not fit a frame of " +
               std::to_string(sizes.slotBytes) + " bytes in format " + std::to_string(args.format));
    return false;
  }
  if (frame.byteCount < sizes.frameBytes && !args.partial) {
    PrintError("write: " + std::string(args.file) + " holds " + std::to_string(frame.byteCount) +
               " bytes, but a frame of " + videoFormat + " needs " +
               std::to_string(sizes.frameBytes) + " bytes in format " +
               std::to_string(args.format) + " (" +
               std::string(FrameBufferFormatName(args.format)) +
               "); give --partial to write only these bytes over the start of the frame");
    return false;
  }
  return true;
}

}  // namespace

int RunWriteCommand(CommandLine& line) {
  const std::optional<WriteArguments> args = ParseWriteArguments(line);
  if (!args) return kExitUsage;
  const std::optional<FrameFile> frame = ReadFrameFile(args->file);
  if (!frame) return kExitFailure;

  if (!MayChangeBoard(line.BoardPosition(), "write")) return kExitFailure;
  const std::unique_ptr<CVexoCard2> card =
      OpenSettingsBoard(line.BoardPosition(), "write", BoardDefaults::Keep);
  if (!card) return kExitFailure;
  BoardIdentity identity{};
  card->GetBoardIdentity(&identity);
  // The file is measured against the format the default settings give, before they are applied,
  // so that a refused file leaves the board as it was; then against the board as it runs.
  const auto defaults = std::make_unique<BoardSettings>();
  card->FillDefaultSettings(defaults.get());
  if (const std::optional<VideoFormatFields> fields =
          FieldsOfVideoFormat(defaults->videoFormat.formatCode)) {
    const std::string text(defaults->videoFormat.text,
                           strnlen(defaults->videoFormat.text, sizeof defaults->videoFormat.text));
    if (!FileFitsFrame(
            *frame, *args,
            FrameSizesOf(*card, identity.boardID, fields->standard, fields->geometry, args->format),
            "\"" + text +
                "\" (the video format of the default settings, which write "
                "applies first)")) {
      return kExitFailure;
    }
  }
  if (!ApplyDefaultSettings(*card, "write")) return kExitFailure;
  std::uint32_t standard = 0;
  std::uint32_t geometry = 0;
  card->GetStandard(standard);
  card->GetFrameGeometry(geometry);
  const FrameSizes sizes = FrameSizesOf(*card, identity.boardID, standard, geometry, args->format);
  if (!FileFitsFrame(*frame, *args, sizes, "the board's video format")) return kExitFailure;
  const std::uint32_t frameBytes = sizes.frameBytes;
  const bool partialFrame = frame->byteCount < frameBytes;
  if (!card->WriteFrame(frame->words.data(), frame->byteCount, args->format, 0)) {
    PrintError("write: " + std::string(card->GetLastError()));
    return kExitFailure;
  }
  std::uint32_t shown = 0;
  card->GetOutputFrame(identity.outputChannel, shown);
  if (args->json) {
    const nlohmann::json answer = {{"bytes", frame->byteCount},
                                   {"frameBytes", frameBytes},
                                   {"partial", partialFrame},
                                   {"format", args->format},
                                   {"formatName", FrameBufferFormatName(args->format)},
                                   {"frame", shown}};
    std::cout << JsonDump(answer) << '\n';
    return kExitOk;
  }
  std::cout << "wrote " << frame->byteCount << " bytes in format " << args->format << " ("
            << FrameBufferFormatName(args->format) << "), frame " << shown << " on output\n";
  if (partialFrame) {
    std::cout << "a frame needs " << frameBytes << " bytes: the last "
              << frameBytes - frame->byteCount << " bytes of the frame keep their old content\n";
  }
  return kExitOk;
}

}  // namespace orvik::cli
