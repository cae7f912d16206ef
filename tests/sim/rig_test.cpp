// The rig description and the device enumeration built from it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/devices.h"
#include "sim/rig.h"
#include "sim/sim_control.h"
#include "sim_test_support.h"

namespace orvik::test {
namespace {

// Whitespace-only text gives the same default as empty text.
TEST(RigParsing, EmptyTextIsTheDefaultRigOfOneType4Board) {
  for (const char* text : {"", "  "}) {
    const auto rig = sim::ParseRig(text);
    ASSERT_TRUE(rig.has_value()) << text;
    ASSERT_EQ(rig->size(), 1u);
    EXPECT_EQ((*rig)[0].type, 4);
    EXPECT_EQ((*rig)[0].number, 0u);
    EXPECT_EQ((*rig)[0].boardId, 0x10196500u);
    EXPECT_FALSE((*rig)[0].location.has_value());
  }
}

// Entries are type:ID with an optional :location. IDs may be hex or decimal, and a trailing colon
// gives an empty location, which is kept apart from having none.
TEST(RigParsing, NumbersBoardsWithinTheirTypeAndKeepsLocations) {
  const auto rig =
      sim::ParseRig("4:0x10196500,2:0x10183400:Magma chassis slot 2,4:270000384,8:0x10322950:");
  ASSERT_TRUE(rig.has_value());
  ASSERT_EQ(rig->size(), 4u);
  const struct {
    int type;
    std::uint32_t number;
    std::uint32_t id;
    const char* location;  // nullptr: none given
  } expected[] = {
      {4, 0, 0x10196500, nullptr},
      {2, 0, 0x10183400, "Magma chassis slot 2"},
      {4, 1, 270000384, nullptr},
      {8, 0, 0x10322950, ""},
  };
  for (std::size_t i = 0; i < rig->size(); ++i) {
    const sim::RigBoard& board = (*rig)[i];
    EXPECT_EQ(board.type, expected[i].type) << i;
    EXPECT_EQ(board.number, expected[i].number) << i;
    EXPECT_EQ(board.boardId, expected[i].id) << i;
    // position counts across the whole rig, while number counts only within the board's type.
    EXPECT_EQ(board.position, i);
    EXPECT_EQ(board.location.has_value(), expected[i].location != nullptr) << i;
    if (expected[i].location) {
      EXPECT_EQ(*board.location, expected[i].location);
    }
  }
}

TEST(RigParsing, RefusesMalformedEntries) {
  // These cover an unknown type, a missing or empty ID, bad hex, an empty first or last entry, a
  // type that is not a number and an ID wider than 32 bits.
  for (const char* text : {"3:0x10196500", "4", "4:", "4:0xZZ", "4:0x10196500,", "x:1",
                           "4:0x1FFFFFFFF", ",4:0x10196500"}) {
    std::string error;
    EXPECT_FALSE(sim::ParseRig(text, &error).has_value()) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

// Each refusal names the entry and what is wrong with it.
TEST(RigParsing, RefusalSaysWhatIsWrong) {
  struct Case {
    const char* text;
    const char* said;
  };
  // Entries are counted from 1, and an empty entry is reported by its number alone.
  const Case cases[] = {
      {"4:zzz", "entry 1 \"4:zzz\": board ID \"zzz\" is not a 32-bit number"},
      {"9:1", "entry 1 \"9:1\": board type \"9\" is not 2, 4 or 8"},
      {",", "entry 1 is empty"},
      {"4:0x10196500,,4:1", "entry 2 is empty"},
      {"4:0x10196500,8", "entry 2 \"8\" has no board ID"},
      {"2:0x1FFFFFFFF", "board ID \"0x1FFFFFFFF\" is not a 32-bit number"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(sim::ParseRig(c.text, &error).has_value()) << c.text;
    EXPECT_NE(error.find(c.said), std::string::npos) << c.text << ": " << error;
  }
}

// Joins count copies of the same entry with commas and no trailing comma, e.g. RigOf(4, 2) is
// "4:0x10196500,4:0x10196500"; a count of 0 gives "".
std::string RigOf(int type, std::uint32_t count) {
  std::string text;
  for (std::uint32_t i = 0; i < count; ++i) {
    text += (text.empty() ? "" : ",") + std::to_string(type) + ":0x10196500";
  }
  return text;
}

// The limit applies to each type: two types filled to the limit are accepted together.
TEST(RigParsing, HoldsAtMostTheBoardsAScanListsOfEachType) {
  const auto full = sim::ParseRig(RigOf(4, sim::kMostRigBoardsPerType) + "," +
                                  RigOf(8, sim::kMostRigBoardsPerType));
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->size(), 2 * sim::kMostRigBoardsPerType);
  for (const int type : {2, 4, 8}) {
    std::string error;
    EXPECT_FALSE(sim::ParseRig(RigOf(type, sim::kMostRigBoardsPerType + 1), &error).has_value());
    // The expected message spells out 16, so this check holds only while kMostRigBoardsPerType is
    // 16.
    EXPECT_NE(error.find("more than 16 boards of type " + std::to_string(type)), std::string::npos)
        << error;
  }
  // Ten thousand boards are refused at once rather than scanned.
  std::string error;
  EXPECT_FALSE(sim::ParseRig(RigOf(4, 10000), &error).has_value());
  EXPECT_FALSE(error.empty());
}

TEST(RigParsing, CurrentProblemNamesTheVariable) {
  {
    // The inner block ends this rig before the valid one below is made.
    sim::ScopedTestRig rig("9:1");
    const auto problem = sim::CurrentRigProblem();
    ASSERT_TRUE(problem.has_value());
    EXPECT_NE(problem->find("ORVIK_SIM_RIG \"9:1\" is malformed: "), std::string::npos) << *problem;
    // The device layer reports the same problem text as the rig.
    EXPECT_EQ(win::DeviceSetupProblem(), problem);
  }
  sim::ScopedTestRig rig("4:0x10196500");
  EXPECT_FALSE(sim::CurrentRigProblem().has_value());
  EXPECT_FALSE(win::DeviceSetupProblem().has_value());
}

TEST(RigParsing, MalformedEnvironmentGivesAnEmptyRigAndOneMessage) {
  // Type 5 is invalid, so the whole rig is refused even though its first entry is valid.
  sim::ScopedTestRig rig("4:0x10196500,5:0x1");
  testing::internal::CaptureStderr();
  EXPECT_TRUE(sim::CurrentRig().empty());
  EXPECT_TRUE(sim::CurrentRig().empty());
  const std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_NE(messages.find("ORVIK_SIM_RIG"), std::string::npos);
  // find equal to rfind means the name occurs exactly once, so the second CurrentRig call printed
  // nothing more.
  EXPECT_EQ(messages.find("ORVIK_SIM_RIG"), messages.rfind("ORVIK_SIM_RIG")) << messages;
  EXPECT_FALSE(win::DeviceInfoSet::PresentInterfaces(InterfaceClassOf(4)).HasInterface(0));
}

std::string LocationOf(win::DeviceInstance device) {
  std::uint32_t required = 0;
  // Uses the two-call pattern: the size query with no buffer must fail with
  // kErrorInsufficientBuffer. The bracketed strings mark each other outcome and cannot be mistaken
  // for a real location.
  if (win::GetLocationInformation(device, {}, required)) return "<answered without a buffer>";
  if (win::GetLastError() != win::kErrorInsufficientBuffer) return "<none>";
  std::vector<char> text(required);
  if (!win::GetLocationInformation(device, text, required)) return "<failed>";
  return text.data();
}

std::string DeviceIdOf(win::DeviceInstance device) {
  std::uint32_t length = 0;
  if (!win::GetDeviceIdSize(device, length)) return {};
  // The reported size leaves out the terminator, hence the extra byte.
  std::vector<char> text(length + 1);
  if (!win::GetDeviceId(device, text)) return {};
  return text.data();
}

struct EnumeratedBoard {
  std::string path;
  win::DeviceInstance device = 0;
};

std::vector<EnumeratedBoard> Enumerate(int boardType) {
  const auto set = win::DeviceInfoSet::PresentInterfaces(InterfaceClassOf(boardType));
  EXPECT_TRUE(set.Valid());
  std::vector<EnumeratedBoard> boards;
  // Indexes run until HasInterface is false, which must leave kErrorNoMoreItems. Each path is
  // fetched twice, first to learn the size, and that size includes the terminator.
  for (std::uint32_t index = 0; set.HasInterface(index); ++index) {
    std::uint32_t required = 0;
    win::DeviceInstance device = 0;
    EXPECT_FALSE(set.GetInterfaceDetail(index, {}, required, device));
    EXPECT_EQ(win::GetLastError(), win::kErrorInsufficientBuffer);
    std::vector<char> path(required);
    EXPECT_TRUE(set.GetInterfaceDetail(index, path, required, device));
    EXPECT_EQ(std::string(path.data()).size() + 1, required);
    boards.push_back({path.data(), device});
  }
  EXPECT_EQ(win::GetLastError(), win::kErrorNoMoreItems);
  return boards;
}

TEST(DeviceEnumeration, ListsEachTypeInRigOrderWithItsProperties) {
  sim::ScopedTestRig rig(
      "4:0x10196500,2:0x10183400,4:0x10184500:Magma chassis slot 2,8:0x10322950");
  const auto type4 = Enumerate(4);
  ASSERT_EQ(type4.size(), 2u);
  EXPECT_NE(type4[0].path, type4[1].path);
  const auto type2 = Enumerate(2);
  ASSERT_EQ(type2.size(), 1u);
  ASSERT_EQ(Enumerate(8).size(), 1u);

  // Board numbers follow the rig order within the type, whatever comes in between.
  EXPECT_EQ(sim::BoardView::Attach(4, 1)->BoardID(), 0x10184500u);
  // Opening board 4/1 raises the open count on that board only.
  const auto opened = win::DeviceHandle::Open(type4[1].path, true);
  ASSERT_TRUE(opened.Valid());
  EXPECT_EQ(sim::BoardView::Attach(4, 1)->OpenHandleCount(), 1u);
  EXPECT_EQ(sim::BoardView::Attach(4, 0)->OpenHandleCount(), 0u);

  std::uint32_t ui = 0;
  ASSERT_TRUE(win::GetUINumber(type4[1].device, ui));
  EXPECT_EQ(ui, 3u);  // third entry of the rig
  ASSERT_TRUE(win::GetUINumber(type2[0].device, ui));
  // UI numbers are 1-based positions in the whole rig: the type-2 board is its second entry.
  EXPECT_EQ(ui, 2u);

  // A type-4 board's LOCATION is its parent's location; its own is a plain PCI location.
  win::DeviceInstance parent = 0;
  ASSERT_TRUE(win::GetParentDevice(type4[1].device, parent));
  EXPECT_EQ(LocationOf(parent), "Magma chassis slot 2");
  EXPECT_EQ(LocationOf(type4[1].device).find("Magma"), std::string::npos);
  EXPECT_NE(DeviceIdOf(parent), DeviceIdOf(type4[1].device));

  // The parent can be opened again by its device ID.
  const auto parentSet = win::DeviceInfoSet::ForDeviceId(DeviceIdOf(parent));
  ASSERT_TRUE(parentSet.Valid());
  win::DeviceInstance reopened = 0;
  ASSERT_TRUE(parentSet.GetOpenedDevice(reopened));
  EXPECT_EQ(reopened, parent);
  // An unknown device ID gives an invalid set.
  EXPECT_FALSE(win::DeviceInfoSet::ForDeviceId("ORVIKSIM\\NOTHING\\0").Valid());
}

TEST(DeviceEnumeration, LocationOfTypes2And8IsTheDevicesOwn) {
  sim::ScopedTestRig rig("2:0x10183400:Magma chassis slot 0x0A,8:0x10322950:Magma chassis slot 2");
  for (const int type : {2, 8}) {
    const auto boards = Enumerate(type);
    ASSERT_EQ(boards.size(), 1u);
    // rfind with position 0 tests for the prefix only.
    EXPECT_EQ(LocationOf(boards[0].device).rfind("Magma chassis slot ", 0), 0u) << type;
    win::DeviceInstance parent = 0;
    ASSERT_TRUE(win::GetParentDevice(boards[0].device, parent));
    // For these types the parent has no location carrying the given text.
    EXPECT_EQ(LocationOf(parent).find("Magma"), std::string::npos);
  }
}

TEST(DeviceEnumeration, EmptyLocationMeansNoLocationProperty) {
  // A trailing colon gives an empty location, which shows up as no location property at all.
  sim::ScopedTestRig rig("8:0x10322950:,4:0x10196500:");
  const auto type8 = Enumerate(8);
  ASSERT_EQ(type8.size(), 1u);
  std::uint32_t required = 0;
  char text[64];
  EXPECT_FALSE(win::GetLocationInformation(type8[0].device, text, required));
  EXPECT_EQ(win::GetLastError(), win::kErrorNotSupported);
  const auto type4 = Enumerate(4);
  win::DeviceInstance parent = 0;
  ASSERT_TRUE(win::GetParentDevice(type4[0].device, parent));
  // For type 4 it is the parent that lacks the property.
  EXPECT_FALSE(win::GetLocationInformation(parent, text, required));
  EXPECT_EQ(win::GetLastError(), win::kErrorNotSupported);
}

TEST(DeviceEnumeration, UnknownInterfaceClassAndInvalidSetsListNothing) {
  sim::ScopedTestRig rig;
  // An unknown interface class still gives a valid set, just an empty one.
  const auto set = win::DeviceInfoSet::PresentInterfaces(win::Guid{1, 2, 3, {}});
  EXPECT_TRUE(set.Valid());
  EXPECT_FALSE(set.HasInterface(0));
  EXPECT_EQ(win::GetLastError(), win::kErrorNoMoreItems);

  win::DeviceInfoSet released = win::DeviceInfoSet::PresentInterfaces(InterfaceClassOf(4));
  EXPECT_TRUE(released.HasInterface(0));
  released.Release();
  EXPECT_FALSE(released.Valid());
  EXPECT_FALSE(released.HasInterface(0));
  // A released set lists nothing and reports kErrorInvalidHandle.
  EXPECT_EQ(win::GetLastError(), win::kErrorInvalidHandle);
  std::uint32_t ui = 0;
  // An instance value the enumeration never handed out gets no UI number.
  EXPECT_FALSE(win::GetUINumber(0xFFFFFF, ui));
}

}  // namespace
}  // namespace orvik::test
