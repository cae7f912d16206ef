#include "prefs_cli.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "board_ownership.h"
#include "boardsettings/lut_file_formats.h"
#include "card/board_info.h"
#include "card/vexo_board_scanner.h"
#include "card_output.h"
#include "commands.h"
#include "output_manager.h"
#include "prefs_import_file.h"
#include "prefs_rollback.h"
#include "prefs_settings_table.h"
#include "preview_settings.h"
#include "setting_vocabulary.h"
#include "text_excerpt.h"
#include "win/open_file_dialog.h"
#include "win/registry.h"
#include "win/runtime_directory.h"

namespace orvik::host {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

constexpr std::string_view kBoardKey = "board";
constexpr std::string_view kNoLut = "none";
constexpr std::string_view kStoredNoLutName = "None";
constexpr std::string_view kExportFormatKey = "orvik-preferences";
constexpr int kExportFormatVersion = 1;

// Room for any name the card output gives.
using NameBuffer = std::array<char, 260>;

// The output engine of this process, brought up as the plug-in brings it up: every board of the
// scan (at most eight) gets a card output that loads its stored record. Closing saves each record,
// as a card output does whenever it closes, and sends no frame: the boards keep what they show.
class OutputEngineSession {
 public:
  OutputEngineSession() : result_(CreateOutputManager()) {}
  ~OutputEngineSession() { Close(); }
  OutputEngineSession(const OutputEngineSession&) = delete;
  OutputEngineSession& operator=(const OutputEngineSession&) = delete;

  bool Opened() const { return result_ == kOutputManagerOk && OutputManager() != nullptr; }
  void Close() {
    if (closed_) return;
    closed_ = true;
    if (DFPreviewWnd* manager = OutputManager()) manager->CloseCards();
  }

 private:
  std::int32_t result_;
  bool closed_ = false;
};

std::string PageName(CardOutput& card) {
  NameBuffer name{};
  card.GetBoardName(name);
  return name.data();
}

std::string LutName(CardOutput& card) {
  NameBuffer name{};
  card.GetLutName(name);
  return name.data();
}

std::string HexWord(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

// The card output of the board at scan position `position`, or null.
CardOutput* CardAtScanPosition(int position) {
  for (std::int32_t slot = 0; slot < kMaxCardOutputs; ++slot) {
    CardOutput* card = CardOutputAt(slot);
    if (card != nullptr && card->IsOpened() && card->BoardNumber() == position) return card;
  }
  return nullptr;
}

// The page's board (the manager's SelectedCard) by its scan position.
std::optional<int> SelectedScanPosition() {
  const DFPreviewWnd* manager = OutputManager();
  CardOutput* card = manager == nullptr ? nullptr : CardOutputAt(manager->SelectedCard);
  if (card == nullptr) return std::nullopt;
  return card->BoardNumber();
}

std::vector<CardOutput*> AllCards() {
  std::vector<CardOutput*> cards;
  for (std::int32_t slot = 0; slot < kMaxCardOutputs; ++slot) {
    CardOutput* card = CardOutputAt(slot);
    if (card != nullptr && card->IsOpened()) cards.push_back(card);
  }
  return cards;
}

std::vector<BoardInfo> ScanBoards() {
  const CVexoBoardScanner scanner(true, kOutputBoardTypeMask);
  return scanner.GetBoardList();
}

// The card output for a scan position, with what is wrong said in `error`.
CardOutput* CardFor(int position, std::string& error) {
  if (CardOutput* card = CardAtScanPosition(position)) return card;
  const std::size_t found = ScanBoards().size();
  if (position < 0 || static_cast<std::size_t>(position) >= found) {
    error = "there is no board at scan position " + std::to_string(position) + ": the rig has " +
            std::to_string(found) + " (`orvik-card scan` lists them by scan position)";
  } else if (const std::vector<CardOutput*> driven = AllCards();
             driven.size() >= static_cast<std::size_t>(output::kMaxDrivenBoards) &&
             driven.back()->BoardNumber() < position) {
    // The engine's rule: the first eight boards of the scan that open are driven.
    std::string positions;
    for (const CardOutput* card : driven) {
      positions += (positions.empty() ? "" : ", ") + std::to_string(card->BoardNumber());
    }
    error = "the board at scan position " + std::to_string(position) +
            " is not driven by the plug-in: it drives the first " +
            std::to_string(output::kMaxDrivenBoards) +
            " boards of the scan that open, at scan positions " + positions;
  } else {
    error = "the board at scan position " + std::to_string(position) +
            " could not be opened by the output engine; check that its driver answers (`orvik-card "
            "scan`)";
  }
  return nullptr;
}

std::string NoEngineMessage() {
  return "no board found: the output engine could not open any board. Check ORVIK_SIM_RIG "
         "(unset means one board of type 4) and `orvik-card scan`.";
}

// ---- reading: what the page shows ----

Json SettingState(const PrefsSetting& setting, CardOutput& card) {
  Json state;
  state["label"] = LabelOnBoard(setting, card);
  if (setting.word.form == ValueForm::LutFile) {
    state["text"] = LutName(card);
  } else {
    const std::vector<std::string> choices = ChoicesOf(setting, card);
    const std::optional<std::int32_t> current = CurrentChoiceOf(setting, card);
    const bool listed =
        current && *current >= 0 && static_cast<std::size_t>(*current) < choices.size();
    state["index"] = current ? Json(*current) : Json(nullptr);
    state["text"] = listed ? Json(choices[static_cast<std::size_t>(*current)]) : Json(nullptr);
    state["choices"] = choices;
  }
  if (setting.word.needsLut) state["available"] = card.LutAvailable();
  return state;
}

Json BoardState(CardOutput& card) {
  Json board;
  board["scan-position"] = card.BoardNumber();
  board["page-name"] = PageName(card);
  board["selected-on-page"] = SelectedScanPosition() == card.BoardNumber();
  Json settings = Json::object();
  for (const PrefsSetting& setting : PrefsSettings()) {
    settings[KeyOnBoard(setting, card)] = SettingState(setting, card);
  }
  return Json{{"board", board}, {"settings", settings}};
}

std::string Quoted(const Json& text) {
  return text.is_string() ? "\"" + text.get<std::string>() + "\"" : std::string("(unknown)");
}

void PrintBoardState(CardOutput& card, std::ostream& out) {
  const Json state = BoardState(card);
  const Json& board = state["board"];
  out << "Board at scan position " << card.BoardNumber() << " (the page lists it as \""
      << board["page-name"].get<std::string>() << "\""
      << (board["selected-on-page"].get<bool>() ? "; the board selected on the page" : "") << ")\n";
  for (const PrefsSetting& setting : PrefsSettings()) {
    const std::string key = KeyOnBoard(setting, card);
    const Json& s = state["settings"][key];
    char name[24];
    std::snprintf(name, sizeof name, "  %-18s", key.c_str());
    out << name;
    if (setting.word.form == ValueForm::LutFile) {
      out << Quoted(s["text"]);
    } else {
      out << (s["index"].is_number() ? std::to_string(s["index"].get<int>()) : "?") << " "
          << Quoted(s["text"]);
    }
    if (setting.word.needsLut && !s["available"].get<bool>()) out << "  (the board has no LUT)";
    out << '\n';
    if (setting.word.form == ValueForm::Choice) {
      out << "      choices: " << output::DescribeChoices(setting.word, ChoicesOf(setting, card))
          << '\n';
    }
  }
}

// What a change of settings is, said once after it: where it is kept and how long it lasts.
constexpr std::string_view kChangeIsKept =
    "Kept in the plug-in's stored record: the plug-in puts these settings on the board from its "
    "next frame on, and the preferences window shows them.";

void PrintBoards(const std::vector<CardOutput*>& cards, bool json, bool changed = false) {
  if (json) {
    Json boards = Json::array();
    for (CardOutput* card : cards) boards.push_back(BoardState(*card));
    Json answer{{"boards", boards}};
    if (changed) answer["kept"] = kChangeIsKept;
    std::cout << answer.dump(2) << '\n';
    return;
  }
  for (std::size_t i = 0; i < cards.size(); ++i) {
    if (i != 0) std::cout << '\n';
    PrintBoardState(*cards[i], std::cout);
  }
  if (changed) std::cout << kChangeIsKept << '\n';
}

// ---- changing: through the card output, in the page's order ----

struct Assignment {
  std::string key;    // as typed
  std::string value;  // as typed
  const PrefsSetting* setting = nullptr;
};

std::string Refusal(const Assignment& a, const std::string& why) {
  return output::ValueRefusal(a.key, a.value, why);
}

std::string WithChoices(const Assignment& a, const std::string& why, CardOutput& card) {
  return output::ChoiceRefusal(a.key, a.value, why, card.BoardNumber(), a.setting->word,
                               ChoicesOf(*a.setting, card));
}

// The open-file dialog of "Import LUT", answered with a file chosen beforehand: the card output
// asks its question as it always does and gets this path, as from a user who picked it.
class ChosenLutFile {
 public:
  explicit ChosenLutFile(const fs::path& path)
      : previous_(orvik::win::SetOpenFilePresenter(
            [chosen = path.wstring()](const orvik::win::OpenFileRequest&) {
              return std::optional<std::wstring>(chosen);
            })) {}
  ~ChosenLutFile() { orvik::win::SetOpenFilePresenter(std::move(previous_)); }
  ChosenLutFile(const ChosenLutFile&) = delete;
  ChosenLutFile& operator=(const ChosenLutFile&) = delete;

 private:
  orvik::win::OpenFilePresenter previous_;
};

// Set once per request: --force was given to set or import.
bool forcedChange = false;

// The board guard every surface meets: false, with the refusal printed, when another process
// drives the card output's board and --force was not given.
bool MayChangeBoard(CardOutput& card, std::string_view command) {
  const auto position = static_cast<std::uint32_t>(card.BoardNumber());
  const std::vector<BoardInfo> scan = ScanBoards();
  if (position >= scan.size()) return true;
  // A holder of the card lock is met by the change itself, which cannot take the lock even when
  // forced: it is refused as busy, naming the lock and its holder.
  const std::optional<output::BoardDriver> driver = output::OtherEngineDriver(scan[position]);
  if (!driver) return true;
  if (forcedChange) {
    PrintError(output::DrivenBoardForcedNote(command, position, *driver));
    return true;
  }
  PrintError(output::DrivenBoardRefusal(command, position, *driver) + ". Nothing was changed.");
  return false;
}

// Whether another program holds the board's card lock now (the named lock the card output takes
// for every change); tried without waiting and given back at once.
bool CardLockBusy(CardOutput& card) {
  return output::CardLockBusy(static_cast<std::uint32_t>(card.BoardNumber()));
}

// A forced change of a board that a play drives meets the play's card lock for the few
// milliseconds of each frame: it waits for a free moment (at most two seconds) rather than fail
// on the frame it happened to meet. Without --force a busy board is refused at once.
constexpr int kForcedAttempts = 20;
bool CardLockStaysBusy(CardOutput& card) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (CardLockBusy(card)) {
    if (!forcedChange || std::chrono::steady_clock::now() >= deadline) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Why a card output's record was not saved, naming its key folder.
std::string SaveFailureText(CardOutput& card, const StoredRecordFailure& failure) {
  const std::string board = "the board at scan position " + std::to_string(card.BoardNumber());
  if (failure.keyName.empty()) {
    return "the settings of " + board + " could not be saved: the board gives no name for its key";
  }
  const std::string folder = "\"" + win::RegKeyFolderPath(failure.keyName).string() + "\"";
  std::string cause = win::RegKeyFolderProblem(failure.keyName);
  if (cause.empty()) {
    cause = failure.valueName.empty()
                ? "the key folder " + folder + " cannot be made or opened"
                : "the value \"" + failure.valueName + "\" cannot be written into the key folder " +
                      folder + " (is the disk full or the folder read only?)";
  }
  return "the settings of " + board + " could not be saved: " + cause + " (registry error " +
         std::to_string(failure.error) + ")";
}

// What one board puts back when a change is refused.
struct BoardRollback {
  CardOutput* card = nullptr;
  StoredRecordSnapshot record;
  std::optional<BoardRegisterSnapshot> registers;
};

// The changes of a command across its boards: everything is put back when one is refused.
class ChangeTransaction {
 public:
  ChangeTransaction() : managerRecord_(StoredRecordSnapshot::Take(ManagerKey())) {}

  // Remembers the board's stored record and registers before anything is written to it.
  bool Track(CardOutput& card, std::string& error) {
    BoardRollback rollback{&card, StoredRecordSnapshot::Take(BoardKey(card)), std::nullopt};
    const std::vector<BoardInfo> boards = ScanBoards();
    const auto position = static_cast<std::size_t>(card.BoardNumber());
    if (position < boards.size())
      rollback.registers = BoardRegisterSnapshot::Take(boards[position]);
    if (!rollback.registers) {
      error = "the registers of the board at scan position " + std::to_string(card.BoardNumber()) +
              " cannot be read, so a refused change could not be undone; nothing was changed";
      return false;
    }
    boards_.push_back(std::move(rollback));
    return true;
  }

  // The page's board was chosen anew: the manager's record is saved with the others.
  void SelectionChanged() { selectionChanged_ = true; }

  // The page's OK for every board changed; the first record that could not be saved, with why.
  std::optional<std::string> Commit() {
    for (BoardRollback& board : boards_) {
      if (board.card->SaveSettings() != kCardOutputOk) {
        return SaveFailureText(*board.card, board.card->LastSaveFailure());
      }
    }
    DFPreviewWnd* manager = OutputManager();
    if (selectionChanged_ && manager != nullptr) {
      manager->Settings.selectedCard = manager->SelectedCard;
      if (manager->SaveSettings() != kOutputManagerOk) {
        std::string cause = win::RegKeyFolderProblem(ManagerKey());
        if (cause.empty()) {
          cause = "the key folder \"" + win::RegKeyFolderPath(ManagerKey()).string() +
                  "\" cannot be written";
        }
        return "the page's board choice could not be saved: " + cause;
      }
    }
    return std::nullopt;
  }

  // Puts everything back; `session` is closed on the way (closing saves the records, which are
  // then overwritten with the bytes they had). Answers what could not be put back.
  std::string RollBack(OutputEngineSession& session) {
    for (BoardRollback& board : boards_) board.card->LoadSettings();
    session.Close();
    std::string failures;
    if (!managerRecord_.Restore())
      failures += " the manager's stored record could not be rewritten;";
    for (const BoardRollback& board : boards_) {
      if (!board.record.Restore()) failures += " a board's stored record could not be rewritten;";
      if (!board.registers->Restore())
        failures += " a board's registers could not be written back;";
    }
    return failures;
  }

 private:
  static std::string ManagerKey() { return std::string(kPreviewRegistryKey) + kPreviewWndSubKey; }
  static std::string BoardKey(CardOutput& card) { return kPreviewRegistryKey + PageName(card); }

  StoredRecordSnapshot managerRecord_;
  std::vector<BoardRollback> boards_;
  bool selectionChanged_ = false;
};

enum class Unoffered { Refuse, Skip };

// Checks what can be checked before anything is written: keys, LUT files, values the board offers
// now. A value whose list an earlier change of the same command may still alter (a new primary
// format offers other secondary formats) is checked again when its turn comes.
std::optional<std::string> CheckBeforehand(CardOutput& card, std::vector<Assignment>& assignments,
                                           Unoffered unoffered, std::vector<std::string>& skipped) {
  bool listsMayChange = false;
  std::vector<Assignment> kept;
  for (Assignment& a : assignments) {
    std::string why;
    const bool noLutWanted = a.value == kNoLut || a.value == kStoredNoLutName || a.value == "off";
    if (a.setting->word.needsLut && !card.LutAvailable() && noLutWanted) {
      continue;  // a board without a LUT has none, and it is off: nothing to do
    }
    if (a.setting->word.needsLut && !card.LutAvailable()) {
      why = "the board at scan position " + std::to_string(card.BoardNumber()) + " has no LUT";
    } else if (a.setting->word.form == ValueForm::LutFile) {
      std::error_code error;
      if (a.value != kNoLut && a.value != kStoredNoLutName &&
          !fs::is_regular_file(a.value, error)) {
        why = "there is no file " + Excerpt(a.value) +
              " (give a LUT file, or \"none\" to clear the LUT)";
      }
    } else if (!listsMayChange) {
      const std::vector<std::string> choices = ChoicesOf(*a.setting, card);
      if (!output::ResolveChoice(a.setting->word, choices, a.value, why,
                                 CurrentChoiceOf(*a.setting, card))) {
        if (unoffered == Unoffered::Refuse) return WithChoices(a, why, card);
        skipped.push_back(WithChoices(a, why, card));
        continue;
      }
      why.clear();
    }
    if (!why.empty()) {
      if (unoffered == Unoffered::Refuse) return Refusal(a, why);
      skipped.push_back(Refusal(a, why));
      continue;
    }
    if (a.setting->refillsPage) listsMayChange = true;
    kept.push_back(a);
  }
  assignments = std::move(kept);
  return std::nullopt;
}

std::string BusyMessage(CardOutput& card) {
  const auto position = static_cast<std::uint32_t>(card.BoardNumber());
  const auto holder = output::BoardLockHolder(output::BoardLockKind::Card, position);
  return "the board at scan position " + std::to_string(position) +
         " is busy: another program holds its card lock \"" +
         output::BoardLockNameOf(output::BoardLockKind::Card, position) + "\" (" +
         (holder ? output::DescribeProcess(*holder) + "; " : std::string()) +
         "a play, the preferences window or another change); try again when it is done";
}

std::optional<std::string> ApplyLut(CardOutput& card, const Assignment& a) {
  const bool none = a.value == kNoLut || a.value == kStoredNoLutName;
  std::error_code unused;
  const std::string wanted = none ? std::string(kStoredNoLutName)
                                  : fs::absolute(a.value, unused).lexically_normal().string();
  if (LutName(card) == wanted) return std::nullopt;  // the page already shows it
  if (none) {
    const std::int32_t result = card.ClearLut();
    if (result == kLutNotPossibleNow) return Refusal(a, BusyMessage(card));
    if (result != kCardOutputOk || LutName(card) != kStoredNoLutName) {
      return Refusal(
          a, "the card output could not clear the LUT (result " + std::to_string(result) + ")");
    }
    return std::nullopt;
  }
  std::error_code error;
  const fs::path path = fs::absolute(a.value, error).lexically_normal();
  const ChosenLutFile chosen(path);
  const std::int32_t result = card.ImportLut(nullptr);
  if (result == kLutNotPossibleNow) return Refusal(a, BusyMessage(card));
  if (result != kCardOutputOk) {
    const std::string why = LutFileRefusal(path.string());
    return Refusal(a, why.empty() ? Excerpt(path.string()) + " cannot be read as a LUT file"
                                  : "cannot be read as a LUT file: " + why);
  }
  if (LutName(card) != path.string()) {
    return Refusal(a, "the file was read but the board did not take the LUT");
  }
  return std::nullopt;
}

// A change refused, with the exit code it calls for: a value that is not among the choices is a
// usage mistake, anything else a failure.
struct Refused {
  std::string message;
  int exitCode = kExitFailure;
};

// One change as the page's handler makes it: the card output's change operation with the position
// in the list as it stands now, then the refill's re-choice of the pixel format.
std::optional<Refused> ApplyOne(CardOutput& card, const Assignment& a, Unoffered unoffered,
                                std::vector<std::string>& skipped) {
  const PrefsSetting& setting = *a.setting;
  if (setting.word.form == ValueForm::LutFile) {
    if (auto refused = ApplyLut(card, a)) return Refused{*refused};
    return std::nullopt;
  }

  const std::vector<std::string> choices = ChoicesOf(setting, card);
  std::string why;
  const std::optional<std::int32_t> choice =
      output::ResolveChoice(setting.word, choices, a.value, why, CurrentChoiceOf(setting, card));
  if (!choice) {
    if (unoffered == Unoffered::Skip) {
      skipped.push_back(WithChoices(a, why, card));
      return std::nullopt;
    }
    return Refused{WithChoices(a, why + " (after the changes before it)", card), kExitUsage};
  }
  // The list already shows it. The LUT switch is made again all the same: a direct change of the
  // board (`orvik-card set lut on`) is in no record, and the switch is one the card reports, so a
  // user who switches it off here finds it off on the board.
  if (CurrentChoiceOf(setting, card) == choice && setting.word.id != output::SettingId::LutEnable) {
    return std::nullopt;
  }

  std::int32_t result = setting.change(card, *choice);
  // Forced beside a play, the change may meet a frame's card lock: it is made again once the
  // lock is free (a refusal for any other cause answers the same again at once).
  for (int attempt = 0; attempt < kForcedAttempts && result != kCardOutputOk && forcedChange &&
                        !CardLockStaysBusy(card);
       ++attempt) {
    result = setting.change(card, *choice);
  }
  if (result != kCardOutputOk) {
    if (CardLockBusy(card) || result == kLutNotPossibleNow) {
      return Refused{Refusal(a, BusyMessage(card))};
    }
    return Refused{WithChoices(a,
                               "the card output refused \"" +
                                   choices[static_cast<std::size_t>(*choice)] + "\" (result " +
                                   std::to_string(result) + ")",
                               card)};
  }
  if (CurrentChoiceOf(setting, card) != choice) {
    return Refused{WithChoices(a, "the board settings layer chose another item instead", card)};
  }
  if (setting.refillsPage) {
    // The page refills itself, and its refill stores the pixel format again for the new format.
    std::int32_t pixelChoice = 0;
    if (card.GetCurrentItem(CardControl::PixelChoice, &pixelChoice) == kCardOutputOk) {
      card.SetPixelChoice(pixelChoice, 0);
    }
  }
  return std::nullopt;
}

// The changes of one board, in the page's order.
std::optional<Refused> ApplyAll(CardOutput& card, const std::vector<Assignment>& assignments,
                                Unoffered unoffered, std::vector<std::string>& skipped) {
  for (const Assignment& a : assignments) {
    if (auto refused = ApplyOne(card, a, unoffered, skipped)) return refused;
  }
  return std::nullopt;
}

std::size_t PageOrder(const PrefsSetting* setting) {
  const auto settings = PrefsSettings();
  return static_cast<std::size_t>(setting - settings.data());
}

void SortInPageOrder(std::vector<Assignment>& assignments) {
  std::stable_sort(assignments.begin(), assignments.end(),
                   [](const Assignment& a, const Assignment& b) {
                     return PageOrder(a.setting) < PageOrder(b.setting);
                   });
}

// One board's planned changes.
struct BoardPlan {
  CardOutput* card = nullptr;
  std::vector<Assignment> assignments;
};

// Applies the plans all or nothing. A set stops at the first refusal; an import (`unoffered` is
// Skip) goes on past the choices a board does not offer, to name every one of them, and keeps the
// rest only when `keepPartial`. Prints the result or what was refused; answers the exit code.
int ApplyPlans(OutputEngineSession& session, std::vector<BoardPlan>& plans, Unoffered unoffered,
               bool keepPartial, bool json, bool selectionChanged = false) {
  const std::string_view command = unoffered == Unoffered::Skip ? "prefs import" : "prefs set";
  for (BoardPlan& plan : plans) {
    if (!plan.assignments.empty() && !MayChangeBoard(*plan.card, command)) {
      // Closing the engine writes no record either: the store stays as it was, byte for byte.
      SetStoredRecordsReadOnly(true);
      return kExitFailure;
    }
  }
  std::vector<std::string> skipped;
  for (BoardPlan& plan : plans) {
    SortInPageOrder(plan.assignments);
    // Only a set refuses here: a key or value that the board does not offer is a usage mistake.
    if (auto refused = CheckBeforehand(*plan.card, plan.assignments, unoffered, skipped)) {
      PrintError(*refused + ". Nothing was changed.");
      return kExitUsage;
    }
    if (!plan.assignments.empty() && CardLockStaysBusy(*plan.card)) {
      PrintError(BusyMessage(*plan.card) + ". Nothing was changed.");
      return kExitFailure;
    }
  }

  ChangeTransaction transaction;
  if (selectionChanged) transaction.SelectionChanged();
  for (BoardPlan& plan : plans) {
    std::string error;
    if (!plan.assignments.empty() && !transaction.Track(*plan.card, error)) {
      PrintError(error);
      return kExitFailure;
    }
  }
  const auto rollBack = [&](const std::string& refused, int exitCode = kExitFailure) {
    const std::string failures = transaction.RollBack(session);
    if (failures.empty()) {
      PrintError(refused +
                 ". Nothing was changed: the stored records and the board's registers "
                 "are as they were.");
    } else {
      PrintError(refused + ". Putting the board back failed:" + failures +
                 " check the board with `orvik-card regs dump` and the preferences window.");
      return kExitFailure;
    }
    return exitCode;
  };
  for (BoardPlan& plan : plans) {
    if (auto refused = ApplyAll(*plan.card, plan.assignments, unoffered, skipped)) {
      for (const std::string& message : skipped) PrintError(message);
      return rollBack(refused->message, refused->exitCode);
    }
  }
  if (!skipped.empty() && !keepPartial) {
    for (const std::string& message : skipped) PrintError(message);
    return rollBack(std::to_string(skipped.size()) +
                    " setting(s) above are not offered by the board (--partial takes the others)");
  }
  if (auto unsaved = transaction.Commit()) return rollBack(*unsaved);

  std::vector<CardOutput*> cards;
  for (const BoardPlan& plan : plans) cards.push_back(plan.card);
  PrintBoards(cards, json, true);
  if (!skipped.empty()) {
    for (const std::string& message : skipped) PrintError(message);
    PrintError(std::to_string(skipped.size()) +
               " setting(s) above were not taken (--partial); every other setting was applied");
    return kExitFailure;
  }
  return kExitOk;
}

// ---- the commands ----

// The boards a request names: one (--board N, else the page's board) or, with `all`, every one.
std::optional<std::vector<CardOutput*>> TargetCards(const PrefsRequest& request,
                                                    std::string& error) {
  if (request.all) return AllCards();
  const std::optional<int> position = request.board ? request.board : SelectedScanPosition();
  if (!position) {
    error = "the page has no board selected";
    return std::nullopt;
  }
  CardOutput* card = CardFor(*position, error);
  if (card == nullptr) return std::nullopt;
  return std::vector<CardOutput*>{card};
}

// A read shows what the plug-in would use; when that is not the stored record, the user is told
// which record and why (the store itself is left as it is).
void SayWhichRecordsAreDamaged(const std::vector<CardOutput*>& cards) {
  for (CardOutput* card : cards) {
    const StoredRecordState state = card->LastLoadState();
    if (state == StoredRecordState::Read || state == StoredRecordState::Missing) continue;
    const std::string keyName = kPreviewRegistryKey + PageName(*card);
    std::string problem = card->LastLoadProblem();
    if (const std::string folder = win::RegKeyFolderProblem(keyName); !folder.empty()) {
      problem += ": " + folder;
    }
    PrintError("the stored record of the board at scan position " +
               std::to_string(card->BoardNumber()) + " (key folder \"" +
               win::RegKeyFolderPath(keyName).string() + "\") is " +
               (state == StoredRecordState::Stale ? "stale" : "damaged") + ": " + problem +
               ". Shown are the defaults the plug-in uses in its place; `orvik-host prefs set` "
               "or the preferences window's OK saves a new record.");
  }
}

int RunGet(const PrefsRequest& request) {
  std::string error;
  const auto cards = TargetCards(request, error);
  if (!cards) {
    PrintError(error);
    return kExitFailure;
  }
  PrintBoards(*cards, request.json);
  SayWhichRecordsAreDamaged(*cards);
  return kExitOk;
}

// "board=N" picks the page's board, as the Board list does; the other keys then go to it.
int RunSet(const PrefsRequest& request, OutputEngineSession& session) {
  std::vector<Assignment> assignments;
  std::optional<int> boardChoice;
  for (const std::string& text : request.assignments) {
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0) {
      PrintError("\"" + text + "\" is not KEY=VALUE (orvik-host prefs --help lists the keys)");
      return kExitUsage;
    }
    Assignment a{text.substr(0, equals), text.substr(equals + 1), nullptr};
    if (a.key == kBoardKey) {
      try {
        std::size_t used = 0;
        boardChoice = std::stoi(a.value, &used);
        if (used != a.value.size() || *boardChoice < 0) throw std::invalid_argument(a.value);
      } catch (const std::exception&) {
        PrintError(Refusal(a, "board takes a scan position (0, 1, ...)") +
                   ". Nothing was changed.");
        return kExitUsage;
      }
      continue;
    }
    a.setting = FindPrefsSetting(a.key, a.value);
    if (a.setting == nullptr) {
      PrintError(output::UnknownKeyRefusal(a.key, a.value) + ". Nothing was changed.");
      return kExitUsage;
    }
    for (const Assignment& earlier : assignments) {
      if (earlier.setting == a.setting) {
        PrintError("\"" + a.key + "\" is given twice; give each setting once");
        return kExitUsage;
      }
    }
    assignments.push_back(std::move(a));
  }
  if (boardChoice && request.board && *boardChoice != *request.board) {
    PrintError("board=" + std::to_string(*boardChoice) + " and --board " +
               std::to_string(*request.board) + " name different boards; give one");
    return kExitUsage;
  }

  const std::optional<int> position = boardChoice     ? boardChoice
                                      : request.board ? request.board
                                                      : SelectedScanPosition();
  std::string error;
  CardOutput* card = position ? CardFor(*position, error) : nullptr;
  if (card == nullptr) {
    PrintError((error.empty() ? std::string("the page has no board selected") : error) +
               ". Nothing was changed.");
    return kExitFailure;
  }
  if (boardChoice) {
    // The Board list holds the open card outputs in table order.
    DFPreviewWnd* manager = OutputManager();
    for (std::int32_t slot = 0; slot < kMaxCardOutputs; ++slot) {
      if (CardOutputAt(slot) == card) manager->SelectedCard = slot;
    }
  }
  std::vector<BoardPlan> plans{{card, std::move(assignments)}};
  return ApplyPlans(session, plans, Unoffered::Refuse, false, request.json,
                    boardChoice.has_value());
}

// The LUT travels with the settings file as a path relative to the file's folder, so the two can
// be moved together; "None" stays as it is.
std::string LutPathForExport(const std::string& lutName, const fs::path& exportFolder) {
  if (lutName == kStoredNoLutName) return lutName;
  const fs::path relative = fs::path(lutName).lexically_relative(exportFolder);
  return relative.empty() ? lutName : relative.string();
}

// A LUT named in a settings file is found from the file's folder, as it was written.
std::string LutPathFromImport(const std::string& value, const fs::path& importFolder) {
  if (value == kNoLut || value == kStoredNoLutName || value.empty()) return value;
  const fs::path path(value);
  return path.is_absolute() ? value : (importFolder / path).lexically_normal().string();
}

fs::path FolderOfFile(const std::string& file) {
  std::error_code error;
  return fs::absolute(file, error).lexically_normal().parent_path();
}

Json ExportBoard(CardOutput& card, const std::vector<BoardInfo>& scan,
                 const fs::path& exportFolder) {
  Json entry;
  entry["scan-position"] = card.BoardNumber();
  entry["page-name"] = PageName(card);
  const auto position = static_cast<std::size_t>(card.BoardNumber());
  if (position < scan.size()) entry["board-id"] = HexWord(scan[position].boardID);
  Json settings = Json::object();
  for (const PrefsSetting& setting : PrefsSettings()) {
    if (setting.word.needsLut && !card.LutAvailable()) continue;
    const Json state = SettingState(setting, card);
    if (!state["text"].is_string()) continue;
    settings[std::string(setting.word.key)] =
        setting.word.form == ValueForm::LutFile
            ? Json(LutPathForExport(state["text"].get<std::string>(), exportFolder))
            : state["text"];
  }
  entry["settings"] = settings;
  return entry;
}

// Empty when an export may go to `path`: nothing there yet, or a regular file (through a link, its
// target). A FIFO or a device would hold the write, or take it where no file is kept.
std::string ExportFileProblem(const std::string& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (!fs::exists(status) || fs::is_regular_file(status)) return {};
  if (fs::is_directory(status)) return "it is a folder; name a file to write";
  return "it is not a regular file (a FIFO, device or socket is there); name a file to write";
}

// The whole text in place of `path`'s file, or nothing changed: written beside it, then renamed
// over it, so a failed export never leaves a cut file where a good one was.
bool WriteWholeFile(const std::string& path, const std::string& text) {
  std::error_code error;
  fs::path target = path;
  if (fs::is_symlink(fs::symlink_status(target, error))) {
    target = fs::canonical(target, error);
    if (error) return false;
  }
  const fs::path beside = target.parent_path() /
                          ("." + target.filename().string() + ".new." + std::to_string(::getpid()));
  {
    std::ofstream file(beside, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    if (!file) {
      fs::remove(beside, error);
      return false;
    }
  }
  std::error_code renamed;
  fs::rename(beside, target, renamed);
  if (renamed) fs::remove(beside, error);
  return !renamed;
}

int RunExport(const PrefsRequest& request) {
  std::string error;
  const auto cards = TargetCards(request, error);
  if (!cards) {
    PrintError(error);
    return kExitFailure;
  }
  const std::vector<BoardInfo> scan = ScanBoards();
  Json boards = Json::array();
  const fs::path exportFolder = FolderOfFile(request.file);
  for (CardOutput* card : *cards) boards.push_back(ExportBoard(*card, scan, exportFolder));
  const Json document{{kExportFormatKey, kExportFormatVersion}, {"boards", boards}};
  if (std::string problem = ExportFileProblem(request.file); !problem.empty()) {
    PrintError("cannot write " + Excerpt(request.file) + ": " + problem);
    return kExitFailure;
  }
  if (!WriteWholeFile(request.file, document.dump(2) + '\n')) {
    PrintError("cannot write " + Excerpt(request.file) +
               ": check that its folder exists and is writable");
    return kExitFailure;
  }
  std::printf("The settings of %zu board(s) are in %s.\n", cards->size(), request.file.c_str());
  SayWhichRecordsAreDamaged(*cards);
  return kExitOk;
}

int RunImport(const PrefsRequest& request, OutputEngineSession& session) {
  std::string error;
  const std::optional<std::string> text = ReadImportFile(request.file, error);
  const std::optional<ImportDocument> document =
      text ? ParseImportDocument(*text, request.file, error) : std::nullopt;
  if (!document) {
    PrintError(error + ". Nothing was changed.");
    return kExitFailure;
  }
  const std::string file = Excerpt(request.file);
  const std::vector<ImportedBoard>& entries = document->boards;
  // With --board, the file's entry for that position, else its only entry, goes to that board;
  // without, each entry goes to the board at its own scan position.
  std::vector<std::pair<const ImportedBoard*, int>> targets;
  if (request.board) {
    const ImportedBoard* chosen = nullptr;
    for (const ImportedBoard& entry : entries) {
      if (entry.scanPosition == *request.board) chosen = &entry;
    }
    if (chosen == nullptr && entries.size() == 1) chosen = &entries.front();
    if (chosen == nullptr) {
      PrintError(file + " holds " + std::to_string(entries.size()) +
                 " boards and none at scan position " + std::to_string(*request.board) +
                 "; export one board, or import without --board");
      return kExitFailure;
    }
    targets.emplace_back(chosen, *request.board);
  } else {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (!entries[i].scanPosition) {
        PrintError(file + ", board entry " + std::to_string(i + 1) +
                   " names no \"scan-position\": give the board with --board N. Nothing was "
                   "changed.");
        return kExitFailure;
      }
      targets.emplace_back(&entries[i], *entries[i].scanPosition);
    }
  }

  std::vector<BoardPlan> plans;
  std::vector<std::string> unknown;
  for (const auto& [entry, position] : targets) {
    CardOutput* card = CardFor(position, error);
    if (card == nullptr) {
      PrintError(error + ". Nothing was changed.");
      return kExitFailure;
    }
    BoardPlan plan{card, {}};
    unknown.insert(unknown.end(), entry->refused.begin(), entry->refused.end());
    for (const ImportedSetting& imported : entry->settings) {
      const PrefsSetting* setting = FindPrefsSetting(imported.key);
      if (setting == nullptr) {
        unknown.push_back("\"" + Excerpt(imported.key) + "\" is not a setting of the page");
        continue;
      }
      plan.assignments.push_back(
          {imported.key,
           setting->word.form == ValueForm::LutFile
               ? LutPathFromImport(imported.value, FolderOfFile(request.file))
               : imported.value,
           setting});
    }
    plans.push_back(std::move(plan));
  }
  if (!unknown.empty() && !request.partial) {
    for (const std::string& key : unknown) PrintError(file + ": " + key);
    PrintError("nothing was changed; --partial takes the rest");
    return kExitFailure;
  }
  const int result = ApplyPlans(session, plans, Unoffered::Skip, request.partial, request.json);
  if (!unknown.empty()) {
    for (const std::string& key : unknown) PrintError(file + ": skipped: " + key);
    return kExitFailure;
  }
  return result;
}

}  // namespace

int RunPrefsRequest(const PrefsRequest& request) {
  // A read leaves the store as it found it, byte for byte: a missing or damaged record is shown
  // as the plug-in would use it, not replaced.
  const bool readOnly = request.action == PrefsAction::Get || request.action == PrefsAction::Export;
  SetStoredRecordsReadOnly(readOnly);
  forcedChange = request.force;
  // A change takes the board's card lock, which lives in the runtime folder: without it every
  // change would look like a busy board.
  if (!readOnly) {
    if (const std::string problem = win::RuntimeDirectoryProblem(); !problem.empty()) {
      PrintError("cannot change settings: " + problem +
                 ". The boards' locks live there; set ORVIK_RUNTIME_DIR to a folder of your own "
                 "(or unset it). Nothing was changed.");
      return kExitFailure;
    }
  }
  OutputEngineSession session;
  if (!session.Opened()) {
    PrintError(NoEngineMessage());
    return kExitFailure;
  }
  switch (request.action) {
    case PrefsAction::Get:
      return RunGet(request);
    case PrefsAction::Set:
      return RunSet(request, session);
    case PrefsAction::Export:
      return RunExport(request);
    case PrefsAction::Import:
      return RunImport(request, session);
  }
  return kExitUsage;
}

}  // namespace orvik::host
