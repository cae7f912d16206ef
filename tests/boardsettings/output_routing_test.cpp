// The crosspoint routing: the list content in order for each branch, the register 125/126 copy of
// the HDMI boards, a routing longer than one list (applied whole, never cut short) and a stored
// key-image address that the routing must not take for a loaded key image.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "routing_test_board.h"

namespace {

// One expected list entry: routing field (register, byte) and source.
struct Route {
  // byte is the byte lane, 0 to 3, of the 32-bit register, taken from the write's shift. source is
  // the value written into that byte.
  std::uint32_t reg, byte, source;
};

// The choices the routing reads.
struct Choices {
  std::uint32_t videoFormat = 1;  // 1920x1080 interlaced
  std::uint32_t sdi1Value = 0;
  std::uint32_t analogKind = 0;  // second value of the analog output record
  // Index of the secondary format and of each output. Which output index carries the secondary
  // picture depends on the board: index 2 on 0x10196500, but index 1 on the HDMI board in the
  // cases below.
  std::uint32_t secondaryIndex = 0;
  std::uint32_t sdi1Index = 0;
  std::uint32_t sdi2Index = 0;
  std::uint32_t analogIndex = 0;
  // Stored into videoInput.value1. With value 2, the keyer stays out of the routing even when it
  // is enabled.
  std::uint32_t videoInput = 0;
  // keyer and keyOption are stored as 1 or 0 in keyerEnabled and keyOption.
  bool keyer = false;
  bool keyOption = false;
};

void Choose(RoutingBoard& board, const Choices& c) {
  // Every field is written on each call, so a default Choices resets all ten fields rather than
  // keeping earlier choices.
  board.Change([&](BoardSettings& s) {
    s.videoFormat.formatCode = c.videoFormat;
    s.sdi1Output.value = c.sdi1Value;
    s.analogOutput.value2 = c.analogKind;
    s.secondaryFormatIndex = c.secondaryIndex;
    s.sdi1OutputIndex = c.sdi1Index;
    s.sdi2OutputIndex = c.sdi2Index;
    s.analogOutputIndex = c.analogIndex;
    s.videoInput.value1 = c.videoInput;
    s.keyerEnabled = c.keyer ? 1 : 0;
    s.keyOption = c.keyOption ? 1 : 0;
  });
}

std::vector<Route> RoutesOf(const RegisterWriteList& list) {
  std::vector<Route> routes;
  // The loop stops at kCapacity even if count claims more, so a bad count cannot read past
  // entries.
  for (std::uint32_t i = 0; i < list.count && i < RegisterWriteList::kCapacity; ++i) {
    const RegisterWrite& w = list.entries[i];
    // For example, shift 16 gives byte 2, and the mask must then be 0xFF0000.
    const std::uint32_t byteIndex = w.shift / 8;
    // Every routing entry is one whole byte of its register.
    EXPECT_EQ(w.shift % 8, 0u);
    EXPECT_EQ(w.mask, 0xFFu << w.shift);
    routes.push_back({w.registerNumber, byteIndex, w.value});
  }
  return routes;
}

// Each route prints as "register.byte<-source ", for example "138.1<-8 ". A mismatch then shows
// both whole lists in order, not just one entry.
std::string Describe(const std::vector<Route>& routes) {
  std::string text;
  for (const Route& r : routes) {
    text += std::to_string(r.reg) + "." + std::to_string(r.byte) + "<-" + std::to_string(r.source) +
            " ";
  }
  return text;
}

// analogOutput goes to SetHasAnalogOutput, and frameBufferFormat and lut go to BuildOutputRouting.
// expected holds the writes in the order they are appended.
struct ListCase {
  const char* name;
  const char* rig;
  bool analogOutput;
  Choices choices;
  std::uint32_t frameBufferFormat;
  bool lut;
  std::vector<Route> expected;
};

const std::vector<ListCase>& ListCases() {
  // The cases are built once and kept as a function-local static for every later call.
  static const std::vector<ListCase> cases = {
      {"10-bit YCbCr, single link, no analog",
       "4:0x10196500",
       false,
       {},
       0,
       false,
       {{138, 1, 8}, {138, 2, 8}, {138, 0, 0}}},
      {"10-bit RGB",
       "4:0x10196500",
       false,
       {},
       4,
       false,
       {{136, 1, 136}, {138, 1, 5}, {138, 2, 5}, {138, 0, 0}}},
      {"10-bit RGB through the LUT",
       "4:0x10196500",
       false,
       {},
       4,
       true,
       {{136, 0, 136}, {136, 1, 132}, {138, 1, 5}, {138, 2, 5}, {138, 0, 0}}},
      {"dual link with analog",
       "4:0x10196500",
       true,
       {.sdi1Value = 2},
       0,
       false,
       {{136, 1, 8}, {137, 3, 133}, {138, 1, 11}, {138, 2, 11}, {138, 0, 8}}},
      {"DVCPro feeds the packed stage before every use",
       "4:0x10196500",
       true,
       {},
       9,
       false,
       {{136, 3, 8}, {138, 1, 7}, {136, 3, 8}, {138, 2, 7}, {136, 3, 8}, {138, 0, 7}}},
      {"2K RGB",
       "4:0x10196500",
       true,
       {.videoFormat = 18},
       2,
       false,
       {{136, 1, 136}, {138, 1, 133}, {140, 2, 143}, {138, 2, 144}}},
      {"2K YCbCr",
       "4:0x10196500",
       true,
       {.videoFormat = 19},
       0,
       false,
       {{138, 1, 8}, {138, 2, 15}}},
      {"QRez routes nothing", "4:0x10196500", true, {}, 10, false, {}},
      {"HDMI board: second output in 141.2",
       "4:0x10266400",
       false,
       {},
       0,
       false,
       {{138, 1, 8}, {141, 2, 8}, {138, 0, 0}}},
      {"secondary format on the first output",
       "4:0x10196500",
       true,
       {.secondaryIndex = 1, .sdi1Index = 2},
       0,
       false,
       {{136, 2, 8}, {138, 1, 6}, {138, 2, 8}, {138, 0, 8}}},
      {"secondary on the first output of the HDMI board from index 1",
       "4:0x10266400",
       true,
       {.secondaryIndex = 1, .sdi1Index = 1},
       0,
       false,
       {{136, 2, 8}, {138, 1, 6}, {141, 2, 8}, {138, 0, 8}}},
      {"index 1 is not the secondary on other boards",
       "4:0x10196500",
       true,
       {.secondaryIndex = 1, .sdi1Index = 1},
       0,
       false,
       {{138, 1, 8}, {138, 2, 8}, {138, 0, 8}}},
      {"secondary format needs a primary that carries one",
       "4:0x10196500",
       true,
       {.videoFormat = 7, .secondaryIndex = 1, .sdi1Index = 2},
       0,
       false,
       {{138, 1, 8}, {138, 2, 8}, {138, 0, 8}}},
      {"video and key: key picture on the second output",
       "4:0x10196500",
       true,
       {.sdi1Value = 3, .secondaryIndex = 1, .sdi1Index = 2},
       2,
       false,
       {{136, 1, 136}, {138, 1, 5}, {138, 2, 14}, {138, 0, 5}}},
      {"analog key output of an RGB store",
       "4:0x10196500",
       true,
       {.analogKind = 3},
       4,
       false,
       {{136, 1, 136}, {138, 1, 5}, {138, 2, 5}, {138, 0, 136}}},
      {"YCbCr through the LUT",
       "4:0x10196500",
       true,
       {},
       0,
       true,
       {{136, 1, 8}, {136, 0, 133}, {140, 2, 132}, {138, 1, 16}, {138, 2, 16}, {138, 0, 16}}},
      {"keyer on, no key image",
       "4:0x10196500",
       true,
       {.keyer = true},
       0,
       false,
       {{138, 1, 8},
        {138, 2, 8},
        {138, 0, 8},
        {140, 2, 143},
        {139, 2, 0},
        {139, 3, 0},
        {139, 1, 0},
        {139, 2, 8},
        {138, 1, 18},
        {138, 2, 18},
        {138, 0, 18}}},
      {"keyer with the key option, RGB store",
       "4:0x10196500",
       false,
       {.keyer = true, .keyOption = true},
       4,
       false,
       {{136, 1, 136},
        {138, 1, 5},
        {138, 2, 5},
        {138, 0, 0},
        {140, 2, 143},
        {139, 2, 0},
        {139, 3, 0},
        {139, 1, 0},
        {139, 0, 5},
        {138, 1, 18},
        {138, 2, 18},
        {138, 0, 18}}},
      {"no keyer with the LUT on",
       "4:0x10196500",
       false,
       {.keyer = true},
       4,
       true,
       {{136, 0, 136}, {136, 1, 132}, {138, 1, 5}, {138, 2, 5}, {138, 0, 0}}},
      {"no keyer with an analog input",
       "4:0x10196500",
       false,
       {.videoInput = 2, .keyer = true},
       0,
       false,
       {{138, 1, 8}, {138, 2, 8}, {138, 0, 0}}},
  };
  return cases;
}

TEST(BuildOutputRouting, AppendsEachBranchInOrder) {
  for (const ListCase& c : ListCases()) {
    SCOPED_TRACE(c.name);
    RoutingBoard board(c.rig);
    ASSERT_TRUE(board.opened);
    // Whether an analog output exists is set before the choices are stored and the list is built.
    board.card.SetHasAnalogOutput(c.analogOutput);
    Choose(board, c.choices);
    RegisterWriteList list{};
    ASSERT_TRUE(board.card.BuildOutputRouting(list, c.frameBufferFormat, c.lut));
    const std::vector<Route> routes = RoutesOf(list);
    // The lists are compared as text, so both the order and any repeated writes must match; the
    // DVCPro case writes 136.3 three times.
    EXPECT_EQ(Describe(routes), Describe(c.expected));
  }
}

TEST(BuildOutputRouting, AppendsBehindWhatTheListHolds) {
  RoutingBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  board.card.SetHasAnalogOutput(false);
  Choose(board, {});
  RegisterWriteList list{};
  // One write for register 9 is placed first. The three writes of the plain YCbCr case follow it,
  // giving a count of 4, and entry 0 is neither moved nor overwritten.
  ASSERT_TRUE(board.card.AddRegisterWrite(list, {9, 0xF, 0}, 3));
  ASSERT_TRUE(board.card.BuildOutputRouting(list, 0, false));
  ASSERT_EQ(list.count, 4u);
  EXPECT_EQ(list.entries[0].registerNumber, 9u);
  EXPECT_EQ(list.entries[1].registerNumber, 138u);
}

TEST(BuildOutputRouting, HDMIBoardsCopyRegister126BitsInto125) {
  struct Case {
    const char* rig;
    bool copies;
  };
  for (const Case& c :
       {Case{"4:0x10266400", true}, Case{"4:0x10280300", true}, Case{"4:0x10196500", false}}) {
    SCOPED_TRACE(c.rig);
    RoutingBoard board(c.rig);
    ASSERT_TRUE(board.opened);
    // Starting from 126 = 0x800 and 125 = 0x100, both HDMI boards end with 125 = 0x4000, with bit
    // 14 set and bit 8 cleared. The other board keeps 0x100.
    board.view->SetRegister(126, 0x800);  // bit 11 set, bit 10 clear
    board.view->SetRegister(125, 0x100);  // bit 14 clear, bit 8 set
    RegisterWriteList list{};
    // Format 10 routes nothing, so the list stays empty. The change to register 125 is made
    // directly on the register, not through the list.
    ASSERT_TRUE(board.card.BuildOutputRouting(list, 10, false));
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(board.Reg(125), c.copies ? 0x4000u : 0x100u);
  }
}

TEST(BuildOutputRouting, ClosedBoardFails) {
  orvik::sim::ScopedTestRig rig("4:0x10196500");
  CVexoCard2 card;
  RegisterWriteList list{};
  EXPECT_FALSE(card.BuildOutputRouting(list, 0, false));
  EXPECT_EQ(card.GetLastError(), "Board Not Opened");
  // ApplyOutputRouting also fails on a closed board.
  EXPECT_FALSE(card.ApplyOutputRouting(0, false));
}

// ---- a routing longer than one list ----

// The keyer with the secondary format on every output: 17 writes for an RGB store.
Choices KeyerOnEverySecondaryOutput() {
  return {.secondaryIndex = 1, .sdi1Index = 2, .sdi2Index = 1, .analogIndex = 3, .keyer = true};
}

void PresetRoutingRegisters(RoutingBoard& board) {
  // Every byte of registers 136 to 141 starts as 0xA5, so a byte that still reads 0xA5 afterwards
  // was never written by the routing.
  for (std::uint32_t reg = 136; reg <= 141; ++reg) board.view->SetRegister(reg, 0xA5A5A5A5);
}

TEST(OutputRoutingOverflow, OneListTakesNothingRatherThanAPart) {
  RoutingBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  Choose(board, KeyerOnEverySecondaryOutput());
  RegisterWriteList list{};
  ASSERT_TRUE(board.card.AddRegisterWrite(list, {9, 0xF, 0}, 3));
  // The routing does not fit behind the one write already held. BuildOutputRouting fails, the
  // count stays 1 and the next entry is still zero, so no part of the routing was appended.
  EXPECT_FALSE(board.card.BuildOutputRouting(list, 2, false));
  EXPECT_EQ(list.count, 1u);
  EXPECT_EQ(list.entries[1].registerNumber, 0u);
}

TEST(OutputRoutingOverflow, IsAppliedWholeInSeveralLists) {
  RoutingBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  Choose(board, KeyerOnEverySecondaryOutput());
  PresetRoutingRegisters(board);
  // ApplyOutputRouting splits the same writes over several lists and succeeds. Each byte below
  // ends as the last write to it left it.
  ASSERT_TRUE(board.card.ApplyOutputRouting(2, false));
  // Bytes 136.0 and 139.0 still read 0xA5, so no write touched them.
  EXPECT_EQ(board.Route(136, 0), 0xA5u);
  EXPECT_EQ(board.Route(136, 1), 136u);
  EXPECT_EQ(board.Route(136, 2), 18u);  // the converter takes the mixer's picture
  EXPECT_EQ(board.Route(138, 0), 6u);
  EXPECT_EQ(board.Route(138, 1), 6u);
  EXPECT_EQ(board.Route(138, 2), 6u);
  EXPECT_EQ(board.Route(139, 0), 0xA5u);
  EXPECT_EQ(board.Route(139, 1), 0u);
  EXPECT_EQ(board.Route(139, 2), 5u);
  EXPECT_EQ(board.Route(139, 3), 0u);
  EXPECT_EQ(board.Route(140, 2), 143u);
}

TEST(OutputRoutingOverflow, TheWritesPastTheFourteenthLand) {
  // DVCPro, the secondary format on both digital outputs, not on the analog one: 16 writes, and
  // the last one moves the analog output from the picture (7) to the mixer (18).
  RoutingBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  Choose(board, {.secondaryIndex = 1, .sdi1Index = 2, .sdi2Index = 1, .keyer = true});
  PresetRoutingRegisters(board);
  RegisterWriteList list{};
  // Even with an empty list, these 16 writes do not fit and the build fails. ApplyOutputRouting
  // applies them all anyway.
  EXPECT_FALSE(board.card.BuildOutputRouting(list, 9, false));
  ASSERT_TRUE(board.card.ApplyOutputRouting(9, false));
  // 138.0 reads 18 (the mixer), which shows that the last write landed.
  EXPECT_EQ(board.Route(138, 0), 18u);
  EXPECT_EQ(board.Route(138, 1), 6u);
  EXPECT_EQ(board.Route(138, 2), 6u);
  EXPECT_EQ(board.Route(136, 2), 18u);
  EXPECT_EQ(board.Route(136, 3), 8u);
}

// ---- the key image the mixer sees ----

TEST(OutputRoutingKeyImage, AStoredAddressIsNoKeyImage) {
  RoutingBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  Choose(board, {.keyer = true});
  // A record from storage: an address from another process, the raster's size.
  board.Change([](BoardSettings& s) {
    s.keyImageAddress = 0x00007F0012345000ull;
    s.keyImageWidth = s.videoFormat.rasterWidth;
    s.keyImageHeight = s.videoFormat.rasterLines;
  });
  PresetRoutingRegisters(board);
  ASSERT_TRUE(board.card.ApplyOutputRouting(0, false));
  // These bytes match the "keyer on, no key image" list: 139.1 and 139.3 get 0, 139.2 ends as 8
  // after being written twice, and 139.0 is untouched.
  EXPECT_EQ(board.Route(139, 0), 0xA5u);
  EXPECT_EQ(board.Route(139, 1), 0u);
  EXPECT_EQ(board.Route(139, 2), 8u);
  EXPECT_EQ(board.Route(139, 3), 0u);
}

TEST(OutputRoutingKeyImage, AKeyImageLoadedHereFeedsTheMixer) {
  RoutingBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  Choose(board, {});
  auto record = board.Settings();
  const std::uint32_t width = record->videoFormat.rasterWidth;
  const std::uint32_t height = record->videoFormat.rasterLines;
  ASSERT_GT(width, 0u);
  // The pixel count is taken in std::size_t: one 32-bit word per pixel, each set to 0x80808080.
  std::vector<std::uint32_t> keyImage(std::size_t{width} * height, 0x80808080u);
  ASSERT_TRUE(board.card.SetKeyer(true, keyImage.data(), width, height, 2, 0));
  PresetRoutingRegisters(board);
  ASSERT_TRUE(board.card.ApplyOutputRouting(0, false));
  // With an image loaded by SetKeyer, bytes 139.0, 139.1 and 139.3 become 16, 17 and 17, instead
  // of the 0xA5, 0 and 0 that a stored address gives.
  EXPECT_EQ(board.Route(139, 0), 16u);
  EXPECT_EQ(board.Route(139, 1), 17u);
  EXPECT_EQ(board.Route(139, 2), 8u);
  EXPECT_EQ(board.Route(139, 3), 17u);

  // The same record read back and stored again keeps its image: this object put it there.
  auto again = board.Settings();
  ASSERT_TRUE(board.card.SetSettings(again.get()));
  PresetRoutingRegisters(board);
  ASSERT_TRUE(board.card.ApplyOutputRouting(0, false));
  EXPECT_EQ(board.Route(139, 0), 16u);
}

}  // namespace
