// `format`: the board's output video format as the five fields that make it, or set a format.
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "board_drivers.h"
#include "board_holding.h"
#include "boardsettings/video_format_catalogue.h"
#include "card/video_format_table.h"
#include "cli.h"

namespace orvik::cli {
namespace {

// The catalogue's texts of a register format code: 1, 2 and 3 are both the interlaced and the
// segmented 1080-line formats, which share their register fields.
std::string TextsOfFormatCode(std::uint32_t code) {
  std::string texts;
  for (const VideoFormatEntry& entry : VideoFormatTable()) {
    if (entry.formatCode != code) continue;
    if (texts.find(entry.text) != std::string::npos) continue;
    texts += (texts.empty() ? "" : " or ") + std::string(entry.text);
  }
  return texts;
}

struct ReadFields {
  VideoFormatFields fields;
  bool allRead = true;
};

// The fields one by one, so that a board whose fields form no format still shows them.
ReadFields ReadFormatFields(CVexoCard& card) {
  ReadFields read;
  read.allRead =
      card.GetStandard(read.fields.standard) && card.GetFrameGeometry(read.fields.geometry) &&
      card.GetFrameRate(read.fields.rateCode) && card.GetProgressiveBit(read.fields.progressive);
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
  const std::string text = TextsOfFormatCode(found.format);
  if (json) {
    nlohmann::json answer = {{"format", found.format},       {"standard", f.standard},
                             {"geometry", f.geometry},       {"rate", f.rateCode},
                             {"progressive", f.progressive}, {"flag", f.formatFlag}};
    answer["text"] = text.empty() ? nlohmann::json() : nlohmann::json(text);
    if (found.format == 0) answer["error"] = std::string(found.error);
    std::cout << JsonDump(answer) << '\n';
  } else {
    std::cout << "format code " << found.format;
    if (!text.empty()) std::cout << " (" << text << ")";
    if (found.format == 0) std::cout << " (no format)";
    std::cout << ": standard " << f.standard << ", geometry " << f.geometry << ", rate "
              << f.rateCode << ", progressive " << f.progressive << ", flag " << f.formatFlag
              << '\n';
  }
  if (found.format == 0) {
    // A fresh board holds register fields that form no format until something sets one. The
    // card's own words for it come last: they name a rate where the fault is that nothing is set.
    PrintError("format: " + std::string(kNoFormatText) + " or `orvik-card format --code N` (a " +
               "register format code). The board holds standard " + std::to_string(f.standard) +
               ", geometry " + std::to_string(f.geometry) + ", rate " + std::to_string(f.rateCode) +
               ", progressive " + std::to_string(f.progressive) +
               ", which form no video format (the card says: \"" + std::string(found.error) +
               "\")");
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
  // `--code N` names what the bare positional has always been: a register format code, not the
  // catalogue index of `set format`.
  const bool codeFlag = line.TakeFlag("--code");
  std::vector<std::string_view> args = line.Positional();
  while (const auto flag = line.UnknownFlag()) {
    if (!flag->starts_with("--code=")) {
      PrintError("format: unknown option " + std::string(*flag));
      return kExitUsage;
    }
    args.push_back(flag->substr(std::string_view("--code=").size()));
    line.TakeFlag(*flag);
  }
  if (args.size() > 1 || (keepTiming && args.empty()) || (codeFlag && args.size() != 1)) {
    PrintError(
        "format: takes at most one register format code, as --code N or N "
        "(--keep-timing only with one)");
    return kExitUsage;
  }
  std::optional<std::uint32_t> videoFormat;
  if (!args.empty()) {
    videoFormat = ParseNumber(args[0]);
    if (!videoFormat || !FieldsOfVideoFormat(*videoFormat)) {
      PrintError("format: '" + std::string(args[0]) +
                 "' is not a register format code (1 to 91; for a catalogue format by index, "
                 "text or short form use 'orvik-card set format')");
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
