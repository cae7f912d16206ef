// The one vocabulary of settings as both tools speak it, run as separate processes on rigs of the
// test's own: `orvik-host prefs` and `orvik-card set` take the same keys and values and refuse the
// same mistakes alike; `orvik-card set` changes only what it names; an export imported onto its
// own board changes nothing, on every board model the simulator knows.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "host_process_test.h"
#include "process_runner.h"
#include "setting_vocabulary.h"
#include "sim/board_catalogue.h"
#include "sim/sim_control.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using orvik::output::SettingHome;
using orvik::output::SettingWords;
using orvik::output::ValueForm;
using orvik::sim::BoardView;
using orvik::sim::ScopedTestRig;
using orvik::test::ProcessResult;
using orvik::test::RunProcess;

using Bytes = std::vector<char>;
constexpr std::uint32_t kCardRegisters = 4096;

std::string Hex(std::uint32_t id) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", id);
  return text;
}

std::vector<std::uint32_t> Registers(std::uint32_t number) {
  std::vector<std::uint32_t> registers;
  const auto board = BoardView::Attach(4, number);
  if (!board) return registers;
  for (std::uint32_t reg = 0; reg < kCardRegisters; ++reg)
    registers.push_back(board->Register(reg));
  return registers;
}

std::set<std::uint32_t> ChangedRegisters(const std::vector<std::uint32_t>& before,
                                         const std::vector<std::uint32_t>& after) {
  std::set<std::uint32_t> changed;
  for (std::uint32_t reg = 0; reg < before.size() && reg < after.size(); ++reg) {
    if (before[reg] != after[reg]) changed.insert(reg);
  }
  return changed;
}

// The text after the tool's own name: what both tools say alike.
std::string Said(const std::string& err) {
  const std::size_t refused = err.find(" is refused: ");
  if (refused == std::string::npos) return err;
  const std::size_t line = err.rfind('\n', refused);
  const std::size_t end = err.find('\n', refused);
  const std::string whole = err.substr(line == std::string::npos ? 0 : line + 1,
                                       end == std::string::npos ? std::string::npos : end);
  return whole.substr(whole.find('=') == std::string::npos ? 0
                                                           : whole.rfind(' ', whole.find('=')) + 1);
}

struct WholeCatalogueRig;

class VocabularyTest : public HostProcessTest {
 protected:
  void RoundTripOnEveryBoard(const WholeCatalogueRig& models);

  std::map<std::string, Bytes> StoredFiles() const {
    std::map<std::string, Bytes> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir_ / "registry")) {
      if (!entry.is_regular_file()) continue;
      std::ifstream file(entry.path(), std::ios::binary);
      files[entry.path().string()] = Bytes(std::istreambuf_iterator<char>(file), {});
    }
    return files;
  }

  ProcessResult Card(std::vector<std::string> args) {
    return RunProcess(ORVIK_CARD_BINARY, std::move(args));
  }

  Json Settings(int board) {
    const ProcessResult got = Host({"prefs", "get", "--board", std::to_string(board), "--json"});
    EXPECT_EQ(got.exitCode, 0) << got.err;
    const Json parsed = Json::parse(got.out, nullptr, false);
    return parsed.is_discarded() ? Json{} : parsed["boards"][0]["settings"];
  }
};

// ---- both tools, one table ----

TEST_F(VocabularyTest, BothToolsTakeTheSameKeysAndRefuseTheSameMistakesAlike) {
  ScopedTestRig rig("4:0x10196500");
  const Json settings = Settings(0);
  for (const auto& word : SettingWords()) {
    const std::string key(word.key);
    SCOPED_TRACE(key);
    // A value that is no choice: both tools exit 2 and say the same.
    const std::string wrong = word.form == ValueForm::Choice  ? "99999"
                              : word.form == ValueForm::OnOff ? "maybe"
                                                              : "no-such-file.lut";
    const ProcessResult prefs = Host({"prefs", "set", key + "=" + wrong});
    EXPECT_EQ(prefs.exitCode, 2) << prefs.err;
    if (word.home == SettingHome::PluginRecord) {
      // Kept only by the plug-in: orvik-card sends the user to prefs, as a usage mistake.
      const ProcessResult card = Card({"set", key, "0"});
      EXPECT_EQ(card.exitCode, 2) << card.err;
      EXPECT_NE(card.err.find("orvik-host prefs set " + key), std::string::npos) << card.err;
      continue;
    }
    const ProcessResult card = Card({"set", key, wrong});
    EXPECT_EQ(card.exitCode, 2) << card.err;
    EXPECT_EQ(Said(card.err), Said(prefs.err));
    if (!word.alias.empty()) {
      const ProcessResult alias = Card({"set", std::string(word.alias), wrong});
      EXPECT_EQ(alias.exitCode, 2);
      EXPECT_NE(alias.err.find("The choices of " + key), std::string::npos) << alias.err;
    }
  }
  // Every current choice by its text (blanks around it do not matter): both take them, all at once.
  std::vector<std::string> prefsSet = {"prefs", "set"};
  std::vector<std::string> cardSet = {"set"};
  for (const auto& word : SettingWords()) {
    if (word.form == ValueForm::LutFile) continue;
    const std::string key(word.key);
    const std::string text = " " + settings[key]["text"].get<std::string>() + " ";
    prefsSet.push_back(key + "=" + text);
    if (word.home == SettingHome::Board) cardSet.insert(cardSet.end(), {key, text});
  }
  const ProcessResult prefsTaken = Host(prefsSet);
  EXPECT_EQ(prefsTaken.exitCode, 0) << prefsTaken.err;
  const ProcessResult cardTaken = Card(cardSet);
  EXPECT_EQ(cardTaken.exitCode, 0) << cardTaken.err;
  for (const std::string unknown : {"colour", "sdi3-output"}) {
    const ProcessResult prefs = Host({"prefs", "set", unknown + "=1"});
    const ProcessResult card = Card({"set", unknown, "1"});
    EXPECT_EQ(prefs.exitCode, 2);
    EXPECT_EQ(card.exitCode, 2);
    EXPECT_EQ(Said(card.err), Said(prefs.err));
  }
}

// ---- orvik-card set changes what it names and nothing else ----

TEST_F(VocabularyTest, SetChangesOnlyTheNamedSetting) {
  // Two boards of each model, brought to the same settings: one changed by the plug-in's own change
  // operation (prefs), the other by orvik-card set. The board changed directly may change no
  // register the plug-in's change leaves alone, and no stored value at all.
  // One rig holds a pair of each model; one import gives every board a record of its own.
  const std::vector<std::string> pairModels = {"0x10196500", "0x10184500", "0x10266400"};
  std::string rigText;
  for (const std::string& model : pairModels) {
    rigText += (rigText.empty() ? "4:" : ",4:") + model + ",4:" + model;
  }
  ScopedTestRig rig(rigText);
  const fs::path file = dir_ / "pairs.json";
  ASSERT_EQ(Host({"prefs", "export", file.string(), "--all"}).exitCode, 0);
  const ProcessResult imported = Host({"prefs", "import", file.string()});
  ASSERT_EQ(imported.exitCode, 0) << imported.err;
  for (std::uint32_t pair = 0; pair < pairModels.size(); ++pair) {
    SCOPED_TRACE(pairModels[pair]);
    const std::string twin = std::to_string(2 * pair);
    const std::string board = std::to_string(2 * pair + 1);
    const Json settings = Settings(static_cast<int>(2 * pair));
    for (const auto& word : SettingWords()) {
      if (word.home != SettingHome::Board || word.form != ValueForm::Choice) continue;
      const std::string key(word.key);
      const Json& state = settings.contains(key) ? settings[key] : settings["hdmi-output"];
      const auto count = state["choices"].size();
      if (count < 2) continue;
      SCOPED_TRACE(key);
      const std::string value = std::to_string((state["index"].get<std::size_t>() + 1) % count);
      const auto stored = StoredFiles();
      const auto before = Registers(2 * pair + 1);
      const ProcessResult card = Card({"set", key, value, "--board", board});
      ASSERT_EQ(card.exitCode, 0) << card.err;
      EXPECT_NE(card.out.find("On the board only"), std::string::npos);
      const auto directly = ChangedRegisters(before, Registers(2 * pair + 1));
      EXPECT_EQ(StoredFiles(), stored) << "orvik-card set wrote a stored value";

      const auto twinBefore = Registers(2 * pair);
      const ProcessResult prefs = Host({"prefs", "set", "--board", twin, key + "=" + value});
      ASSERT_EQ(prefs.exitCode, 0) << prefs.err;
      const auto throughPlugin = ChangedRegisters(twinBefore, Registers(2 * pair));
      for (const std::uint32_t reg : directly) {
        EXPECT_TRUE(throughPlugin.contains(reg)) << "register " << reg << " changed";
      }
      // The two boards end alike again: put the board back where its twin is.
      const ProcessResult back = Host({"prefs", "set", "--board", board, key + "=" + value});
      ASSERT_EQ(back.exitCode, 0) << back.err;
    }
  }
}

TEST_F(VocabularyTest, LutSwitchKeepsTheFormat) {
  ScopedTestRig rig("4:0x10196500");
  ASSERT_EQ(Host({"prefs", "set", "primary-format=1080i50"}).exitCode, 0);
  const std::uint32_t format = Registers(0).at(0);
  constexpr std::uint32_t kLutBits = 0x60000u;  // register 68: the LUT in both paths
  ASSERT_EQ(Card({"set", "lut-enable", "off"}).exitCode, 0);
  EXPECT_EQ(Registers(0).at(0), format);
  EXPECT_EQ(Registers(0).at(68) & kLutBits, 0u);
  // "lut on" and "lut off", the board tool's words for the switch, stay the switch in both tools.
  const ProcessResult write = Card({"set", "lut", "on"});
  ASSERT_EQ(write.exitCode, 0) << write.err;
  const auto lutOn = Registers(0);
  EXPECT_EQ(lutOn.at(0), format);
  EXPECT_NE(lutOn.at(68) & kLutBits, 0u);
  const ProcessResult prefsOff = Host({"prefs", "set", "lut=off"});
  ASSERT_EQ(prefsOff.exitCode, 0) << prefsOff.err;
  EXPECT_EQ(Registers(0).at(68) & kLutBits, 0u);
  EXPECT_EQ(Registers(0).at(0), format);
}

// ---- export, import: every model at once ----

// Every model the simulator knows, in rigs of as many boards as the host drives at once (8).
struct WholeCatalogueRig {
  std::string rigText;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> boards;  // type and number, in rig order
};

std::vector<WholeCatalogueRig> EveryModelRigs() {
  constexpr std::size_t kBoardsAHostDrives = 8;
  std::vector<WholeCatalogueRig> rigs;
  for (const std::uint32_t id : orvik::sim::KnownBoardIds()) {
    if (id == 0) continue;
    if (rigs.empty() || rigs.back().boards.size() == kBoardsAHostDrives) rigs.emplace_back();
    WholeCatalogueRig& rig = rigs.back();
    rig.rigText += (rig.rigText.empty() ? "4:" : ",4:") + Hex(id);
    rig.boards.emplace_back(4, static_cast<std::uint32_t>(rig.boards.size()));
  }
  return rigs;
}

std::vector<std::vector<std::uint32_t>> AllRegisters(const WholeCatalogueRig& rig) {
  std::vector<std::vector<std::uint32_t>> all;
  for (const auto& [type, number] : rig.boards) {
    std::vector<std::uint32_t> registers;
    if (const auto board = BoardView::Attach(type, number)) {
      for (std::uint32_t reg = 0; reg < kCardRegisters; ++reg)
        registers.push_back(board->Register(reg));
    }
    all.push_back(std::move(registers));
  }
  return all;
}

void WriteJson(const fs::path& file, const Json& document) {
  std::ofstream(file) << document.dump(2);
}

// One rig of models a case, so that the cases can run side by side.
class EveryModelTest : public VocabularyTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(EveryModelTest, ImportOfItsOwnExportChangesNothing) {
  const std::vector<WholeCatalogueRig> rigs = EveryModelRigs();
  ASSERT_LT(GetParam(), rigs.size());
  SCOPED_TRACE(rigs[GetParam()].rigText);
  RoundTripOnEveryBoard(rigs[GetParam()]);
}

INSTANTIATE_TEST_SUITE_P(RigsOfModels, EveryModelTest,
                         ::testing::Range(std::size_t{0}, EveryModelRigs().size()));

void VocabularyTest::RoundTripOnEveryBoard(const WholeCatalogueRig& models) {
  ScopedTestRig rig(models.rigText);
  const fs::path file = dir_ / "boards.json";
  const ProcessResult exported = Host({"prefs", "export", file.string(), "--all"});
  ASSERT_EQ(exported.exitCode, 0) << exported.err;
  Json document = Json::parse(std::ifstream(file), nullptr, false);
  ASSERT_FALSE(document.is_discarded());
  ASSERT_EQ(document["boards"].size(), models.boards.size()) << "a model missing from the export";

  // A record of each board's own, not the defaults: the plug-in's choice of format after the first.
  for (Json& board : document["boards"]) board["settings"]["auto-resize"] = "off";
  WriteJson(file, document);
  const ProcessResult first = Host({"prefs", "import", file.string()});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  const ProcessResult again = Host({"prefs", "export", file.string(), "--all"});
  ASSERT_EQ(again.exitCode, 0) << again.err;

  // Its own export imported again: not a stored byte, not a register changes, on any model.
  const auto stored = StoredFiles();
  const auto registers = AllRegisters(models);
  const ProcessResult same = Host({"prefs", "import", file.string()});
  EXPECT_EQ(same.exitCode, 0) << same.err;
  EXPECT_EQ(StoredFiles(), stored) << "the import changed a stored value";
  const auto after = AllRegisters(models);
  for (std::size_t i = 0; i < models.boards.size(); ++i) {
    EXPECT_EQ(after[i], registers[i]) << "the import changed a register of board " << i;
  }

  // Each entry onto every other model of the rig, one shift of the scan positions at a time:
  // taken, or what that model lacks named.
  const Json own = Json::parse(std::ifstream(file), nullptr, false);
  ASSERT_FALSE(own.is_discarded());
  const std::size_t count = models.boards.size();
  for (std::size_t shift = 1; shift < count; ++shift) {
    SCOPED_TRACE("each entry onto the model " + std::to_string(shift) + " places on");
    Json shifted = own;
    for (Json& board : shifted["boards"]) {
      board["scan-position"] = (board["scan-position"].get<std::size_t>() + shift) % count;
    }
    WriteJson(file, shifted);
    const ProcessResult onto = Host({"prefs", "import", file.string(), "--partial"});
    if (onto.exitCode != 0) {
      EXPECT_EQ(onto.exitCode, 1) << onto.err;
      EXPECT_NE(onto.err.find("is refused"), std::string::npos) << onto.err;
    }
  }
}

}  // namespace
