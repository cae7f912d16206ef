// The board as the output engine opens it (through the board settings layer, from its scan record,
// card index = position), for the commands that work through that layer.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "boardsettings/vexo_card2.h"

namespace orvik::cli {

// Whether the default settings are applied after opening, as a card output applies its stored
// record before its first frame or change.
enum class BoardDefaults { Keep, Apply };

// Null, with the reason printed under the command's name, when there is no board at `position`
// or it cannot be opened (or take its defaults).
std::unique_ptr<CVexoCard2> OpenSettingsBoard(std::uint32_t position, std::string_view command,
                                              BoardDefaults defaults);

// Applies the default settings as OpenSettingsBoard(..., Apply) does; false with the reason
// printed.
bool ApplyDefaultSettings(CVexoCard2& card, std::string_view command);

}  // namespace orvik::cli
