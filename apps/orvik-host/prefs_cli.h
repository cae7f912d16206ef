// `orvik-host prefs get|set|export|import`: the preferences page's settings without the window.
// Every value is read from the card outputs of an output manager made in this process, and every
// change goes through the card output's own change operations, in the page's order, exactly as the
// page's handlers make them; so the window and the command line cannot disagree. Boards are named
// by their scan position, as `orvik-card` names them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orvik::host {

enum class PrefsAction { Get, Set, Export, Import };

struct PrefsRequest {
  PrefsAction action = PrefsAction::Get;
  std::optional<int> board;  // scan position; default: the board selected on the page
  bool all = false;          // get, export: every board
  bool json = false;
  bool partial = false;                  // import: take what the board offers, name the rest
  bool force = false;                    // set, import: change a board another process drives
  std::vector<std::string> assignments;  // set: KEY=VALUE
  std::string file;                      // export, import
};

// Runs one request; answers the exit code (0 done, 1 refused or failed, 2 bad arguments).
int RunPrefsRequest(const PrefsRequest& request);

}  // namespace orvik::host
