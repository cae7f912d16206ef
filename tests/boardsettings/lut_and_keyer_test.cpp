// The colour-correction LUT and the keyer on the simulated board: the LUT words land at register
// 512 on, never past a register window too small for them; the mixer registers 9, 10 and 11 take
// the keyer's fields; the key image goes into channel 2's frame 0; a key-image address that came
// with a stored record is never read through.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "boardsettings/lut_file.h"
#include "routing_test_board.h"

namespace {

// Byte i is (i * 29 + 5) mod 256, giving 5, 34, 63 and so on: a different ramp from the frame
// test's.
std::vector<std::uint8_t> TestLUT() {
  std::vector<std::uint8_t> image(kLutImageBytes);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 29 + 5);
  return image;
}

// PackLUT with three null tables produces the words SetLUT(true, nullptr) is expected to load.
// They are copied into bytes so WordAt can read them like any other image.
std::vector<std::uint8_t> IdentityLUT() {
  LutImage words{};
  PackLUT(nullptr, nullptr, nullptr, words);
  std::vector<std::uint8_t> image(kLutImageBytes);
  std::memcpy(image.data(), words.data(), kLutImageBytes);
  return image;
}

// ASSERT inside a void helper returns only from this helper, so the calling test keeps running
// after a mismatch.
void ExpectLUTOnCard(const RoutingBoard& board, const std::vector<std::uint8_t>& image) {
  for (std::uint32_t i = 0; i < 1536; ++i) {
    ASSERT_EQ(board.Reg(512 + i), WordAt(image, i)) << "word " << i;
  }
}

// The fill value lets a test tell written words from untouched ones. Callers use 0, 0xFFFFFFFF and
// 0x1234.
void ClearLUTRegisters(RoutingBoard& board, std::uint32_t value = 0) {
  for (std::uint32_t i = 0; i < 1536; ++i) board.view->SetRegister(512 + i, value);
}

// ---- LUT ----

TEST(SetLUT, LoadsTheImageAndSwitchesColourCorrectionOn) {
  // SetLUT(true, image) writes registers 512 to 2047 and leaves their neighbours 511 and 2048 at
  // 0. It sets bits 17–18 of register 68 to 1 and clears bits 16 and 29 there and bits 30–31 of
  // register 0. It stores the enabled flag and a full copy of the image in the settings.
  RoutingBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  ClearLUTRegisters(board);
  // Bits 16 and 29 of register 68 and the top two bits of register 0 are preset, so their clearing
  // shows.
  board.view->SetRegister(68, 0x10000 | 0x20000000);
  board.view->SetRegister(0, 0xC0000000);
  const auto image = TestLUT();
  ASSERT_TRUE(board.card.SetLUT(true, image.data()));
  ExpectLUTOnCard(board, image);
  EXPECT_EQ(board.Reg(511), 0u);
  EXPECT_EQ(board.Reg(2048), 0u);
  EXPECT_EQ(board.Field(68, 0x60000, 17), 1u);
  EXPECT_EQ(board.Field(68, 0x10000, 16), 0u);
  EXPECT_EQ(board.Field(68, 0x20000000, 29), 0u);  // output selector 0
  EXPECT_EQ(board.Field(0, 0xC0000000, 30), 0u);
  auto settings = board.Settings();
  EXPECT_EQ(Copy(settings->lutEnabled), 1u);
  EXPECT_EQ(std::memcmp(settings->lutImage, image.data(), kLutImageBytes), 0);
}

// The 0xFFFFFFFF prefill means every identity word must actually be written to match.
TEST(SetLUT, NoImageLoadsTheIdentityAndStillSwitchesOn) {
  RoutingBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  ClearLUTRegisters(board, 0xFFFFFFFF);
  ASSERT_TRUE(board.card.SetLUT(true, nullptr));
  ExpectLUTOnCard(board, IdentityLUT());
  EXPECT_EQ(board.Field(68, 0x60000, 17), 1u);
  EXPECT_EQ(Copy(board.Settings()->lutEnabled), 1u);
}

// Switching off still stores the image given in that call, replacing the earlier one, while colour
// correction goes off.
TEST(SetLUT, OffSwitchesColourCorrectionOffAndKeepsTheImage) {
  RoutingBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  const auto image = TestLUT();
  ASSERT_TRUE(board.card.SetLUT(true, nullptr));
  ASSERT_TRUE(board.card.SetLUT(false, image.data()));
  EXPECT_EQ(board.Field(68, 0x60000, 17), 0u);
  auto settings = board.Settings();
  EXPECT_EQ(Copy(settings->lutEnabled), 0u);
  EXPECT_EQ(std::memcmp(settings->lutImage, image.data(), kLutImageBytes), 0);
}

// With format 4 on channel 1, turning the LUT on routes output 1 of register 136 to 132. Turning
// it off routes it back to 136.
TEST(SetLUT, TheRoutingFollowsTheLUT) {
  RoutingBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  board.UsePlainOutputs();
  ASSERT_TRUE(board.card.SetFrameBufferFormat(1, 4, true));
  ASSERT_TRUE(board.card.SetLUT(true, nullptr));
  EXPECT_EQ(board.Route(136, 0), 136u);
  EXPECT_EQ(board.Route(136, 1), 132u);
  ASSERT_TRUE(board.card.SetLUT(false, nullptr));
  EXPECT_EQ(board.Route(136, 1), 136u);
}

// This board refuses both on and off with the CC-mode error. No LUT register and no byte of the
// settings record changes.
TEST(SetLUT, BoardWithoutLUTRefusesBothWays) {
  RoutingBoard board("4:0x10280300");
  ASSERT_TRUE(board.opened);
  ClearLUTRegisters(board);
  const auto before = board.Settings();
  for (const bool enable : {true, false}) {
    SCOPED_TRACE(enable);
    // The temporary from TestLUT() lives to the end of the full expression, so data() stays valid
    // during the call.
    EXPECT_FALSE(board.card.SetLUT(enable, TestLUT().data()));
    EXPECT_EQ(board.card.GetLastError(), "Could Not Turn Off CC Mode");
  }
  EXPECT_EQ(board.Reg(512), 0u);
  const auto after = board.Settings();
  EXPECT_EQ(std::memcmp(before.get(), after.get(), sizeof(BoardSettings)), 0);
}

// When the write to register 68 fails, switching off fails too and lutEnabled stays 1. The stored
// flag changes only after the hardware write succeeds.
TEST(SetLUT, FailingRegisterWriteRefusesToSwitchOff) {
  RoutingBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  ASSERT_TRUE(board.card.SetLUT(true, nullptr));
  board.view->FailRegister(68);
  EXPECT_FALSE(board.card.SetLUT(false, nullptr));
  board.view->FailRegister(std::nullopt);
  EXPECT_EQ(board.card.GetLastError(), "Could Not Turn Off CC Mode");
  EXPECT_EQ(Copy(board.Settings()->lutEnabled), 1u);
}

struct WindowCase {
  const char* name;
  bool mappingFails;
  std::uint32_t mappedBytes;  // 0: as the board maps it
  bool loads;
};

// The window must reach the end of register 2047, which is 2048 * 4 = 8192 bytes. At 8188 bytes or
// less, or when mapping fails, no LUT register changes, register 68 stays 0 and lutEnabled stays
// 0.
TEST(SetLUT, LoadsOnlyIntoARegisterWindowThatHoldsTheWholeImage) {
  const WindowCase cases[] = {
      {"mapping fails", true, 0, false},
      {"window ends one word short", false, 2047 * 4, false},
      {"window ends before register 512", false, 512 * 4, false},
      {"window ends exactly at the image's end", false, 2048 * 4, true},
  };
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(c.name);
    RoutingBoard board("4:0x10196500");
    ASSERT_TRUE(board.opened);
    if (c.mappingFails) board.card.FailRegisterMapping();
    if (c.mappedBytes != 0) board.card.LimitRegisterMapping(c.mappedBytes);
    ClearLUTRegisters(board, 0x1234);
    board.view->SetRegister(68, 0);
    const auto image = TestLUT();
    EXPECT_EQ(board.card.SetLUT(true, image.data()), c.loads);
    if (c.loads) {
      ExpectLUTOnCard(board, image);
      EXPECT_EQ(board.Field(68, 0x60000, 17), 1u);
    } else {
      EXPECT_EQ(board.card.GetLastError(), "Could Not Load LUT");
      for (std::uint32_t i = 0; i < 1536; ++i) ASSERT_EQ(board.Reg(512 + i), 0x1234u);
      EXPECT_EQ(board.Reg(68), 0u);
      EXPECT_EQ(Copy(board.Settings()->lutEnabled), 0u);
    }
  }
}

// ---- keyer ----

constexpr std::uint32_t kKeyOnField = 0x3000000;

// Register 11 gets the level scaled so that 50 gives 32767 and 100 gives 65534. Values above 100
// give 65534 and negative values give 0.
TEST(SetKeyer, MixLevelIsTruncatedFromSinglePrecision) {
  struct Case {
    float level;
    std::uint32_t expected;
  };
  for (const Case& c : {Case{50.0f, 32767}, Case{100.0f, 65534}, Case{0.0f, 0}, Case{250.0f, 65534},
                        Case{-3.0f, 0}}) {
    SCOPED_TRACE(c.level);
    RoutingBoard board("4:0x10196500");
    ASSERT_TRUE(board.opened);
    board.Change([&](BoardSettings& s) { s.keyLevel = c.level; });
    ASSERT_TRUE(board.card.SetKeyer(true, nullptr, 0, 0, 2, 0));
    EXPECT_EQ(board.Reg(11), c.expected);
  }
}

// The known pairs (2,1) and (3,0) land in bits 20–21 and 22–23 of register 9. The unknown pair
// (7,9) leaves the preset 3 and 3 in place. The key-on field becomes 1 and the low six bits
// survive.
TEST(SetKeyer, WritesKeyModeAndSourceOnlyForChoicesItKnows) {
  struct Case {
    std::uint32_t mode, source, expectedMode, expectedSource;
  };
  for (const Case& c : {Case{2, 1, 2, 1}, Case{3, 0, 3, 0}, Case{7, 9, 3, 3}}) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << c.source);
    RoutingBoard board("4:0x10196500");
    ASSERT_TRUE(board.opened);
    board.view->SetRegister(9, 0x00F0003F);  // mode 3, source 3, other fields set
    board.Change([&](BoardSettings& s) {
      s.keyModeIndex = c.mode;
      s.keySourceIndex = c.source;
    });
    ASSERT_TRUE(board.card.SetKeyer(true, nullptr, 0, 0, 2, 0));
    EXPECT_EQ(board.Field(9, 0x300000, 20), c.expectedMode);
    EXPECT_EQ(board.Field(9, 0xC00000, 22), c.expectedSource);
    EXPECT_EQ(board.Field(9, kKeyOnField, 24), 1u);
    EXPECT_EQ(board.Field(9, 0x3F, 0), 0x3Fu);
    EXPECT_EQ(Copy(board.Settings()->keyerEnabled), 1u);
  }
}

// The 64 x 16 word key image is transferred to offset 0 of frame memory, and register 7 drops to
// 0. The format and flags land in register 5, and bits 12 and 7 are cleared there. The settings
// keep the buffer's address as an integer, plus the size, format and flags.
TEST(SetKeyer, LoadsTheKeyImageIntoChannel2Frame0) {
  RoutingBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  constexpr std::uint32_t kWidth = 64, kHeight = 16;
  std::vector<std::uint32_t> keyImage(kWidth * kHeight);
  for (std::size_t i = 0; i < keyImage.size(); ++i)
    keyImage[i] = 0xA0000000u + static_cast<std::uint32_t>(i);
  // Register 7 is preset to 3 so that its reset to 0 is visible.
  board.view->SetRegister(7, 3);
  board.view->SetRegister(5, 0x1080);  // bit 12 and bit 7 set

  ASSERT_TRUE(board.card.SetKeyer(true, keyImage.data(), kWidth, kHeight, 3, 1));
  const auto memory = board.view->FrameMemory();
  EXPECT_TRUE(std::equal(reinterpret_cast<const std::byte*>(keyImage.data()),
                         reinterpret_cast<const std::byte*>(keyImage.data() + keyImage.size()),
                         memory.begin()));
  EXPECT_EQ(board.Reg(7), 0u);               // channel 2 shows frame 0
  EXPECT_EQ(board.Field(5, 0x1E, 1), 3u);    // the key image's format
  EXPECT_EQ(board.Field(5, 0x400, 10), 1u);  // its flags
  EXPECT_EQ(board.Field(5, 0x1000, 12), 0u);
  EXPECT_EQ(board.Field(5, 0x80, 7), 0u);  // channel 2 carries the key
  auto settings = board.Settings();
  EXPECT_EQ(Copy(settings->keyImageAddress), reinterpret_cast<std::uintptr_t>(keyImage.data()));
  EXPECT_EQ(Copy(settings->keyImageWidth), kWidth);
  EXPECT_EQ(Copy(settings->keyImageHeight), kHeight);
  EXPECT_EQ(Copy(settings->keyImageFormat), 3u);
  EXPECT_EQ(Copy(settings->keyImageFlags), 1u);
}

// The stored value 0x10, handed back as a pointer, must not be read. No transfer happens and
// register 7 stays 3. Channel 2 is set up as with no key image. The stored address and width
// become 0, while the keyer is still switched on.
TEST(SetKeyer, AStoredKeyImageAddressIsNeverReadThrough) {
  RoutingBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  // A damaged or foreign record: an address no buffer of this process lives at.
  constexpr std::uint64_t kForeignAddress = 0x10;
  board.Change([](BoardSettings& s) {
    s.keyImageAddress = kForeignAddress;
    s.keyImageWidth = 64;
    s.keyImageHeight = 16;
  });
  board.view->SetRegister(7, 3);
  auto memory = board.view->MutableFrameMemory();
  std::fill_n(memory.begin(), 4096, std::byte{0x5C});

  // Handed back as the apply path would: the stored address as a pointer.
  const auto* stored =
      reinterpret_cast<const std::uint32_t*>(static_cast<std::uintptr_t>(kForeignAddress));
  ASSERT_TRUE(board.card.SetKeyer(true, stored, 64, 16, 2, 0));
  EXPECT_EQ(board.view->FrameMemory()[0], std::byte{0x5C});  // no transfer
  EXPECT_EQ(board.Reg(7), 3u);
  EXPECT_EQ(board.Field(5, 0x80, 7), 1u);  // treated as no key image
  auto settings = board.Settings();
  EXPECT_EQ(Copy(settings->keyImageAddress), 0u);
  EXPECT_EQ(Copy(settings->keyImageWidth), 0u);
  EXPECT_EQ(Copy(settings->keyerEnabled), 1u);

  // Switching off with it stores no address either.
  board.Change([](BoardSettings& s) { s.keyImageAddress = kForeignAddress; });
  // Switching off with that pointer clears the stored address as well.
  ASSERT_TRUE(board.card.SetKeyer(false, stored, 64, 16, 2, 0));
  EXPECT_EQ(Copy(board.Settings()->keyImageAddress), 0u);
}

// With format 0 on channel 1 and the keyer on, output 1 of register 138 routes to 18. Switching
// the keyer off sets bit 7 of register 5 and routes it to 8.
TEST(SetKeyer, OffOnAMixerBoardGivesChannel2ItsPictureBack) {
  RoutingBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  board.UsePlainOutputs();
  ASSERT_TRUE(board.card.SetFrameBufferFormat(1, 0, true));
  ASSERT_TRUE(board.card.SetKeyer(true, nullptr, 0, 0, 2, 0));
  EXPECT_EQ(board.Route(138, 1), 18u);  // the mixer feeds the first output
  board.view->SetRegister(5, 0);
  ASSERT_TRUE(board.card.SetKeyer(false, nullptr, 0, 0, 2, 0));
  EXPECT_EQ(board.Field(5, 0x80, 7), 1u);
  EXPECT_EQ(board.Route(138, 1), 8u);
  EXPECT_EQ(Copy(board.Settings()->keyerEnabled), 0u);
}

// Without mixer registers, switching off rewrites only the low half of registers 9 and 10.
// Register 11 is written whole, as 0x10000.
TEST(SetKeyer, OffWithoutMixerRegistersResetsTheMixer) {
  RoutingBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  board.card.SetHasMixerRegisters(false);
  board.view->SetRegister(9, 0xABCD0000);
  board.view->SetRegister(10, 0x12340000 | 0xFFFF);
  ASSERT_TRUE(board.card.SetKeyer(false, nullptr, 0, 0, 2, 0));
  EXPECT_EQ(board.Reg(10), 0x12341010u);  // selections 0, 1, 0, 1; the upper half kept
  // The upper half 0xABCD survives and the low half becomes 0x0005.
  EXPECT_EQ(board.Reg(9), 0xABCD0005u);
  EXPECT_EQ(board.Reg(11), 0x10000u);
}

// Format 19 keeps bit 7 of register 5 clear both when the keyer goes on and when it goes off.
TEST(SetKeyer, TheTwoKFormatsKeepChannel2Off) {
  RoutingBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  board.Change([](BoardSettings& s) { s.videoFormat.formatCode = 19; });
  board.view->SetRegister(5, 0);
  ASSERT_TRUE(board.card.SetKeyer(true, nullptr, 0, 0, 2, 0));
  EXPECT_EQ(board.Field(5, 0x80, 7), 0u);
  ASSERT_TRUE(board.card.SetKeyer(false, nullptr, 0, 0, 2, 0));
  EXPECT_EQ(board.Field(5, 0x80, 7), 0u);
}

// The keyer refusal reuses the LUT's error text. Register 11 and keyerEnabled stay untouched.
TEST(SetKeyer, BoardWithoutKeyerRefuses) {
  RoutingBoard board("4:0x10280300");
  ASSERT_TRUE(board.opened);
  board.view->SetRegister(11, 0x99);
  for (const bool enable : {true, false}) {
    SCOPED_TRACE(enable);
    EXPECT_FALSE(board.card.SetKeyer(enable, nullptr, 0, 0, 2, 0));
    EXPECT_EQ(board.card.GetLastError(), "Could Not Turn Off CC Mode");
  }
  EXPECT_EQ(board.Reg(11), 0x99u);
  EXPECT_EQ(Copy(board.Settings()->keyerEnabled), 0u);
}

// ---- key option ----

TEST(SetKeyOption, BoardWithoutKeyerChangesNothing) {
  // On a board without a keyer, SetKeyOption returns true and changes neither register 10 nor any
  // byte of the settings.
  RoutingBoard board("4:0x10280300");
  ASSERT_TRUE(board.opened);
  board.view->SetRegister(10, 0x4444);
  const auto before = board.Settings();
  EXPECT_TRUE(board.card.SetKeyOption(true));
  EXPECT_EQ(board.Reg(10), 0x4444u);
  const auto after = board.Settings();
  EXPECT_EQ(std::memcmp(before.get(), after.get(), sizeof(BoardSettings)), 0);
}

// With the keyer on and no mixer registers, the option writes 0x1112 (true) or 0x5121 (false) into
// the low half of register 10. The low half of register 9 becomes 0x0201 either way, and both
// upper halves are kept.
TEST(SetKeyOption, WithoutMixerRegistersSetsTheSelections) {
  struct Case {
    bool option;
    std::uint32_t register10;
  };
  for (const Case& c : {Case{true, 0x1112}, Case{false, 0x5121}}) {
    SCOPED_TRACE(c.option);
    RoutingBoard board("4:0x10196500");
    ASSERT_TRUE(board.opened);
    board.card.SetHasMixerRegisters(false);
    board.Change([](BoardSettings& s) { s.keyerEnabled = 1; });
    board.view->SetRegister(9, 0xFFFF0000);
    board.view->SetRegister(10, 0xFFFF0000);
    ASSERT_TRUE(board.card.SetKeyOption(c.option));
    EXPECT_EQ(board.Reg(10), 0xFFFF0000u | c.register10);
    EXPECT_EQ(board.Reg(9), 0xFFFF0201u);
    EXPECT_EQ(Copy(board.Settings()->keyOption), c.option ? 1u : 0u);
  }
}

// With the keyer off, the option is only stored; register 10 keeps 0x7777.
TEST(SetKeyOption, KeyerOffOnlyStoresTheOption) {
  RoutingBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  board.card.SetHasMixerRegisters(false);
  board.view->SetRegister(10, 0x7777);
  ASSERT_TRUE(board.card.SetKeyOption(true));
  EXPECT_EQ(board.Reg(10), 0x7777u);
  EXPECT_EQ(Copy(board.Settings()->keyOption), 1u);
}

// With mixer registers, the key moves from output 2 of register 139 to output 0. Register 139 is
// zeroed in between, so the route has to be rewritten.
TEST(SetKeyOption, WithMixerRegistersTheRoutingPutsTheKeyInFront) {
  RoutingBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  board.UsePlainOutputs();
  ASSERT_TRUE(board.card.SetFrameBufferFormat(1, 0, true));
  ASSERT_TRUE(board.card.SetKeyer(true, nullptr, 0, 0, 2, 0));
  EXPECT_EQ(board.Route(139, 2), 8u);
  board.view->SetRegister(139, 0);
  ASSERT_TRUE(board.card.SetKeyOption(true));
  EXPECT_EQ(board.Route(139, 0), 8u);
  EXPECT_EQ(board.Route(139, 2), 0u);
}

// On a card that was never opened, all three calls fail and report "Board Not Opened".
TEST(LUTAndKeyer, ClosedBoardFails) {
  orvik::sim::ScopedTestRig rig("4:0x10196500");
  CVexoCard2 card;
  EXPECT_FALSE(card.SetLUT(true, nullptr));
  EXPECT_FALSE(card.SetKeyer(true, nullptr, 0, 0, 2, 0));
  EXPECT_FALSE(card.SetKeyOption(true));
  EXPECT_EQ(card.GetLastError(), "Board Not Opened");
}

}  // namespace
