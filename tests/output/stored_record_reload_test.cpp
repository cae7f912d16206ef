// Before every frame the card output holds its stored record and the LUT file's image as reading
// them again would give, though it reads them only when they changed: another process rewrites the
// record or the LUT file between frames (at once, or after the stamps have settled), and the page
// changes the record in memory between frames. Each frame is read back from the board: the bytes
// in frame memory say which frame-buffer format the record named, and the board's LUT window,
// loaded by the page's "Enable LUT", says which LUT image the card output held.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "engine_test_support.h"

namespace {

using namespace engine_test;

constexpr std::uint32_t kRgbaBlack = 0xFF000000;  // B, G, R 0 and A 255
constexpr std::uint32_t kUyvyBlack = 0x10801080;  // Cb 128, Y 16, Cr 128, Y 16
constexpr std::uint32_t kLutWindow = 512;         // the card's first LUT register
constexpr std::uint32_t kLutWords = 1536;
// Longer than the time after which a stamp is trusted.
constexpr auto kSettle = std::chrono::milliseconds(250);

// Runs `write` in a child process and waits for it to finish.
void WriteFromAnotherProcess(const std::function<void()>& write) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    write();
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A ".lut" file whose 3 x 1024 entries are all `value`; the same length for every 3-digit value.
void WriteLutFile(const std::string& path, int value) {
  std::ofstream out(path, std::ios::trunc);
  out << "LUT: 3 1024\n";
  for (int i = 0; i < 3 * 1024; ++i) out << value << '\n';
}

// The LUT window word of two equal entries: (odd << 22) + (even << 6), most significant byte
// first.
std::uint32_t LutWord(std::uint32_t entry) {
  const std::uint32_t value = (entry << 22) + (entry << 6);
  return ((value & 0xFF) << 24) | ((value & 0xFF00) << 8) | ((value >> 8) & 0xFF00) | (value >> 24);
}

class StoredRecordReload : public ::testing::Test {
 protected:
  StoredRecordReload() : isolation_("4:0x10196500"), image_(1920, 1080, {0, 0, 0}) {}

  void SetUp() override {
    ASSERT_EQ(CreateOutputManager(), 0);
    key_ = BoardKey(0);
    lutPath_ = std::filesystem::path(::getenv("ORVIK_REGISTRY_DIR")).parent_path() / "grade.lut";
    WriteLutFile(lutPath_.string(), 100);
    record_ = ReadBinary(key_, kTarsaPreviewSettingsValue);
    ASSERT_EQ(record_.size(), sizeof(TarsaPreviewSettings));
    const auto entry = FindFormat("1920x1080 @ 29.97i");
    ASSERT_TRUE(entry.has_value());
    StoreVideoFormat(record_, entry->first, entry->second);
    const std::u16string name = lutPath_.u16string();
    std::fill_n(record_.begin() + offsetof(TarsaPreviewSettings, lutFileName),
                2 * kLutFileNameChars, 0);
    std::memcpy(record_.data() + offsetof(TarsaPreviewSettings, lutFileName), name.data(),
                2 * name.size());
    StoreRgba();
    view_ = orvik::sim::BoardView::Attach(4, 0);
    ASSERT_TRUE(view_.has_value());
  }

  // The stored record names 8-bit RGBA, or 8-bit 4:2:2, for channel 0.
  void StoreRgba() {
    StorePixelChoice(record_, 2, 2, "bgrA");
    WriteCardRecord(key_, record_);
  }
  void StoreUyvy() {
    StorePixelChoice(record_, 0, 1, "2vuy");
    WriteCardRecord(key_, record_);
  }

  // Sends a frame into frame 0 and answers its first word as the board holds it.
  std::uint32_t SendAndRead() {
    PrepareFrameZero(*view_, 16);
    EXPECT_EQ(image_.Send(), 0);
    EXPECT_EQ(view_->Register(kOutputFrameRegister), 0u);
    return FrameWord(*view_, 0);
  }

  // Lets the stored state settle and sends frames until the card output works from what it read.
  void SettleAndSend(std::uint32_t expected) {
    std::this_thread::sleep_for(kSettle);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(SendAndRead(), expected) << "frame " << i;
  }

  // The page's "Enable LUT" loads the card output's LUT image into the board's LUT window.
  void ExpectLutWindow(std::uint32_t entry) {
    CardOutput* card = CardOutputAt(0);
    ASSERT_NE(card, nullptr);
    ASSERT_EQ(card->SetLutEnabled(true), kCardOutputOk);
    for (const std::uint32_t word : {0u, 511u, 512u, 1535u}) {
      EXPECT_EQ(view_->Register(kLutWindow + word), LutWord(entry)) << "LUT word " << word;
    }
    // Back off, as the stored record has it; the window keeps the image.
    ASSERT_EQ(card->SetLutEnabled(false), kCardOutputOk);
  }

  IsolatedRig isolation_;
  HostImage image_;
  std::string key_;
  std::filesystem::path lutPath_;
  std::vector<std::uint8_t> record_;
  std::optional<orvik::sim::BoardView> view_;
};

TEST_F(StoredRecordReload, ARecordRewrittenByAnotherProcessTakesEffectAtTheNextFrame) {
  SettleAndSend(kRgbaBlack);
  // Rewritten long after the last read, then again and again within a few milliseconds.
  for (int round = 0; round < 4; ++round) {
    WriteFromAnotherProcess([&] { StoreUyvy(); });
    EXPECT_EQ(SendAndRead(), kUyvyBlack) << "round " << round;
    WriteFromAnotherProcess([&] { StoreRgba(); });
    EXPECT_EQ(SendAndRead(), kRgbaBlack) << "round " << round;
  }
  SettleAndSend(kRgbaBlack);
  WriteFromAnotherProcess([&] { StoreUyvy(); });
  EXPECT_EQ(SendAndRead(), kUyvyBlack);
  SettleAndSend(kUyvyBlack);
}

// The card output keeps its key open between frames; a store swapped for a copy (the old one kept
// aside, unchanged) must be read from where the key's name now leads.
TEST_F(StoredRecordReload, AStoreSwappedForAnotherFolderIsReadAtTheNextFrame) {
  SettleAndSend(kRgbaBlack);
  const std::filesystem::path store = ::getenv("ORVIK_REGISTRY_DIR");
  const std::filesystem::path copy = store.string() + ".copy";
  WriteFromAnotherProcess([&] {
    std::filesystem::copy(store, copy, std::filesystem::copy_options::recursive);
    std::filesystem::rename(store, store.string() + ".aside");
    std::filesystem::rename(copy, store);
    StoreUyvy();
  });
  EXPECT_EQ(SendAndRead(), kUyvyBlack);
  SettleAndSend(kUyvyBlack);
}

TEST_F(StoredRecordReload, ALutFileRewrittenInPlaceIsReadAgain) {
  SettleAndSend(kRgbaBlack);
  ExpectLutWindow(100);
  // The same length, the same file: only its times tell.
  WriteFromAnotherProcess([&] { WriteLutFile(lutPath_.string(), 700); });
  EXPECT_EQ(SendAndRead(), kRgbaBlack);
  ExpectLutWindow(700);
  SettleAndSend(kRgbaBlack);
  ExpectLutWindow(700);
  WriteFromAnotherProcess([&] { WriteLutFile(lutPath_.string(), 300); });
  EXPECT_EQ(SendAndRead(), kRgbaBlack);
  ExpectLutWindow(300);
  // A LUT file that goes away leaves the identity image, whose first word holds entries 0 and 1.
  WriteFromAnotherProcess([&] { std::filesystem::remove(lutPath_); });
  EXPECT_EQ(SendAndRead(), kRgbaBlack);
  CardOutput* card = CardOutputAt(0);
  ASSERT_EQ(card->SetLutEnabled(true), kCardOutputOk);
  const std::uint32_t value = (1u << 22) + (0u << 6);
  EXPECT_EQ(view_->Register(kLutWindow), ((value & 0xFF) << 24) | ((value & 0xFF00) << 8) |
                                             ((value >> 8) & 0xFF00) | (value >> 24));
}

TEST_F(StoredRecordReload, APageChangeInMemoryGivesWayToTheStoredRecordAtTheNextFrame) {
  SettleAndSend(kRgbaBlack);
  CardOutput* card = CardOutputAt(0);
  ASSERT_NE(card, nullptr);
  // "Output 8-bit As" 8-bit YUV and "Clear LUT", not saved: the next frame reloads the stored
  // record and LUT file.
  ASSERT_EQ(card->SetPixelChoice(0, 0), kCardOutputOk);
  ASSERT_EQ(card->ClearLut(), kCardOutputOk);
  EXPECT_EQ(SendAndRead(), kRgbaBlack);
  ExpectLutWindow(100);
  ASSERT_EQ(card->SetPixelChoice(0, 0), kCardOutputOk);
  EXPECT_EQ(SendAndRead(), kRgbaBlack);
  // Saved (the page's OK): the stored record now says 8-bit YUV.
  ASSERT_EQ(card->SetPixelChoice(0, 0), kCardOutputOk);
  ASSERT_EQ(card->SaveSettings(), kCardOutputOk);
  EXPECT_EQ(SendAndRead(), kUyvyBlack);
  SettleAndSend(kUyvyBlack);
}

}  // namespace
