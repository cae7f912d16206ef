// `write FILE [--format F]`: puts a raw frame file on the board's output the way the output engine
// sends a frame: default settings applied, then one frame write in frame-buffer format F.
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

#include "boardsettings/vexo_card2.h"
#include "card/capabilities.h"
#include "card/frame_buffer_formats.h"
#include "card/vexo_board_scanner.h"
#include "board_drivers.h"
#include "cli.h"
#include "settings_board.h"
#include "win/regular_file.h"

namespace orvik::cli {
namespace {

struct WriteArguments {
  std::string_view file;
  std::uint32_t format = kFbf10BitYCbCr;
};

// `--format F` (its number is the positional after FILE) or `--format=F`.
std::optional<WriteArguments> ParseWriteArguments(CommandLine& line) {
  WriteArguments parsed;
  std::optional<PositionalsAndOption> taken = TakePositionalsAndOption(line, "write", "--format", "FILE");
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
  if (const std::string problem = orvik::win::RegularFileProblem(std::string(path)); !problem.empty()) {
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

}  // namespace

int RunWriteCommand(CommandLine& line) {
  const std::optional<WriteArguments> args = ParseWriteArguments(line);
  if (!args) return kExitUsage;
  const std::optional<FrameFile> frame = ReadFrameFile(args->file);
  if (!frame) return kExitFailure;

  if (!MayChangeBoard(line.BoardPosition(), "write")) return kExitFailure;
  const std::unique_ptr<CVexoCard2> card =
      OpenSettingsBoard(line.BoardPosition(), "write", BoardDefaults::Apply);
  if (!card) return kExitFailure;
  // The card's frames lie back to back: a longer transfer would run into the next frame.
  BoardIdentity identity{};
  card->GetBoardIdentity(&identity);
  std::uint32_t geometry = 0;
  card->GetFrameGeometry(geometry);
  const std::uint32_t frameBytes = FrameBytesForFormat(identity.boardID, geometry, args->format);
  if (frame->byteCount > frameBytes) {
    PrintError("write: " + std::to_string(frame->byteCount) + " bytes do not fit a frame of " +
               std::to_string(frameBytes) + " bytes in format " + std::to_string(args->format));
    return kExitFailure;
  }
  if (!card->WriteFrame(frame->words.data(), frame->byteCount, args->format, 0)) {
    PrintError("write: " + std::string(card->GetLastError()));
    return kExitFailure;
  }
  std::uint32_t shown = 0;
  card->GetOutputFrame(identity.outputChannel, shown);
  std::cout << "wrote " << frame->byteCount << " bytes in format " << args->format << " ("
            << FrameBufferFormatName(args->format) << "), frame " << shown << " on output\n";
  return kExitOk;
}

}  // namespace orvik::cli
