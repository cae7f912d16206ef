#include "board_drivers.h"

#include <string>
#include <vector>

#include "cli.h"
#include "output/frame_statistics.h"
#include "win/runtime_directory.h"

namespace orvik::cli {
namespace {

bool forcedChange = false;

}  // namespace

void SetForcedChange(bool forced) { forcedChange = forced; }

bool MayChangeBoard(std::uint32_t position, std::string_view command) {
  // The boards' locks live in the runtime folder: without it no process's hold on a board can be
  // seen, and a change would go out over a playing host's frames unannounced.
  if (const std::string problem = win::RuntimeDirectoryProblem(); !problem.empty()) {
    if (forcedChange) {
      PrintError(std::string(command) + ": --force: " + problem +
                 ", so whether another process drives the board cannot be told; changing it "
                 "anyway");
    } else {
      PrintError(std::string(command) + ": " + problem +
                 ". The boards' locks live there, so whether another process drives board " +
                 std::to_string(position) +
                 " cannot be told; set ORVIK_RUNTIME_DIR to a folder of your own (or unset it), "
                 "or give --force to change the board anyway. Nothing was changed.");
      return false;
    }
  }
  const std::vector<BoardInfo> boards = ScanBoards({});
  // No board there: the command says so itself when it opens it.
  if (position >= boards.size()) return true;
  const std::optional<BoardDriver> driver = OtherBoardDriver(boards[position], position);
  if (!driver) {
    // The change goes ahead; the user learns what sits in a record's place and is no record of
    // any play.
    const BoardInfo& info = boards[position];
    if (const auto record = output::ReadFrameStatistics(info.boardType, info.boardNumber);
        record && record->state == output::RecordState::NotARecord) {
      PrintError(std::string(command) + ": note: the statistics record " + record->fileName +
                 " of board " + std::to_string(position) + " is not usable: it " +
                 output::RecordProblemText(record->problem) +
                 "; it is left alone and counts as no play. " +
                 (record->problem == output::RecordProblem::WrongSize
                      ? std::string("The next play of the board clears it away")
                      : std::string("Remove it from the runtime folder")));
    }
    return true;
  }
  if (forcedChange) {
    PrintError(output::DrivenBoardForcedNote(command, position, *driver));
    return true;
  }
  PrintError(output::DrivenBoardRefusal(command, position, *driver));
  return false;
}

}  // namespace orvik::cli
