// The board as the output engine opens it (through the board settings layer, from its scan record,
// card index = position), for the commands that work through that layer.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "boardsettings/vexo_card2.h"

namespace orvik::cli {

// Whether the object starts from the settings the board runs with now (for a command that changes
// the board: only what it names may change), or from the defaults the open fills in.
enum class BoardDefaults { Keep, Current };

// Where the settings an object starts from took their video format: the format the card runs, else
// the plug-in's stored record for the board, else the defaults.
enum class SettingsOrigin { Board, StoredRecord, Defaults };

// Null, with the reason printed under the command's name, when there is no board at `position`
// or it cannot be opened. `origin`, when given, tells where the starting format came from.
std::unique_ptr<CVexoCard2> OpenSettingsBoard(std::uint32_t position, std::string_view command,
                                              BoardDefaults defaults,
                                              SettingsOrigin* origin = nullptr);

// The object's record describing each of its choices as the board's catalogue names it now, so
// that what a command shows does not depend on the changes that led there.
void DescribeChoicesByCatalogue(CVexoCard2& card);

// Where a format came from, in the words a message puts after the format's text.
std::string_view FormatOriginText(SettingsOrigin origin);

// The one line a command that changes the board directly says about how long its change lasts.
inline constexpr std::string_view kDirectChangeLasts =
    "On the board only: this lasts until the plug-in's next frame, which puts back its stored "
    "settings (`orvik-host prefs set` keeps a change there).";

}  // namespace orvik::cli
