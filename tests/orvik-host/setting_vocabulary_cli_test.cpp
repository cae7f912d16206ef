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

class VocabularyTest : public HostProcessTest {
 protected:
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
    // The current choice by its text (blanks around it do not matter): both take it.
    if (word.form == ValueForm::LutFile) continue;
    const std::string text = " " + settings[key]["text"].get<std::string>() + " ";
    EXPECT_EQ(Host({"prefs", "set", key + "=" + text}).exitCode, 0);
    const ProcessResult taken = Card({"set", key, text});
    EXPECT_EQ(taken.exitCode, 0) << taken.err;
  }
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
  // Two boards of one model, brought to the same settings: one changed by the plug-in's own change
  // operation (prefs), the other by orvik-card set. The board changed directly may change no
  // register the plug-in's change leaves alone, and no stored value at all.
  for (const char* model : {"0x10196500", "0x10184500", "0x10266400"}) {
    SCOPED_TRACE(model);
    ScopedTestRig rig(std::string("4:") + model + ",4:" + model);
    for (int board : {0, 1}) {
      ASSERT_EQ(Host({"prefs", "set", "--board", std::to_string(board), "reference=1"}).exitCode,
                0);
    }
    const Json settings = Settings(0);
    for (const auto& word : SettingWords()) {
      if (word.home != SettingHome::Board || word.form != ValueForm::Choice) continue;
      const std::string key(word.key);
      const Json& state = settings.contains(key) ? settings[key] : settings["hdmi-output"];
      const auto count = state["choices"].size();
      if (count < 2) continue;
      SCOPED_TRACE(key);
      const std::string value = std::to_string((state["index"].get<std::size_t>() + 1) % count);
      const auto stored = StoredFiles();
      const auto before = Registers(1);
      const ProcessResult card = Card({"set", key, value, "--board", "1"});
      ASSERT_EQ(card.exitCode, 0) << card.err;
      EXPECT_NE(card.out.find("On the board only"), std::string::npos);
      const auto directly = ChangedRegisters(before, Registers(1));
      EXPECT_EQ(StoredFiles(), stored) << "orvik-card set wrote a stored value";

      const auto twinBefore = Registers(0);
      const ProcessResult prefs = Host({"prefs", "set", "--board", "0", key + "=" + value});
      ASSERT_EQ(prefs.exitCode, 0) << prefs.err;
      const auto throughPlugin = ChangedRegisters(twinBefore, Registers(0));
      for (const std::uint32_t reg : directly) {
        EXPECT_TRUE(throughPlugin.contains(reg)) << "register " << reg << " changed";
      }
      // The two boards end alike again: put board 1 back where board 0 is.
      const ProcessResult back = Host({"prefs", "set", "--board", "1", key + "=" + value});
      ASSERT_EQ(back.exitCode, 0) << back.err;
    }
  }
}

TEST_F(VocabularyTest, LutSwitchKeepsTheFormatAndFormatKeepsDualLink) {
  ScopedTestRig rig("4:0x10196500");
  ASSERT_EQ(Host({"prefs", "set", "primary-format=1080i50"}).exitCode, 0);
  const std::uint32_t format = Registers(0).at(0);
  ASSERT_EQ(Card({"set", "lut-enable", "off"}).exitCode, 0);
  EXPECT_EQ(Registers(0).at(0), format);
  const ProcessResult write = Card({"set", "lut-enable", "on"});
  ASSERT_EQ(write.exitCode, 0) << write.err;
  const auto lutOn = Registers(0);
  EXPECT_EQ(lutOn.at(0), format);
  EXPECT_NE(lutOn.at(68) & 0x60000u, 0u);
}

// ---- export, import: every model ----

class RoundTripTest : public VocabularyTest, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(RoundTripTest, ImportOfItsOwnExportChangesNothing) {
  const std::vector<std::uint32_t> models = orvik::sim::KnownBoardIds();
  const std::uint32_t model = GetParam();
  std::uint32_t other = models.front();
  for (std::size_t i = 0; i < models.size(); ++i) {
    if (models[i] == model) other = models[(i + 1) % models.size()];
  }
  if (other == 0) other = models[1];
  ScopedTestRig rig("4:" + Hex(model) + ",4:" + Hex(other));
  // A record of its own, not the defaults: the plug-in's choice of format after the first.
  ASSERT_EQ(Host({"prefs", "set", "--board", "0", "auto-resize=off"}).exitCode, 0);
  const fs::path file = dir_ / "board.json";
  const ProcessResult exported = Host({"prefs", "export", file.string(), "--board", "0"});
  ASSERT_EQ(exported.exitCode, 0) << exported.err;

  const auto stored = StoredFiles();
  const auto registers = Registers(0);
  const ProcessResult same = Host({"prefs", "import", file.string(), "--board", "0"});
  EXPECT_EQ(same.exitCode, 0) << same.err;
  EXPECT_EQ(StoredFiles(), stored) << "the import changed a stored value";
  EXPECT_EQ(Registers(0), registers) << "the import changed a register";

  // Onto the other model: taken, or what that model lacks named.
  const ProcessResult onto = Host({"prefs", "import", file.string(), "--board", "1", "--partial"});
  if (onto.exitCode != 0) {
    EXPECT_EQ(onto.exitCode, 1) << onto.err;
    EXPECT_NE(onto.err.find("is refused"), std::string::npos) << onto.err;
  }
}

std::vector<std::uint32_t> DrivenModels() {
  std::vector<std::uint32_t> models;
  for (const std::uint32_t id : orvik::sim::KnownBoardIds()) {
    if (id != 0) models.push_back(id);
  }
  return models;
}

INSTANTIATE_TEST_SUITE_P(EveryModel, RoundTripTest, ::testing::ValuesIn(DrivenModels()),
                         [](const ::testing::TestParamInfo<std::uint32_t>& param) {
                           return Hex(param.param).substr(2);
                         });

}  // namespace
