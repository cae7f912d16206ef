// Any bytes are a possible stored record: the manager's record and the card output's record are
// written into the registry as the values they load, then loaded and used as a play uses them
// (the frame layout, the names the page shows, the LUT the record names).
#include <stdlib.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "card/board_info.h"
#include "card/vexo_board_scanner.h"
#include "output/card_output.h"
#include "output/output_manager.h"
#include "output/preview_settings.h"
#include "sim/sim_control.h"
#include "win/registry.h"

namespace {

struct Bench {
  Bench() {
    // In memory (tmpfs) where there is one: every stored value is flushed to disk as it is written.
    char pattern[] = "/dev/shm/orvik-fuzz-records-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    const std::string folder = made == nullptr ? "/tmp" : made;
    ::setenv("ORVIK_REGISTRY_DIR", (folder + "/store").c_str(), 1);
    ::setenv("ORVIK_RUNTIME_DIR", (folder + "/runtime").c_str(), 1);
    rig = std::make_unique<orvik::sim::ScopedTestRig>("4:0x10196500");
    const CVexoBoardScanner scanner(true, kOutputBoardTypeMask);
    if (scanner.GetBoardList().empty() ||
        output.Open(scanner.GetBoardList()[0], 0) != kCardOutputOk) {
      std::abort();
    }
    std::array<char, kBoardDescriptionSize> description{};
    output.GetBoardName(description);
    cardKey = std::string(kPreviewRegistryKey) + description.data();
  }
  std::unique_ptr<orvik::sim::ScopedTestRig> rig;
  CardOutput output;
  std::string cardKey;
};

void Store(const std::string& keyName, const char* valueName, std::span<const std::uint8_t> bytes,
           bool withGenerations) {
  orvik::win::RegistryKey key;
  if (RegCreateKeyEx(orvik::win::kHkeyCurrentUser, keyName, orvik::win::kKeyAllAccess, key) !=
      orvik::win::kErrorSuccess) {
    return;
  }
  RegSetDwordValue(key, kMagicNumberValue, kPreviewSettingsMagic);
  if (withGenerations) {
    RegSetDwordValue(key, kMagicNumberNIValue, kPreviewSettingsGeneration);
    RegSetDwordValue(key, kMagicNumberNSValue, kPreviewSettingsGeneration);
  }
  RegSetValueEx(key, valueName, orvik::win::kRegBinary, bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Bench bench;
  // The first bytes are the manager's record; the rest, widened to the card output's record size
  // when the first byte says so, is the card output's.
  const std::span<const std::uint8_t> input(data, size);
  const std::size_t managerBytes = std::min(input.size(), sizeof(PreviewWndSettings));
  Store(std::string(kPreviewRegistryKey) + kPreviewWndSubKey, kPreviewWndSettingsValue,
        input.first(managerBytes), false);
  std::vector<std::uint8_t> card(input.begin() + static_cast<std::ptrdiff_t>(managerBytes),
                                 input.end());
  if (!card.empty() && card[0] & 1) card.resize(sizeof(TarsaPreviewSettings));
  Store(bench.cardKey, kTarsaPreviewSettingsValue, card, true);

  DFPreviewWnd manager;
  manager.Opened = true;
  manager.CardCount = 1;
  manager.LoadSettings();
  if (manager.SelectedCard < 0 || manager.SelectedCard >= manager.CardCount) std::abort();

  bench.output.LoadSettings();
  FrameLayout layout;
  bench.output.GetFrameLayout(&layout);
  std::array<char, 4096> text{};
  bench.output.GetLutName(text);
  for (int control = 0; control <= static_cast<int>(CardControl::TestPattern); ++control) {
    std::int32_t index = 0;
    if (bench.output.GetCurrentItem(static_cast<CardControl>(control), &index) == kCardOutputOk) {
      bench.output.GetItemName(static_cast<CardControl>(control), index, text);
    }
  }
  return 0;
}
