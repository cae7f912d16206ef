// The LUT from the preferences page: switching it, importing a ".lut" file through the open-file
// dialog and clearing it, read back from the board's LUT register window and the record.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "controls_test_rig.h"

namespace {

// 3 channels of 512 words each, and every word packs two 10-bit entries, so 3 × 512 = 1536 words
// cover 3 × 1024 entries.
constexpr std::size_t kLutWords = 1536;
// The image is 1536 words read at 4-byte steps, so it spans 6144 bytes of the record starting one
// byte past the enabled flag.
constexpr std::size_t kBoardLutImageAt = kBoardSettingsAt + 698;
constexpr std::size_t kBoardLutEnabledAt = kBoardSettingsAt + 697;
// The tests read bits 17 and 18 of this register as the LUT switch: 1 when on, 0 when off.
constexpr std::uint32_t kLutControlRegister = 68;

using Channel = std::function<std::uint32_t(std::uint32_t entry)>;

// The card's LUT words for channels A, B, C: entries 2m and 2m+1 at bits 6 and 22, most significant
// byte first in memory.
std::vector<std::uint32_t> LutWords(const Channel& a, const Channel& b, const Channel& c) {
  std::vector<std::uint32_t> words;
  for (const Channel* channel : {&a, &b, &c}) {
    for (std::uint32_t m = 0; m < 512; ++m) {
      // Entries go into bits 6–15 and 22–31. For the ramp at m = 1 the word is (3 << 22) + (2 <<
      // 6) = 12582912 + 128 = 12583040.
      words.push_back(((*channel)(2 * m + 1) << 22) + ((*channel)(2 * m) << 6));
    }
  }
  return words;
}

std::vector<std::uint32_t> IdentityLut() {
  const Channel ramp = [](std::uint32_t i) { return i; };
  return LutWords(ramp, ramp, ramp);
}

// The file below: block 0 ramps up, block 1 ramps down, block 2 holds 512. The card output reads
// block 0 into channel A, block 2 into B and block 1 into C.
std::vector<std::uint32_t> FileLut() {
  // The arguments follow the card's channel order A, B, C, not the file's block order, so the
  // constant 512 block comes second here.
  return LutWords([](std::uint32_t i) { return i; }, [](std::uint32_t) { return 512u; },
                  [](std::uint32_t i) { return 1023 - i; });
}

std::string FileText(bool withHeader) {
  std::string text = "# graded for the preview\n";
  // Both variants write the same 3072 values. Only the count on the header line differs, so a file
  // built without the header lacks the exact "LUT: 3 1024" line.
  text += withHeader ? "LUT: 3 1024\n" : "LUT: 3 1023\n";
  for (int i = 0; i < 1024; ++i) text += std::to_string(i) + "\n";
  for (int i = 0; i < 1024; ++i) text += std::to_string(1023 - i) + "\n";
  for (int i = 0; i < 1024; ++i) text += "512\n";
  return text;
}

std::vector<std::uint32_t> BoardLutWindow(const orvik::sim::BoardView& view) {
  std::vector<std::uint32_t> words;
  for (std::uint32_t i = 0; i < kLutWords; ++i) {
    // The card holds each word most significant byte first. Swapping turns the register value back
    // into the number LutWords builds, so the two vectors compare directly.
    words.push_back(__builtin_bswap32(view.Register(kLutWindowRegister + i)));
  }
  return words;
}

std::vector<std::uint32_t> RecordLutImage(const CardOutput& output) {
  std::vector<std::uint32_t> words;
  for (std::size_t i = 0; i < kLutWords; ++i) {
    // The record keeps the image in the same byte order as the board window, so it gets the same
    // swap before comparison.
    words.push_back(__builtin_bswap32(RecordWord(output, kBoardLutImageAt + 4 * i)));
  }
  return words;
}

class LutTest : public OutputControlsTest {
 protected:
  std::wstring WriteLutFile(const std::string& name, const std::string& text) {
    const std::filesystem::path path = Root() / name;
    // The temporary stream is flushed and closed at the end of this statement. The file is
    // complete before any dialog returns its path.
    std::ofstream(path) << text;
    return path.wstring();
  }
  std::wstring GoodFile() { return WriteLutFile("grade.lut", FileText(true)); }
};

// Each wchar_t is copied into one unit, so these conversions match the stored name only for paths
// made of ASCII characters.
std::u16string Utf16Of(const std::wstring& ascii) { return {ascii.begin(), ascii.end()}; }
std::string NarrowOf(const std::wstring& ascii) { return {ascii.begin(), ascii.end()}; }

std::string LutNameShown(CardOutput& output) {
  std::array<char, 260> text{};
  EXPECT_EQ(output.GetLutName(text), kCardOutputOk);
  // The buffer starts zero-filled, so the string ends at the first NUL that GetLutName leaves.
  return text.data();
}

TEST_F(LutTest, EnablingSwitchesTheBoardsLutAndTheRecord) {
  CardOutput& output = Open();
  // On, off, on covers both transitions and a second switch-on after a switch-off.
  for (const bool enable : {true, false, true}) {
    ASSERT_EQ(output.SetLutEnabled(enable), kCardOutputOk);
    EXPECT_EQ((View().Register(kLutControlRegister) >> 17) & 3u, enable ? 1u : 0u);
    EXPECT_EQ(RecordByte(output, kLutEnabledAt), enable ? 1 : 0);
    EXPECT_EQ(RecordByte(output, kBoardLutEnabledAt), enable ? 1 : 0);
    EXPECT_EQ(output.GetLutEnabled(), enable);
  }
  // Nothing was imported, so the table switched on is the identity ramp.
  EXPECT_EQ(BoardLutWindow(View()), IdentityLut());
  // Each call must give the control lock back before returning.
  EXPECT_FALSE(output.IsControlHeld());
}

TEST_F(LutTest, ImportAsksForALutFileAndLoadsIt) {
  CardOutput& output = Open();
  ASSERT_EQ(output.SetLutEnabled(true), kCardOutputOk);
  const std::wstring path = GoodFile();
  ScriptedFileDialog dialog(path);
  int owner = 0;

  // The owner pointer is only passed through to the dialog request, which the check below compares
  // by address.
  ASSERT_EQ(output.ImportLut(&owner), kCardOutputOk);

  ASSERT_EQ(dialog.Shown(), 1);
  const orvik::win::OpenFileRequest& request = dialog.LastRequest();
  EXPECT_EQ(request.owner, &owner);
  EXPECT_EQ(request.title, L"Open LUT File");
  EXPECT_EQ(request.filterName, L"LUT Setup (*.lut)");
  EXPECT_EQ(request.filterPattern, L"*.lut;");
  EXPECT_EQ(request.defaultExtension, L"lut");
  EXPECT_EQ(request.maxPathChars, 260u);
  EXPECT_EQ(BoardLutWindow(View()), FileLut());
  EXPECT_EQ(RecordLutImage(output), FileLut());
  EXPECT_EQ(RecordLutName(output), Utf16Of(path));
  EXPECT_EQ(LutNameShown(output), NarrowOf(path));
  // The state register still reads 1, as in the cancel case, after a successful import.
  EXPECT_EQ(View().Register(kRegState), 1u);
  EXPECT_FALSE(output.IsControlHeld());
}

TEST_F(LutTest, ImportWithTheLutOffKeepsTheTableForLater) {
  CardOutput& output = Open();
  const auto window = BoardLutWindow(View());
  const std::wstring path = GoodFile();
  ScriptedFileDialog dialog(path);

  ASSERT_EQ(output.ImportLut(nullptr), kCardOutputOk);

  // With the LUT off, the import changes only the record; the board window keeps what it held
  // before.
  EXPECT_EQ(BoardLutWindow(View()), window);
  EXPECT_EQ(RecordLutImage(output), FileLut());
  EXPECT_EQ(RecordLutName(output), Utf16Of(path));
  // Switching on loads the imported table, not the identity.
  ASSERT_EQ(output.SetLutEnabled(true), kCardOutputOk);
  EXPECT_EQ(BoardLutWindow(View()), FileLut());
}

struct UnreadableFile {
  const char* name;
  std::optional<std::string> text;  // nothing: the file does not exist
};

TEST_F(LutTest, AFileThatCannotBeReadKeepsThePreviousLut) {
  const UnreadableFile kFiles[] = {
      {"flat.lut", FileText(false)},                          // no "LUT: 3 1024" line
      {"late.lut", std::string(100, '\n') + FileText(true)},  // header on line 102
      {"gone.lut", std::nullopt},
  };
  for (const UnreadableFile& file : kFiles) {
    SCOPED_TRACE(file.name);
    // Every case opens a fresh output and first imports the good file, so a failed import shows up
    // as the good table and name staying in place.
    CardOutput& output = Open();
    ASSERT_EQ(output.SetLutEnabled(true), kCardOutputOk);
    const std::wstring good = GoodFile();
    {
      ScriptedFileDialog dialog(good);
      ASSERT_EQ(output.ImportLut(nullptr), kCardOutputOk);
    }
    // For the missing file a path under Root() is offered, but nothing is written there.
    ScriptedFileDialog dialog(file.text ? WriteLutFile(file.name, *file.text)
                                        : (Root() / file.name).wstring());

    EXPECT_EQ(output.ImportLut(nullptr), kCardOutputFailed);

    EXPECT_EQ(BoardLutWindow(View()), FileLut());
    EXPECT_EQ(RecordLutImage(output), FileLut());
    EXPECT_EQ(RecordLutName(output), Utf16Of(good));
    EXPECT_FALSE(output.IsControlHeld());
  }
}

TEST_F(LutTest, CancellingTheDialogChangesNothing) {
  CardOutput& output = Open();
  ScriptedFileDialog dialog(std::nullopt);

  // Cancelling returns a different code than a file that fails to load.
  EXPECT_EQ(output.ImportLut(nullptr), kLutNotPossibleNow);

  EXPECT_EQ(dialog.Shown(), 1);
  // The name stays "None" because no table was ever loaded.
  EXPECT_EQ(RecordLutName(output), u"None");
  EXPECT_EQ(View().Register(kRegState), 1u);
  EXPECT_FALSE(output.IsControlHeld());
}

TEST_F(LutTest, ClearingLoadsTheIdentity) {
  CardOutput& output = Open();
  ASSERT_EQ(output.SetLutEnabled(true), kCardOutputOk);
  {
    ScriptedFileDialog dialog(GoodFile());
    ASSERT_EQ(output.ImportLut(nullptr), kCardOutputOk);
  }
  ASSERT_EQ(BoardLutWindow(View()), FileLut());

  // Clearing keeps the switch on and loads the identity into the window, the record image and the
  // name at once.
  EXPECT_EQ(output.ClearLut(), kCardOutputOk);

  EXPECT_EQ(BoardLutWindow(View()), IdentityLut());
  EXPECT_EQ(RecordLutImage(output), IdentityLut());
  EXPECT_EQ(RecordLutName(output), u"None");
  EXPECT_EQ(LutNameShown(output), "None");
  EXPECT_TRUE(output.GetLutEnabled());
  // The identity is what a later switch-on loads too.
  ASSERT_EQ(output.SetLutEnabled(false), kCardOutputOk);
  ASSERT_EQ(output.SetLutEnabled(true), kCardOutputOk);
  EXPECT_EQ(BoardLutWindow(View()), IdentityLut());
}

TEST_F(LutTest, ABoardWithoutALutRefusesEveryLutOperation) {
  CardOutput& output = Open(kBoardWithoutRgb);
  ASSERT_FALSE(output.LutAvailable());
  ScriptedFileDialog dialog(GoodFile());

  // Import is refused before any dialog is shown. Clear and enable return the plain failure code
  // instead.
  EXPECT_EQ(output.ImportLut(nullptr), kLutNotPossibleNow);
  EXPECT_EQ(output.ClearLut(), kCardOutputFailed);
  EXPECT_EQ(output.SetLutEnabled(true), kCardOutputFailed);

  EXPECT_EQ(dialog.Shown(), 0);
  EXPECT_EQ(RecordLutName(output), u"None");
  EXPECT_EQ(RecordByte(output, kLutEnabledAt), 0);
  // None of the refused calls may write the application register.
  EXPECT_EQ(View().Register(kRegApplication), 0u);
}

}  // namespace

namespace {

// A gamma 2.2 curve as a 1D .cube of 1024 entries, and the board's codes it stands for.
std::string GammaCubeText() {
  std::string text = "TITLE \"gamma 2.2\"\nLUT_1D_SIZE 1024\n";
  for (int i = 0; i < 1024; ++i) {
    // 64 bytes is enough for three values printed with at most nine significant digits each.
    char line[64];
    const double v = std::pow(i / 1023.0, 1.0 / 2.2);
    std::snprintf(line, sizeof line, "%.9g %.9g %.9g\n", v, v, v);
    text += line;
  }
  return text;
}

std::vector<std::uint32_t> GammaLut() {
  const Channel gamma = [](std::uint32_t i) {
    // This expects the importer to scale each .cube value by 1023 and round to nearest. For i =
    // 512: pow(512 / 1023, 1 / 2.2) ≈ 0.73006, and 0.73006 × 1023 ≈ 746.85, which rounds to 747.
    return static_cast<std::uint32_t>(std::lround(1023.0 * std::pow(i / 1023.0, 1.0 / 2.2)));
  };
  return LutWords(gamma, gamma, gamma);
}

TEST_F(LutTest, TheDialogOffersTheLutFormatsOfOpenColorIOAfterTheSystemsOwn) {
  CardOutput& output = Open();
  ScriptedFileDialog dialog(std::nullopt);
  // Cancelling still records the request, so the filters can be checked without importing
  // anything.
  EXPECT_EQ(output.ImportLut(nullptr), kLutNotPossibleNow);
  const orvik::win::OpenFileRequest& request = dialog.LastRequest();
  EXPECT_EQ(request.filterName, L"LUT Setup (*.lut)");
  // The extra formats must share a single additional filter entry, and .lut must not appear in it.
  ASSERT_EQ(request.moreFilters.size(), 1u);
  for (const wchar_t* pattern : {L"*.cube;", L"*.spi1d;", L"*.csp;", L"*.clf;"}) {
    EXPECT_NE(request.moreFilters[0].pattern.find(pattern), std::wstring::npos) << pattern;
  }
  EXPECT_EQ(request.moreFilters[0].pattern.find(L"*.lut;"), std::wstring::npos);
  EXPECT_NE(request.moreFilters[0].name.find(L" *.cube"), std::wstring::npos);
  EXPECT_EQ(request.moreFilters[0].name.back(), L')');
}

// A play with an imported .cube: every frame goes out as the output manager sends it (the record
// and the LUT reloaded first), the board's LUT window holds the curve, the saved record names the
// file, and a card output opened afresh on the same board reloads the curve from that file.
TEST_F(LutTest, PlayWithAnImportedCubeAndAfterARestart) {
  CardOutput& output = Open();
  const std::wstring cube = WriteLutFile("gamma.cube", GammaCubeText());
  ASSERT_EQ(output.SetLutEnabled(true), kCardOutputOk);
  {
    ScriptedFileDialog dialog(cube);
    ASSERT_EQ(output.ImportLut(nullptr), kCardOutputOk);
  }
  EXPECT_EQ(BoardLutWindow(View()), GammaLut());
  // Saving first means each LoadSettings during play reads a record that already names the cube.
  // Without it, the reload could bring back the state from before the import.
  ASSERT_EQ(output.SaveSettings(), kCardOutputOk);

  FrameLayout layout{};
  auto play = [&](CardOutput& card, int frames) {
    for (int frame = 0; frame < frames; ++frame) {
      // Record, then LUT, then layout, then frame: each frame repeats the manager's order.
      ASSERT_EQ(card.LoadSettings(), kCardOutputOk);
      ASSERT_EQ(card.ReloadLut(), kCardOutputOk);
      ASSERT_EQ(card.GetFrameLayout(&layout), kCardOutputOk);
      // Each frame is filled with one byte value (0, 40, 80 …) so successive frames differ.
      std::vector<std::uint8_t> picture(layout.frameBytes, static_cast<std::uint8_t>(frame * 40));
      ASSERT_EQ(card.SendFrame(picture.data(), layout.frameBytes, layout.frameBufferFormat, 0),
                kCardOutputOk);
    }
  };
  play(output, 3);
  EXPECT_EQ(BoardLutWindow(View()), GammaLut());
  EXPECT_EQ(RecordLutName(output), Utf16Of(cube));
  EXPECT_EQ(RecordByte(output, kLutEnabledAt), 1);

  // Restart: the card output closes (saving its record) and a new one opens the same board.
  output.Close();
  // The window is wiped so that what the restarted output loads shows.
  for (std::uint32_t i = 0; i < kLutWords; ++i) View().SetRegister(kLutWindowRegister + i, 0);
  CardOutput restarted;
  // The fresh output reads the saved record at open, so the cube's name is there before anything
  // is played.
  ASSERT_EQ(restarted.Open(Info(), 0), kCardOutputOk);
  EXPECT_EQ(RecordLutName(restarted), Utf16Of(cube));
  play(restarted, 2);
  EXPECT_EQ(BoardLutWindow(View()), GammaLut());
  // The record image is rebuilt from the cube file on reload, not carried over from the wiped
  // window.
  EXPECT_EQ(RecordLutImage(restarted), GammaLut());
  restarted.Close();
}

TEST_F(LutTest, ImportOfA3dCubeIsRefusedAndKeepsThePreviousLut) {
  CardOutput& output = Open();
  ASSERT_EQ(output.SetLutEnabled(true), kCardOutputOk);
  const std::wstring good = GoodFile();
  {
    ScriptedFileDialog dialog(good);
    ASSERT_EQ(output.ImportLut(nullptr), kCardOutputOk);
  }
  std::string cube = "LUT_3D_SIZE 2\n";
  for (int i = 0; i < 8; ++i) {
    // The eight lines are the corners of a size-2 cube taken from the bits of i; for example, i =
    // 5 gives "1 0 1".
    cube += std::to_string(i & 1) + " " + std::to_string((i >> 1) & 1) + " " +
            std::to_string(i >> 2) + "\n";
  }
  ScriptedFileDialog dialog(WriteLutFile("grade.cube", cube));

  // A 3D table is refused rather than reduced to 1D. The previously imported .lut stays in the
  // board, in the record and as the name.
  EXPECT_EQ(output.ImportLut(nullptr), kCardOutputFailed);

  EXPECT_EQ(BoardLutWindow(View()), FileLut());
  EXPECT_EQ(RecordLutImage(output), FileLut());
  EXPECT_EQ(RecordLutName(output), Utf16Of(good));
  EXPECT_FALSE(output.IsControlHeld());
}

}  // namespace
