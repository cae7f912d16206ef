// The preferences page's settings as the command line names them: one row per control, in the
// order the page lays them out (which is the order a change of several is applied in). A row says
// how its choices are listed, what the card output calls the current one and which of the card
// output's own change operations the page's handler calls; the value a user types is matched
// against the choices by index, exact text or a short form derived from the text.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "boardsettings/format_short_forms.h"
#include "card_output.h"

namespace orvik::host {

enum class SettingKind {
  List,     // a drop-down list of the page: a catalogue of the board or a fixed list
  Check,    // a check box: "off" (0) or "on" (1)
  LutFile,  // Import LUT / Clear LUT: a file name, or "none"
};

struct PrefsSetting {
  std::string_view key;
  std::string_view label;  // the page's own label (its "SDI2 Output:" reads "HDMI Output:" on some)
  SettingKind kind;
  CardControl control;  // List rows: the card output's list queries
  // The change the page's handler makes for index `choice` (0 or 1 for a check box).
  std::int32_t (*change)(CardOutput& card, std::int32_t choice);
  // The current choice (List and Check rows).
  std::int32_t (*current)(CardOutput& card, std::int32_t* choice);
  // The page refills itself after this change: what the board offers may have changed, and the
  // refill re-chooses the pixel format for the new primary format.
  bool refillsPage;
  // Format lists accept "1080p25", "1080i59.94", "720p50", "486i"...
  bool formatShortForms;
  // Only a board with a LUT shows this control as working.
  bool needsLut;
};

// Every setting, in the page's order.
std::span<const PrefsSetting> PrefsSettings();
// The row of `key` ("hdmi-output" names the second output too); null for a key the page lacks.
const PrefsSetting* FindPrefsSetting(std::string_view key);
// The key a user sees for `setting` on this board ("hdmi-output" where the second output is HDMI).
std::string KeyOnBoard(const PrefsSetting& setting, CardOutput& card);
std::string LabelOnBoard(const PrefsSetting& setting, CardOutput& card);
// Every key, for messages.
std::string AllKeys();

// The choices the control shows now, by position (a list's texts, "off"/"on" for a check box). A
// board without convert modes shows the one choice "None", as the page does.
std::vector<std::string> ChoicesOf(const PrefsSetting& setting, CardOutput& card);
// The current choice's position; nullopt when the card output cannot tell.
std::optional<std::int32_t> CurrentChoiceOf(const PrefsSetting& setting, CardOutput& card);

// The position `value` names among `choices`: a decimal index, the exact text (case and blanks
// at the ends do not matter), "on"/"off" for a check box, or a short form that fits exactly one
// format. nullopt with the reason in `why` (no such choice, or a short form that fits several).
std::optional<std::int32_t> ResolveChoice(const PrefsSetting& setting,
                                          std::span<const std::string> choices,
                                          std::string_view value, std::string& why);

// The short forms of a format text (shared with orvik-card's `set format`).
using orvik::FormatShortForms;

// The choices as a message lists them: 0 "1920x1080 @ 25.00p" (1080p25), 1 ...
std::string DescribeChoices(const PrefsSetting& setting, std::span<const std::string> choices);

}  // namespace orvik::host
