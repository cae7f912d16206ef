// `fbf`: the frame-buffer format of a channel (or of all four), or set one.
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "board_drivers.h"
#include "card/channel_registers.h"
#include "cardmodel/frame_buffer_formats.h"
#include "cli.h"

namespace orvik::cli {
namespace {

// Each channel's line, or with --json its object in `channels`.
bool PrintChannel(CVexoCard& card, std::uint32_t channel, nlohmann::json* channels) {
  std::uint32_t format = 0;
  if (!card.GetFrameBufferFormat(channel, format)) {
    PrintError("fbf: cannot read the format of channel " + std::to_string(channel));
    return false;
  }
  const std::string_view name = FrameBufferFormatName(format);
  // An empty name becomes JSON null, or "(unnamed)" in text. A read failure prints its error and
  // adds nothing to the array.
  if (channels != nullptr) {
    channels->push_back({{"channel", channel},
                         {"format", format},
                         {"name", name.empty() ? nlohmann::json() : nlohmann::json(name)}});
    return true;
  }
  std::cout << "channel " << channel << ": " << format << " "
            << (name.empty() ? std::string("(unnamed)") : std::string(name)) << '\n';
  return true;
}

}  // namespace

int RunFbfCommand(CommandLine& line) {
  const bool json = line.TakeFlag("--json");
  if (const auto flag = line.UnknownFlag()) {
    PrintError("fbf: unknown option " + std::string(*flag));
    return kExitUsage;
  }
  const std::vector<std::string_view>& args = line.Positional();
  if (args.size() > 2) {
    PrintError("fbf: takes a channel and a format number at most");
    return kExitUsage;
  }
  std::optional<std::uint32_t> channel;
  std::optional<std::uint32_t> format;
  if (!args.empty()) {
    channel = ParseNumber(args[0]);
    if (!channel || !FindChannelRegisters(*channel)) {
      PrintError("fbf: channels are 1, 2, 9 and 10");
      return kExitUsage;
    }
  }
  // A format is only ever the second positional, so whenever `format` is set `channel` is too; the
  // set below relies on this.
  if (args.size() == 2) {
    format = ParseNumber(args[1]);
    // The bound is kFrameBufferFormatFieldValues, which the message states as 0 to 31.
    if (!format || *format >= kFrameBufferFormatFieldValues) {
      PrintError("fbf: frame-buffer formats are 0 to 31");
      return kExitUsage;
    }
  }
  // MayChangeBoard is consulted only when a format will be written; a bare query skips it.
  if (format && !MayChangeBoard(line.BoardPosition(), "fbf")) return kExitFailure;
  std::optional<OpenedBoard> board = OpenBoardAtPosition(line.BoardPosition());
  if (!board) return kExitFailure;
  CVexoCard& card = *board->card;
  if (format && !card.SetFrameBufferFormat(*channel, *format, /*keepBitfile=*/false)) {
    PrintError("fbf: cannot set channel " + std::to_string(*channel) + " to format " +
               std::to_string(*format));
    return kExitFailure;
  }
  nlohmann::json channels = nlohmann::json::array();
  nlohmann::json* jsonOut = json ? &channels : nullptr;
  bool allRead = true;
  if (channel) {
    allRead = PrintChannel(card, *channel, jsonOut);
  } else {
    // allRead sits on the right of && so that every channel is still read and printed after an
    // earlier one failed.
    for (const std::uint32_t each : kCardChannels)
      allRead = PrintChannel(card, each, jsonOut) && allRead;
  }
  // With --json the array is printed only when every channel was read. On a failure only the error
  // lines appear, and the exit code is kExitFailure.
  if (json && allRead) std::cout << JsonDump(channels) << '\n';
  return allRead ? kExitOk : kExitFailure;
}

}  // namespace orvik::cli
