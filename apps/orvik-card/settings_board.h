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

// Null, with the reason printed under the command's name, when there is no board at `position`
// or it cannot be opened.
std::unique_ptr<CVexoCard2> OpenSettingsBoard(std::uint32_t position, std::string_view command,
                                              BoardDefaults defaults);

// The one line a command that changes the board directly says about how long its change lasts.
inline constexpr std::string_view kDirectChangeLasts =
    "On the board only: this lasts until the plug-in's next frame, which puts back its stored "
    "settings (`orvik-host prefs set` keeps a change there).";

}  // namespace orvik::cli
