// The plug-in drives at most eight boards, the first eight of the scan. A rig with more is told
// which boards get no frames, so that nobody waits for a picture on a board nothing drives.
#pragma once

#include <iosfwd>

namespace orvik::host {

// Scans the boards; when there are more than the plug-in drives, says which are not driven (by
// scan position, name, ID, type and number) on `messages`. Answers how many are not driven.
int SayWhichBoardsAreNotDriven(std::ostream& messages);

}  // namespace orvik::host
