// `write FILE [--format F]`: puts a raw frame file on the board's output the way the output engine
// sends a frame, with the settings the board runs with now: one frame write in frame-buffer
// format F.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

// A value a message echoes, at most a short excerpt of it and printable: a path can be long.
std::string Excerpt(std::string_view text) {
  constexpr std::size_t kShownChars = 80;
  std::string out;
  for (const char c : text.substr(0, kShownChars)) {
    const auto byte = static_cast<unsigned char>(c);
    out.push_back(byte >= 0x20 && byte != 0x7F ? c : '?');
  }
  if (text.size() > kShownChars) out += "...";
  return out;
}

// The frame file open and measured. It is read only once its length is known to fit a frame,
// so that a file of hundreds of megabytes is refused without being read.
struct FrameFile {
  orvik::win::FileDescriptor file;
  std::uint32_t byteCount = 0;
};

std::optional<FrameFile> OpenFrameFile(std::string_view path) {
  // The open never waits: a FIFO or a device named as the frame is refused, not read.
  orvik::win::OpenedFile opened = orvik::win::OpenRegularFile(AT_FDCWD, std::string(path));
  if (opened.notRegular) {
    PrintError("write: " + Excerpt(path) + " is " + opened.kind +
               ", not a regular file; write takes a raw frame from a file");
    return std::nullopt;
  }
  struct stat status {};
  if (opened.error != 0 || ::fstat(opened.file.Get(), &status) != 0) {
    const int error = opened.error != 0 ? opened.error : errno;
    PrintError("write: cannot open " + Excerpt(path) + " (" + std::strerror(error) + ")");
    return std::nullopt;
  }
  const auto bytes = static_cast<std::uint64_t>(status.st_size);
  if (bytes == 0 || bytes > std::numeric_limits<std::uint32_t>::max()) {
    PrintError("write: " + Excerpt(path) + " is " + std::to_string(bytes) +
               " bytes: empty or larger than one transfer");
    return std::nullopt;
  }
  return FrameFile{std::move(opened.file), static_cast<std::uint32_t>(bytes)};
}

// The file's bytes as 32-bit words, the last one zero-padded; none when the file no longer holds
// the bytes it was measured with.
std::optional<std::vector<std::uint32_t>> ReadFrameWords(const FrameFile& frame,
                                                         std::string_view path) {
  std::vector<std::uint32_t> words(
      (std::size_t{frame.byteCount} + sizeof(std::uint32_t) - 1) / sizeof(std::uint32_t), 0);
  auto* bytes = reinterpret_cast<char*>(words.data());
  std::size_t done = 0;
  while (done < frame.byteCount) {
    const ssize_t got =
        ::pread(frame.file.Get(), bytes + done, frame.byteCount - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      PrintError("write: " + Excerpt(path) + " could not be read whole (" +
                 (got < 0 ? std::string(std::strerror(errno)) : std::string("it was cut short")) +
                 "); nothing was written");
      return std::nullopt;
    }
    done += static_cast<std::size_t>(got);
  }
  return words;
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
    PrintError("write: " + Excerpt(args.file) + " holds " + std::to_string(frame.byteCount) +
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
  const std::optional<FrameFile> frame = OpenFrameFile(args->file);
  if (!frame) return kExitFailure;

  if (!MayChangeBoard(line.BoardPosition(), "write")) return kExitFailure;
  // The frame goes out with the settings the board runs with now: nothing else changes.
  SettingsOrigin origin = SettingsOrigin::Board;
  const std::unique_ptr<CVexoCard2> card =
      OpenSettingsBoard(line.BoardPosition(), "write", BoardDefaults::Current, &origin);
  if (!card) return kExitFailure;
  BoardIdentity identity{};
  card->GetBoardIdentity(&identity);
  // The file is measured against the format the frame goes out in before anything is written, so
  // that a refused file leaves the board as it was; then against the board as it runs.
  const auto current = std::make_unique<BoardSettings>();
  card->GetSettings(current.get());
  std::optional<std::vector<std::uint32_t>> words;
  if (const std::optional<VideoFormatFields> fields =
          FieldsOfVideoFormat(current->videoFormat.formatCode)) {
    const std::string text(current->videoFormat.text,
                           strnlen(current->videoFormat.text, sizeof current->videoFormat.text));
    if (!FileFitsFrame(
            *frame, *args,
            FrameSizesOf(*card, identity.boardID, fields->standard, fields->geometry, args->format),
            "\"" + text + "\" (" + std::string(FormatOriginText(origin)) + ")")) {
      return kExitFailure;
    }
    // Read before the board changes, so that a file that cannot be read leaves it as it was.
    words = ReadFrameWords(*frame, args->file);
    if (!words) return kExitFailure;
  }
  std::uint32_t standard = 0;
  std::uint32_t geometry = 0;
  card->GetStandard(standard);
  card->GetFrameGeometry(geometry);
  const FrameSizes sizes = FrameSizesOf(*card, identity.boardID, standard, geometry, args->format);
  if (!FileFitsFrame(*frame, *args, sizes, "the board's video format")) return kExitFailure;
  const std::uint32_t frameBytes = sizes.frameBytes;
  const bool partialFrame = frame->byteCount < frameBytes;
  if (!words) words = ReadFrameWords(*frame, args->file);
  if (!words) return kExitFailure;
  if (!card->WriteFrame(words->data(), frame->byteCount, args->format, 0)) {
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
    std::cerr << kDirectChangeLasts << '\n';
    return kExitOk;
  }
  std::cout << "wrote " << frame->byteCount << " bytes in format " << args->format << " ("
            << FrameBufferFormatName(args->format) << "), frame " << shown << " on output\n";
  if (partialFrame) {
    std::cout << "a frame needs " << frameBytes << " bytes: the last "
              << frameBytes - frame->byteCount << " bytes of the frame keep their old content\n";
  }
  std::cout << kDirectChangeLasts << '\n';
  return kExitOk;
}

}  // namespace orvik::cli
