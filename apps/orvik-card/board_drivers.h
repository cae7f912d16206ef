// The refusal of the board commands whose change would not stick: a board that another process
// drives (board_ownership.h says who, by the board's scan position) is changed only with --force.
#pragma once

#include <cstdint>
#include <string_view>

#include "output/board_ownership.h"

namespace orvik::cli {

// Who drives a board is the output engine's own answer, shared with every other surface.
using output::BoardDriver;
using output::DescribeProcess;
using output::LockHolder;
using output::NamedLockHolder;
using output::OtherBoardDriver;

// Set once by main for the commands that change a board: --force was given.
void SetForcedChange(bool forced);

// Called by a board command right before it changes the board at `position` of this computer:
// false, with the reason printed, when another process drives the board and --force was not
// given; with --force, true and a warning that the driver may undo the change.
bool MayChangeBoard(std::uint32_t position, std::string_view command);

}  // namespace orvik::cli
