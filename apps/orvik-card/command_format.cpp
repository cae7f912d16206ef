// `format`: the board's output video format as the five fields that make it, or set a format.
#include <iostream>
#include <string>

#include "card/video_format_table.h"
#include "board_drivers.h"
#include "cli.h"

namespace orvik::cli {
namespace {

std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

struct ReadFields {
  VideoFormatFields fields;
  bool allRead = true;
};

// The fields one by one, so that a board whose fields form no format still shows them.
ReadFields ReadFormatFields(CVexoCard& card) {
  ReadFields read;
  read.allRead = card.GetStandard(read.fields.standard) &&
                 card.GetFrameGeometry(read.fields.geometry) &&
                 card.GetFrameRate(read.fields.rateCode) &&
                 card.GetProgressiveBit(read.fields.progressive);
  // The flag lives in the driver; GetFormatFlag answers 0 when it cannot read it.
  read.allRead = card.GetFormatFlag(read.fields.formatFlag) && read.allRead;
  return read;
}

int PrintFormat(CVexoCard& card, bool json) {
  const ReadFields read = ReadFormatFields(card);
  if (!read.allRead) {
    PrintError("format: cannot read the video format registers");
    return kExitFailure;
  }
  const VideoFormatFields& f = read.fields;
  const FormatFromFields found = VideoFormatFromFields(f);
  if (json) {
    std::cout << "{\"format\": " << found.format << ", \"standard\": " << f.standard
              << ", \"geometry\": " << f.geometry << ", \"rate\": " << f.rateCode
              << ", \"progressive\": " << f.progressive << ", \"flag\": " << f.formatFlag;
    if (found.format == 0) std::cout << ", \"error\": " << Quoted(found.error);
    std::cout << "}\n";
  } else {
    std::cout << "format " << found.format << ": standard " << f.standard << ", geometry "
              << f.geometry << ", rate " << f.rateCode << ", progressive " << f.progressive
              << ", flag " << f.formatFlag << '\n';
    if (found.format == 0) PrintError(std::string(found.error));
  }
  return found.format != 0 ? kExitOk : kExitFailure;
}

int SetFormat(CVexoCard& card, std::uint32_t videoFormat, bool keepTiming, bool json) {
  if (!card.SetVideoFormat(videoFormat, keepTiming)) {
    PrintError("format: cannot set video format " + std::to_string(videoFormat));
    return kExitFailure;
  }
  return PrintFormat(card, json);
}

}  // namespace

int RunFormatCommand(CommandLine& line) {
  const bool json = line.TakeFlag("--json");
  const bool keepTiming = line.TakeFlag("--keep-timing");
  if (const auto flag = line.UnknownFlag()) {
    PrintError("format: unknown option " + std::string(*flag));
    return kExitUsage;
  }
  const std::vector<std::string_view>& args = line.Positional();
  if (args.size() > 1 || (keepTiming && args.empty())) {
    PrintError("format: takes at most one video-format number (--keep-timing only with one)");
    return kExitUsage;
  }
  std::optional<std::uint32_t> videoFormat;
  if (!args.empty()) {
    videoFormat = ParseNumber(args[0]);
    if (!videoFormat || !FieldsOfVideoFormat(*videoFormat)) {
      PrintError("format: '" + std::string(args[0]) + "' is not a video-format number");
      return kExitUsage;
    }
  }
  const bool changes = videoFormat && line.Host().empty();
  if (changes && !MayChangeBoard(line.BoardPosition(), "format")) return kExitFailure;
  std::optional<OpenedBoard> board = OpenBoardAtPosition(line.BoardPosition(), line.Host());
  if (!board) return kExitFailure;
  if (videoFormat) return SetFormat(*board->card, *videoFormat, keepTiming, json);
  return PrintFormat(*board->card, json);
}

}  // namespace orvik::cli
