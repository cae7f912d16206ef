// The preferences page over real card outputs on simulated boards: what FillPage shows per board,
// board switching, every change handler's success and failure, the LUT buttons, OK, and a page
// without any board.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "hostsdk/host_tags.h"
#include "hostsdk/registry.h"
#include "output_manager.h"
#include "pixel_choices.h"
#include "prefs_page_template.h"
#include "tarsa_df_prefs_page.h"
#include "win/open_file_dialog.h"

namespace {

using namespace orvik::hostsdk;
using List = DFComboBox TarsaDFPrefsPage::*;

// The single Registry that every test's page is made from is static, so it outlives each page. It
// names the page's Factory, which the fixture calls with it.
Registry& PageRecord() {
  static Registry record(FuID("Test.TarsaDFPrefsPage"),
                         TagList{{kRegFactory, &TarsaDFPrefsPage::Factory}});
  return record;
}

// Register 0 of the card: the video standard (bits 7-9) and the genlock reference (bits 10-12).
constexpr std::uint32_t kStandardMask = 0x380;
constexpr std::uint32_t kReferenceMask = 0x1C00;

// The name is read up to the first zero byte of a zeroed 260-byte buffer. The status that
// GetItemName returns is ignored.
std::string ItemName(CardOutput& card, CardControl control, std::int32_t index) {
  std::array<char, 260> name{};
  card.GetItemName(control, index, name);
  return name.data();
}

// The count stays 0 when GetCount does not write it, because its status is not checked.
std::int32_t Count(CardOutput& card, CardControl control) {
  std::int32_t count = 0;
  card.GetCount(control, &count);
  return count;
}

// The index stays -1 when GetCurrentItem does not write it.
std::int32_t Current(CardOutput& card, CardControl control) {
  std::int32_t index = -1;
  card.GetCurrentItem(control, &index);
  return index;
}

std::vector<std::string> Items(const DFComboBox& list) {
  std::vector<std::string> items;
  for (int i = 0; i < list.GetCount(); ++i) items.push_back(list.GetLBText(i));
  return items;
}

struct ListOfControl {
  const char* name;
  List list;
  CardControl control;
};

// Each page list is paired with the card control whose catalogue it must show. The "second output"
// list pairs with Sdi2Output whichever label the board gives it.
const ListOfControl kCatalogueLists[] = {
    {"primary", &TarsaDFPrefsPage::PrimaryFormat, CardControl::PrimaryFormat},
    {"secondary", &TarsaDFPrefsPage::SecondaryFormat, CardControl::SecondaryFormat},
    {"convert", &TarsaDFPrefsPage::ConvertMode, CardControl::ConvertMode},
    {"range", &TarsaDFPrefsPage::RgbRange, CardControl::RgbRange},
    {"sdi1", &TarsaDFPrefsPage::Sdi1Output, CardControl::Sdi1Output},
    {"second output", &TarsaDFPrefsPage::SecondOutput, CardControl::Sdi2Output},
    {"analog", &TarsaDFPrefsPage::AnalogOutput, CardControl::AnalogOutput},
    {"reference", &TarsaDFPrefsPage::Reference, CardControl::Reference},
    {"pixel", &TarsaDFPrefsPage::PixelChoice, CardControl::PixelChoice},
    {"sd matrix", &TarsaDFPrefsPage::SdMatrix, CardControl::SdMatrix},
    {"hd matrix", &TarsaDFPrefsPage::HdMatrix, CardControl::HdMatrix},
    {"test", &TarsaDFPrefsPage::TestPattern, CardControl::TestPattern},
};

class PrefsPageTest : public host_test::PluginTest {
 protected:
  // Open closes any earlier page and manager and installs the rig before the output manager is
  // created. It then builds the page through its Factory and fills it with OnInitDialog. With
  // withManager false no manager exists, which lets the last test look at a page without any
  // board.
  void Open(const std::string& rig, bool withManager = true) {
    Close();
    UseRig(rig);
    if (withManager) {
      ASSERT_EQ(CreateOutputManager(), kOutputManagerOk);
    }
    Object* object = TarsaDFPrefsPage::Factory(&PageRecord(), ScriptVal(), TagList{});
    ASSERT_NE(object, nullptr);
    // The Factory returns an Object*, and page_ takes ownership of the cast result.
    page_.reset(static_cast<TarsaDFPrefsPage*>(object));
    EXPECT_TRUE(page_->OnInitDialog());
  }
  // The page is destroyed first, then the manager. Open calls Close before anything exists, so
  // both steps must cope with nothing being open.
  void Close() {
    page_.reset();
    DestroyOutputManager();
  }
  void TearDown() override { Close(); }
  // This needs a manager; it returns the card output at the manager's SelectedCard index.
  CardOutput& Card() { return *CardOutputAt(OutputManager()->SelectedCard); }
  // Attaches to board number `number` of board type 4 in the simulated rig and returns the view by
  // value.
  orvik::sim::BoardView Board(std::uint32_t number) {
    auto view = orvik::sim::BoardView::Attach(4, number);
    EXPECT_TRUE(view.has_value());
    return *view;
  }
  // Every list shows its card output's catalogue and current item.
  void ExpectListsShowTheCard() {
    for (const ListOfControl& entry : kCatalogueLists) {
      SCOPED_TRACE(entry.name);
      const DFComboBox& list = (*page_).*entry.list;
      const std::int32_t count = Count(Card(), entry.control);
      // An empty convert-mode catalogue is shown as a single selected "None" item, not as an empty
      // list.
      if (entry.control == CardControl::ConvertMode && count == 0) {
        EXPECT_EQ(Items(list), std::vector<std::string>{"None"});
        EXPECT_EQ(list.GetCurSel(), 0);
        continue;
      }
      ASSERT_EQ(list.GetCount(), count);
      for (std::int32_t i = 0; i < count; ++i)
        EXPECT_EQ(list.GetLBText(i), ItemName(Card(), entry.control, i));
      // An empty catalogue leaves nothing to select.
      EXPECT_EQ(list.GetCurSel(), count == 0 ? kListError : Current(Card(), entry.control));
    }
  }
  std::unique_ptr<TarsaDFPrefsPage> page_;
};

// The label expected over the second output list, how many pixel choices the board offers, and
// whether it has a LUT.
struct BoardCase {
  const char* rig;
  const char* secondOutputLabel;
  std::size_t pixelChoices;
  bool lut;
};

class PrefsPageBoards : public PrefsPageTest, public ::testing::WithParamInterface<BoardCase> {};

TEST_P(PrefsPageBoards, FillPageShowsTheSelectedBoard) {
  const BoardCase& c = GetParam();
  Open(c.rig);
  // The board list holds just the one board's name, selected.
  std::array<char, 260> boardName{};
  ASSERT_EQ(Card().GetBoardName(boardName), kCardOutputOk);
  EXPECT_EQ(Items(page_->Board), std::vector<std::string>{boardName.data()});
  EXPECT_EQ(page_->Board.GetCurSel(), 0);
  EXPECT_EQ(page_->GetDlgItemText(kIdSecondOutputLabel), c.secondOutputLabel);
  ASSERT_EQ(static_cast<std::size_t>(page_->PixelChoice.GetCount()), c.pixelChoices);
  for (std::size_t i = 0; i < c.pixelChoices; ++i) {
    EXPECT_EQ(page_->PixelChoice.GetLBText(static_cast<int>(i)), kPixelChoices[i].name);
  }
  // The SD matrix list always holds these four names, in this order.
  EXPECT_EQ(Items(page_->SdMatrix),
            (std::vector<std::string>{"601 SMPTE", "601 CGR", "709 SMPTE", "709 CGR"}));
  ExpectListsShowTheCard();
  EXPECT_EQ(page_->AutoResize.GetCheck(), Card().GetAutoResize() ? kChecked : kUnchecked);
  EXPECT_EQ(page_->EnableLut.GetCheck(), kUnchecked);
  EXPECT_EQ(page_->LutName.GetWindowText(), "None");
  EXPECT_EQ(Card().LutAvailable(), c.lut);
}

// Test names are the case index, because the rig strings make poor names.
INSTANTIATE_TEST_SUITE_P(Boards, PrefsPageBoards,
                         ::testing::Values(BoardCase{"4:0x10196500", "SDI2 Output:", 4, true},
                                           BoardCase{"4:0x10266400", "HDMI Output:", 4, true},
                                           BoardCase{"4:0x10280300", "HDMI Output:", 2, false},
                                           BoardCase{"4:0x10244800", "SDI2 Output:", 2, false}),
                         [](const auto& param) { return std::to_string(param.index); });

// Only the pixel choice and frame buffer format fields are read back, to show that filling the
// page also rewrote the stored record.
TEST_F(PrefsPageTest, AStoredRgbChoiceOnABoardWithoutRgbShowsAsTheFirstChoice) {
  Open("4:0x10244800");
  // The default record asks for 8-bit RGBA (choice 2); filling the page stores choice 0 instead.
  EXPECT_EQ(page_->PixelChoice.GetCurSel(), 0);
  const TarsaPreviewSettings& record = Card().Record();
  std::int32_t choice = -1;
  std::int32_t format = -1;
  // Four bytes are copied from each field's offset into an int32, so the check reads the stored
  // bytes whatever the field's declared type.
  std::memcpy(
      &choice,
      reinterpret_cast<const std::uint8_t*>(&record) + offsetof(TarsaPreviewSettings, pixelChoice),
      4);
  std::memcpy(&format,
              reinterpret_cast<const std::uint8_t*>(&record) +
                  offsetof(TarsaPreviewSettings, frameBufferFormat),
              4);
  EXPECT_EQ(choice, 0);
  EXPECT_EQ(format, 1);
}

TEST_F(PrefsPageTest, AKeyerBoardWithoutSecondPictureShowsNoneAsConvertMode) {
  Open("4:0x10196500");
  ASSERT_EQ(Count(Card(), CardControl::ConvertMode), 0);
  EXPECT_EQ(Items(page_->ConvertMode), std::vector<std::string>{"None"});
  EXPECT_EQ(page_->ConvertMode.GetCurSel(), 0);
}

// The first board in the rig string starts selected, so the label reads "HDMI Output:" until board
// 1 is chosen.
TEST_F(PrefsPageTest, SelectingAnotherBoardRefillsTheWholePage) {
  Open("4:0x10266400,4:0x10196500");
  ASSERT_EQ(page_->Board.GetCount(), 2);
  EXPECT_EQ(page_->GetDlgItemText(kIdSecondOutputLabel), "HDMI Output:");

  // The board already selected: nothing happens (a stray item stays).
  page_->PrimaryFormat.AddString("stray");
  // A handler that refilled on re-selection would have dropped the stray last item.
  page_->Board.UserSelect(0);
  EXPECT_EQ(page_->PrimaryFormat.GetLBText(page_->PrimaryFormat.GetCount() - 1), "stray");

  page_->Board.UserSelect(1);
  EXPECT_EQ(OutputManager()->SelectedCard, 1);
  EXPECT_EQ(page_->Board.GetCurSel(), 1);
  EXPECT_EQ(page_->GetDlgItemText(kIdSecondOutputLabel), "SDI2 Output:");
  ExpectListsShowTheCard();
}

// A change handler per list, with an item other than the current one.
struct ChangeCase {
  const char* name;
  List list;
  CardControl control;
};

// Every list but "second output", each of which must change the card when the user picks another
// item.
const ChangeCase kChanges[] = {
    {"primary", &TarsaDFPrefsPage::PrimaryFormat, CardControl::PrimaryFormat},
    {"secondary", &TarsaDFPrefsPage::SecondaryFormat, CardControl::SecondaryFormat},
    {"convert", &TarsaDFPrefsPage::ConvertMode, CardControl::ConvertMode},
    {"range", &TarsaDFPrefsPage::RgbRange, CardControl::RgbRange},
    {"sdi1", &TarsaDFPrefsPage::Sdi1Output, CardControl::Sdi1Output},
    {"analog", &TarsaDFPrefsPage::AnalogOutput, CardControl::AnalogOutput},
    {"reference", &TarsaDFPrefsPage::Reference, CardControl::Reference},
    {"pixel", &TarsaDFPrefsPage::PixelChoice, CardControl::PixelChoice},
    {"sd matrix", &TarsaDFPrefsPage::SdMatrix, CardControl::SdMatrix},
    {"hd matrix", &TarsaDFPrefsPage::HdMatrix, CardControl::HdMatrix},
    {"test", &TarsaDFPrefsPage::TestPattern, CardControl::TestPattern},
};

// The keyer board offers a choice in every list but the convert modes; the converter board there.
const char* const kChangeRigs[] = {"4:0x10196500", "4:0x10184500"};

// Worked: with the current item 2 of 3, the next choice is (2 + 1) % 3 = 0. Lists with fewer than
// two items are skipped. The set must hold all eleven names after both rigs, so every handler ran
// on at least one board.
TEST_F(PrefsPageTest, AChangeTheCardTakesStaysSelected) {
  std::set<std::string> changed;
  for (const char* rig : kChangeRigs) {
    Open(rig);
    for (const ChangeCase& c : kChanges) {
      SCOPED_TRACE(std::string(rig) + " " + c.name);
      DFComboBox& list = (*page_).*c.list;
      if (list.GetCount() < 2) continue;
      const int wanted = (list.GetCurSel() + 1) % list.GetCount();
      list.UserSelect(wanted);
      EXPECT_EQ(Current(Card(), c.control), wanted);
      EXPECT_EQ(list.GetCurSel(), wanted);
      changed.insert(c.name);
    }
  }
  EXPECT_EQ(changed.size(), std::size(kChanges));
}

// The loop stops at the first reference that changes bits 10-12 of register 0. The EXPECT after it
// fails if no item did.
TEST_F(PrefsPageTest, ChangesReachTheBoard) {
  Open("4:0x10196500");
  auto board = Board(0);
  // References other than "Free Run" and "External" change the card's reference code.
  const std::uint32_t reference = board.Register(0) & kReferenceMask;
  for (int i = 0; i < page_->Reference.GetCount(); ++i) {
    page_->Reference.UserSelect(i);
    ASSERT_EQ(page_->Reference.GetCurSel(), i);
    if ((board.Register(0) & kReferenceMask) != reference) break;
  }
  EXPECT_NE(board.Register(0) & kReferenceMask, reference);

  // Primary formats of another line count change the card's video standard.
  const std::uint32_t standard = board.Register(0) & kStandardMask;
  for (int i = 0; i < page_->PrimaryFormat.GetCount(); ++i) {
    page_->PrimaryFormat.UserSelect(i);
    ASSERT_EQ(page_->PrimaryFormat.GetCurSel(), i);
    if ((board.Register(0) & kStandardMask) != standard) break;
  }
  EXPECT_NE(board.Register(0) & kStandardMask, standard);
  ExpectListsShowTheCard();
}

// While TryLock holds the card, every change handler and the auto-resize box must be refused. The
// list must show the card's current item again afterwards.
TEST_F(PrefsPageTest, AChangeRefusedWhileAFrameIsWrittenPutsTheSelectionBack) {
  Open("4:0x10196500");
  auto board = Board(0);
  const std::uint32_t registerBefore = board.Register(0);
  const bool autoResize = Card().GetAutoResize();
  ASSERT_TRUE(Card().TryLock());  // a frame in progress
  for (const ChangeCase& c : kChanges) {
    SCOPED_TRACE(c.name);
    DFComboBox& list = (*page_).*c.list;
    const int current = list.GetCurSel();
    // The current index is read before the skip, so the check below compares against what the list
    // showed before the click.
    if (list.GetCount() < 2) continue;
    list.UserSelect((current + 1) % list.GetCount());
    EXPECT_EQ(list.GetCurSel(), current);
    EXPECT_EQ(Current(Card(), c.control), current);
  }
  page_->AutoResize.UserClick();
  EXPECT_EQ(Card().GetAutoResize(), autoResize);
  EXPECT_EQ(page_->AutoResize.GetCheck(), autoResize ? kChecked : kUnchecked);
  Card().Unlock();
  // Register 0 is compared after Unlock, which shows that no refused change reached the board once
  // the lock was released.
  EXPECT_EQ(board.Register(0), registerBefore);
}

TEST_F(PrefsPageTest, TheCheckBoxesFollowTheStoredFlags) {
  Open("4:0x10196500");
  ASSERT_TRUE(Card().GetAutoResize());  // the default
  page_->AutoResize.UserClick();
  EXPECT_FALSE(Card().GetAutoResize());
  EXPECT_EQ(page_->AutoResize.GetCheck(), kUnchecked);
  page_->EnableLut.UserClick();
  EXPECT_TRUE(Card().GetLutEnabled());
  EXPECT_EQ(page_->EnableLut.GetCheck(), kChecked);
  page_->EnableLut.UserClick();
  EXPECT_FALSE(Card().GetLutEnabled());
}

// Setters called on the card directly are not shown until OnSetActive fills the page from the card
// output again.
TEST_F(PrefsPageTest, EachActivationShowsTheCardOutputAfresh) {
  Open("4:0x10196500");
  ASSERT_EQ(Card().SetTestPattern(3), kCardOutputOk);
  ASSERT_EQ(Card().SetAutoResize(false), kCardOutputOk);
  EXPECT_NE(page_->TestPattern.GetCurSel(), 3);
  EXPECT_TRUE(page_->OnSetActive());
  EXPECT_EQ(page_->TestPattern.GetCurSel(), 3);
  EXPECT_EQ(page_->AutoResize.GetCheck(), kUnchecked);
}

// Success is measured as more non-zero bytes in frame memory after Upload than before. Item 1 is
// used when the pattern list has one, else item 0.
TEST_F(PrefsPageTest, UploadSendsTheChosenPatternToTheBoard) {
  Open("4:0x10196500");
  auto board = Board(0);
  const auto memory = board.FrameMemory();
  const auto nonZero = [&] {
    std::size_t count = 0;
    for (const std::byte b : memory) count += b != std::byte{0};
    return count;
  };
  const std::size_t before = nonZero();
  page_->TestPattern.UserSelect(page_->TestPattern.GetCount() > 1 ? 1 : 0);
  page_->Upload.UserClick();
  EXPECT_GT(nonZero(), before);
}

// Writes a text file: a header line, then three blocks of 1024 values. Blocks 0 and 2 count up and
// block 1 counts down, so its first line is 1023.
class LutFile {
 public:
  explicit LutFile(const std::filesystem::path& path) : path_(path) {
    std::ofstream out(path);
    out << "LUT: 3 1024\n";
    for (int block = 0; block < 3; ++block) {
      for (int i = 0; i < 1024; ++i) out << (block == 1 ? 1023 - i : i) << "\n";
    }
  }
  std::wstring Path() const { return path_.wstring(); }

 private:
  std::filesystem::path path_;
};

// Answers the open-file dialog with a scripted choice while it lives.
class ScriptedDialog {
 public:
  // Installs a presenter that always returns `answer` and keeps the one it replaced. The
  // destructor puts that one back, and copying is deleted so the restore happens only once.
  explicit ScriptedDialog(std::optional<std::wstring> answer) {
    previous_ = orvik::win::SetOpenFilePresenter(
        [answer](const orvik::win::OpenFileRequest&) { return answer; });
  }
  ~ScriptedDialog() { orvik::win::SetOpenFilePresenter(std::move(previous_)); }
  ScriptedDialog(const ScriptedDialog&) = delete;
  ScriptedDialog& operator=(const ScriptedDialog&) = delete;

 private:
  orvik::win::OpenFilePresenter previous_;
};

// A cancelled dialog leaves "None". A chosen file shows a name containing "grade.lut", and
// ClearLut brings back "None".
TEST_F(PrefsPageTest, ImportAndClearShowTheLutName) {
  Open("4:0x10196500");
  const LutFile file(Root() / "grade.lut");
  {
    ScriptedDialog dialog(std::nullopt);  // cancelled
    page_->ImportLut.UserClick();
    EXPECT_EQ(page_->LutName.GetWindowText(), "None");
  }
  {
    ScriptedDialog dialog(file.Path());
    page_->ImportLut.UserClick();
    EXPECT_NE(page_->LutName.GetWindowText(), "None");
    EXPECT_NE(page_->LutName.GetWindowText().find("grade.lut"), std::string::npos);
  }
  page_->ClearLut.UserClick();
  EXPECT_EQ(page_->LutName.GetWindowText(), "None");
}

// Swapping in an empty presenter hands back the page's own one, which must be set. It is put
// straight back, and the import then really uses the page's dialog.
TEST_F(PrefsPageTest, ThePageShowsItsOwnFileDialogWhichOffscreenAnswersCancelled) {
  Open("4:0x10196500");
  // The page's presenter is in place while the page lives.
  orvik::win::OpenFilePresenter pages = orvik::win::SetOpenFilePresenter({});
  EXPECT_TRUE(static_cast<bool>(pages));
  orvik::win::SetOpenFilePresenter(std::move(pages));
  page_->ImportLut.UserClick();
  EXPECT_EQ(page_->LutName.GetWindowText(), "None");
}

// With no LUT on this board, neither a chosen file nor the enable box changes the name or the
// card's flag.
TEST_F(PrefsPageTest, LutButtonsDoNothingOnABoardWithoutLut) {
  Open("4:0x10244800");
  const LutFile file(Root() / "grade.lut");
  ScriptedDialog dialog(file.Path());
  page_->ImportLut.UserClick();
  page_->EnableLut.UserClick();
  EXPECT_EQ(page_->LutName.GetWindowText(), "None");
  EXPECT_FALSE(Card().GetLutEnabled());
}

class PrefsPageOk : public PrefsPageTest, public ::testing::WithParamInterface<bool> {};

// OK saves the toggled flag to the test's own registry store and Cancel does not. LoadSettings
// reads back whatever was stored.
TEST_P(PrefsPageOk, OkKeepsTheChangesCancelDoesNot) {
  const bool ok = GetParam();
  Open("4:0x10196500");
  const bool before = Card().GetAutoResize();
  page_->AutoResize.UserClick();
  ASSERT_NE(Card().GetAutoResize(), before);
  if (ok) {
    page_->OnOK();
    EXPECT_EQ(page_->Result(), PageResult::Ok);
  } else {
    page_->OnCancel();
  }
  // What the registry holds comes back at the next load.
  Card().LoadSettings();
  EXPECT_EQ(Card().GetAutoResize(), ok ? !before : before);
}

INSTANTIATE_TEST_SUITE_P(OkOrCancel, PrefsPageOk, ::testing::Bool());

// Opens fail while FailOpens is on, so creating the manager answers kNoCardOpened. The page is
// then built without a manager.
TEST_F(PrefsPageTest, WithoutAnyBoardThePageStaysEmpty) {
  UseRig("4:0x10196500");
  orvik::sim::FailOpens(true);
  EXPECT_EQ(CreateOutputManager(), kNoCardOpened);
  orvik::sim::FailOpens(false);
  Open("4:0x10196500", false);
  EXPECT_TRUE(page_->OnSetActive());
  for (const ListOfControl& entry : kCatalogueLists)
    EXPECT_EQ(((*page_).*entry.list).GetCount(), 0) << entry.name;
  EXPECT_EQ(page_->Board.GetCount(), 0);
  EXPECT_EQ(page_->GetDlgItemText(kIdSecondOutputLabel), "SDI2 Output:");
  EXPECT_EQ(page_->LutName.GetWindowText(), "None");
  // Handlers find no card output and leave the controls alone.
  page_->AutoResize.UserClick();
  // The box keeps its checked state, and Upload is still reported as handled.
  EXPECT_EQ(page_->AutoResize.GetCheck(), kChecked);
  EXPECT_TRUE(page_->OnCommand(kIdUpload, kButtonClicked));
}

}  // namespace
