// The preferences page's settings as the command line changes them: for each setting of the one
// vocabulary (output/setting_vocabulary.h, which gives its key, label and value form), how the card
// output lists its choices, what it calls the current one and which of the card output's own
// change operations the page's handler calls. Rows are in the page's order, which is the order a
// change of several is applied in.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "card_output.h"
#include "setting_vocabulary.h"

namespace orvik::host {

using output::SettingId;
using output::SettingWord;
using output::ValueForm;

struct PrefsSetting {
  const SettingWord& word;
  CardControl control;  // Choice rows: the card output's list queries
  // The change the page's handler makes for index `choice` (0 or 1 for a check box); null for the
  // LUT file, which goes through Import LUT / Clear LUT.
  std::int32_t (*change)(CardOutput& card, std::int32_t choice);
  // The current choice (Choice and on/off rows).
  std::int32_t (*current)(CardOutput& card, std::int32_t* choice);
  // The page refills itself after this change: what the board offers may have changed, and the
  // refill re-chooses the pixel format for the new primary format.
  bool refillsPage;
};

// Every setting, in the page's order.
std::span<const PrefsSetting> PrefsSettings();
// The row of a key of the vocabulary (its alias and "hdmi-output" too); null for none.
const PrefsSetting* FindPrefsSetting(std::string_view key);
// The key and label a user sees for `setting` on this board ("hdmi-output" where the second output
// is HDMI).
std::string KeyOnBoard(const PrefsSetting& setting, CardOutput& card);
std::string LabelOnBoard(const PrefsSetting& setting, CardOutput& card);

// The choices the control shows now, by position (a list's texts, "off"/"on" for a check box). A
// board without convert modes shows the one choice "None", as the page does.
std::vector<std::string> ChoicesOf(const PrefsSetting& setting, CardOutput& card);
// The current choice's position; nullopt when the card output cannot tell.
std::optional<std::int32_t> CurrentChoiceOf(const PrefsSetting& setting, CardOutput& card);

}  // namespace orvik::host
