// `fbf`: the frame-buffer format of a channel (or of all four), or set one.
#include <iostream>
#include <string>

#include "card/channel_registers.h"
#include "card/frame_buffer_formats.h"
#include "board_drivers.h"
#include "cli.h"

namespace orvik::cli {
namespace {

bool PrintChannel(CVexoCard& card, std::uint32_t channel) {
  std::uint32_t format = 0;
  if (!card.GetFrameBufferFormat(channel, format)) {
    PrintError("fbf: cannot read the format of channel " + std::to_string(channel));
    return false;
  }
  const std::string_view name = FrameBufferFormatName(format);
  std::cout << "channel " << channel << ": " << format << " "
            << (name.empty() ? std::string("(unnamed)") : std::string(name)) << '\n';
  return true;
}

}  // namespace

int RunFbfCommand(CommandLine& line) {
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
  if (args.size() == 2) {
    format = ParseNumber(args[1]);
    if (!format || *format >= kFrameBufferFormatFieldValues) {
      PrintError("fbf: frame-buffer formats are 0 to 31");
      return kExitUsage;
    }
  }
  if (format && !MayChangeBoard(line.BoardPosition(), "fbf")) return kExitFailure;
  std::optional<OpenedBoard> board = OpenBoardAtPosition(line.BoardPosition());
  if (!board) return kExitFailure;
  CVexoCard& card = *board->card;
  if (format && !card.SetFrameBufferFormat(*channel, *format, /*keepBitfile=*/false)) {
    PrintError("fbf: cannot set channel " + std::to_string(*channel) + " to format " +
               std::to_string(*format));
    return kExitFailure;
  }
  if (channel) return PrintChannel(card, *channel) ? kExitOk : kExitFailure;
  bool allRead = true;
  for (const std::uint32_t each : kCardChannels) allRead = PrintChannel(card, each) && allRead;
  return allRead ? kExitOk : kExitFailure;
}

}  // namespace orvik::cli
