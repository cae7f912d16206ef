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
    // The change goes ahead as it would without a record, but the user learns that a plug-in
    // sending the board frames could not have been seen.
    const BoardInfo& info = boards[position];
    if (const auto record = output::ReadFrameStatistics(info.boardType, info.boardNumber);
        record && record->state == output::RecordState::NotARecord) {
      PrintError(std::string(command) + ": note: the statistics record of board " +
                 std::to_string(position) + " is not usable: it " +
                 output::RecordProblemText(record->problem) +
                 "; whether a plug-in is sending the board frames cannot be told. " +
                 (record->problem == output::RecordProblem::WrongSize
                      ? std::string("The next play makes a new one in its place")
                      : "Remove " +
                            output::FrameStatisticsFileName(info.boardType, info.boardNumber) +
                            " from the runtime folder to let the next play make a new one"));
    }
    return true;
  }
  const std::string who = DescribeProcess(driver->process);
  const std::string board = "board " + std::to_string(position);
  if (forcedChange) {
    PrintError(std::string(command) + ": --force: " + board + " is driven by " + who + ", " +
               driver->how + "; changing it anyway, but that process may undo the change");
    return true;
  }
  PrintError(std::string(command) + ": " + board + " is driven by " + who + ", " + driver->how +
             ": the change would not stick. Stop that process or wait for it to end, or give "
             "--force to change the board anyway");
  return false;
}

}  // namespace orvik::cli
