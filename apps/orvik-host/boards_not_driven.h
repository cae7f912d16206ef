// The plug-in drives at most eight boards: the first eight of the scan that open. A rig where some
// board gets no frames (one beyond the eight, or one that does not open) is told which, so that
// nobody waits for a picture on a board nothing drives.
#pragma once

#include <iosfwd>

namespace orvik::host {

// Scans the boards and applies the output engine's rule (board_ownership.h) to them, opening each
// as the engine would; says which boards are not driven and why (by scan position, name, ID, type
// and number) on `messages`. Answers how many are not driven.
int SayWhichBoardsAreNotDriven(std::ostream& messages);

}  // namespace orvik::host
