// The board facts of the substitute driver, kept as tables keyed by board ID.
#include "board_catalogue.h"

#include <algorithm>
#include <array>
#include <span>

namespace orvik::sim {

namespace {

// Pairs a board type with its interface class; the two public lookups search this table in
// opposite directions.
struct InterfaceClass {
  int boardType;
  win::Guid guid;
};

// Each type and each GUID appears once, so both lookups are one-to-one.
constexpr InterfaceClass kInterfaceClasses[] = {
    {2, {0x3280A641, 0x5159, 0x4F43, {0xB5, 0x5D, 0xE0, 0x5A, 0xBB, 0x47, 0xC3, 0x50}}},
    {4, {0x84963F56, 0x67FC, 0x461C, {0x80, 0x40, 0xCC, 0x89, 0x1B, 0x87, 0x19, 0x5B}}},
    {8, {0x2BFA1669, 0x17F7, 0x4CF9, {0x8E, 0x05, 0x50, 0x0B, 0x8C, 0xB8, 0x14, 0x97}}},
};

// A value shared by a group of board IDs, as the memory tables list them.
struct BoardGroup {
  std::uint32_t value;
  std::span<const std::uint32_t> boardIds;
};

constexpr std::uint32_t kFrameBytes0x120000[] = {0x10244100, 0x10327200};
constexpr std::uint32_t kFrameBytes0x200000[] = {0x10111900, 0x10114400, 0x10128600, 0x10133700,
                                                 0x10152100, 0x10183400, 0x10224000};
constexpr std::uint32_t kFrameBytes0x800000[] = {
    0x00000000, 0x10113800, 0x10113801, 0x10120900, 0x10120901, 0x10133900, 0x10133901,
    0x10148300, 0x10156100, 0x10160100, 0x10160200, 0x10174700, 0x10182800, 0x10182801,
    0x10184500, 0x10196500, 0x10203000, 0x10212300, 0x10212304, 0x10244800, 0x10266400,
    0x10280300, 0x10293000, 0x10294700, 0x10294900, 0x10322950, 0x10352300, 0x10378800};
// Frame bytes per group of board IDs; the first group listing a board gives its value.
constexpr BoardGroup kFrameBytesTable[] = {
    {0x120000, kFrameBytes0x120000},
    {0x200000, kFrameBytes0x200000},
    {0x800000, kFrameBytes0x800000},
};

constexpr std::uint32_t kFrameCount8[] = {0x00000000};
constexpr std::uint32_t kFrameCount16[] = {0x10174700, 0x10184500, 0x10212300,
                                           0x10224000, 0x10280300, 0x10352300};
constexpr std::uint32_t kFrameCount24[] = {0x10378800};
constexpr std::uint32_t kFrameCount32[] = {
    0x10113800, 0x10113801, 0x10120900, 0x10120901, 0x10133900, 0x10133901, 0x10148300,
    0x10156100, 0x10160100, 0x10160200, 0x10182800, 0x10182801, 0x10183400, 0x10196500,
    0x10203000, 0x10212304, 0x10244100, 0x10244800, 0x10266400, 0x10294900};
constexpr std::uint32_t kFrameCount56[] = {0x10294700};
constexpr std::uint32_t kFrameCount64[] = {0x10111900, 0x10114400, 0x10128600, 0x10133700,
                                           0x10152100, 0x10293000, 0x10322950};
constexpr std::uint32_t kFrameCount99[] = {0x10327200};
// Frame counts per group; KnownBoardIds is built from this table alone, so only boards listed here
// are reported as known.
constexpr BoardGroup kFrameCountTable[] = {
    {8, kFrameCount8},   {16, kFrameCount16}, {24, kFrameCount24}, {32, kFrameCount32},
    {56, kFrameCount56}, {64, kFrameCount64}, {99, kFrameCount99},
};

// Used when either table lacks the board: 0x800000 bytes and 8 frames. Board ID 0 is listed with
// these same values.
constexpr FrameMemoryGeometry kUnknownBoardMemory{0x800000, 8};

// Boards whose frames double at geometry 10 only.
constexpr std::uint32_t kDoubleAtGeometry10[] = {0x10182800, 0x10182801, 0x10184500};
// Boards whose frames double at the large geometries 8 and 10-13.
constexpr std::uint32_t kDoubleAtLargeGeometries[] = {
    0x10196500, 0x10212300, 0x10212304, 0x10244800, 0x10266400,
    0x10280300, 0x10293000, 0x10294900, 0x10352300, 0x10378800};
// Boards whose frame size also depends on the frame-buffer format.
constexpr std::uint32_t kFormatDependentFrames[] = {0x10294700, 0x10322950};

constexpr std::uint32_t kConfigurationFlashBoards[] = {0x10244800, 0x10266400, 0x10280300,
                                                       0x10293000, 0x10294700, 0x10294900,
                                                       0x10322950, 0x10352300, 0x10378800};

// Only one board has the extended geometries.
constexpr std::uint32_t kExtendedGeometryBoards[] = {0x10322950};

struct RateCode {
  std::uint32_t code;
  FrameRate rate;
};
// The frame rates behind register 0's rate code, as the video formats use them.
constexpr RateCode kRateCodes[] = {
    {1, {60000, 1000}},  {2, {60000, 1001}},  {3, {30000, 1000}}, {4, {30000, 1001}},
    {5, {25000, 1000}},  {6, {24000, 1000}},  {7, {24000, 1001}}, {8, {50000, 1000}},
    {13, {48000, 1001}}, {14, {48000, 1000}},
};
constexpr FrameRate kUnknownRate{30000, 1001};

bool Contains(std::span<const std::uint32_t> ids, std::uint32_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Answers 0 when no group lists the board, which FrameMemoryOf treats as unknown.
std::uint32_t LookUp(std::span<const BoardGroup> table, std::uint32_t boardId) {
  for (const BoardGroup& group : table) {
    if (Contains(group.boardIds, boardId)) return group.value;
  }
  return 0;
}

bool IsLargeGeometry(std::uint32_t geometry) {
  return geometry == 8 || (geometry >= 10 && geometry <= 13);
}

// Gives the multiple of a board's base frame bytes for geometry g and format f. The three ID lists
// do not overlap, so a board falls under at most one rule. Any other board, or a format-dependent
// board at an unlisted geometry, gets 1.
std::uint32_t FrameMultipleAt(std::uint32_t boardId, std::uint32_t g, std::uint32_t f) {
  if (Contains(kDoubleAtGeometry10, boardId)) return g == 10 ? 2 : 1;
  if (Contains(kDoubleAtLargeGeometries, boardId)) return IsLargeGeometry(g) ? 2 : 1;
  if (Contains(kFormatDependentFrames, boardId)) {
    // At geometry 0, format 21 gives 2 and format 5 gives 1.
    if (g == 0) return (f == 16 || f == 21 || f == 22) ? 2 : 1;
    // For example, board 0x10294700 at geometry 11 with format 22 gets 0x800000 * 4 = 0x2000000
    // bytes.
    if (IsLargeGeometry(g)) return f == 22 ? 4 : 2;
    // Geometries 16 and 17 start at 4 and reach 8 for their listed formats.
    if (g == 16) return (f == 16 || f == 21) ? 8 : 4;
    if (g == 17) {
      constexpr std::uint32_t kEightFoldFormats[] = {2, 3, 4, 6, 7, 15, 16, 21};
      return Contains(kEightFoldFormats, f) ? 8 : 4;
    }
  }
  return 1;
}

}  // namespace

// Answers std::nullopt for any board type other than 2, 4 or 8.
std::optional<win::Guid> InterfaceClassOfType(int boardType) {
  for (const InterfaceClass& entry : kInterfaceClasses) {
    if (entry.boardType == boardType) return entry.guid;
  }
  return std::nullopt;
}

// Answers 0 for an unlisted GUID; 0 is not a listed type.
int BoardTypeOfInterfaceClass(const win::Guid& interfaceClass) {
  for (const InterfaceClass& entry : kInterfaceClasses) {
    if (entry.guid == interfaceClass) return entry.boardType;
  }
  return 0;
}

FrameMemoryGeometry FrameMemoryOf(std::uint32_t boardId) {
  const FrameMemoryGeometry known{LookUp(kFrameBytesTable, boardId),
                                  LookUp(kFrameCountTable, boardId)};
  // Both values must be found, so a board with only one of them gets the whole kUnknownBoardMemory
  // rather than a mix.
  if (known.frameBytes == 0 || known.frameCount == 0) return kUnknownBoardMemory;
  return known;
}

// For example, board 0x10196500 at geometry 8 gives 0x800000 * 2 = 0x1000000, and at geometry 9 it
// stays 0x800000. The largest product, 0x800000 * 8, fits in 32 bits.
std::uint32_t FrameBytesAt(std::uint32_t boardId, std::uint32_t geometry, std::uint32_t format) {
  return FrameMemoryOf(boardId).frameBytes * FrameMultipleAt(boardId, geometry, format);
}

bool HasConfigurationFlash(std::uint32_t boardId) {
  return Contains(kConfigurationFlashBoards, boardId);
}

bool HasExtendedGeometries(std::uint32_t boardId) {
  return Contains(kExtendedGeometryBoards, boardId);
}

// Gathers every frame-count group's IDs, then sorts them and removes duplicates; the result
// includes board ID 0.
std::vector<std::uint32_t> KnownBoardIds() {
  std::vector<std::uint32_t> ids;
  for (const BoardGroup& group : kFrameCountTable) {
    ids.insert(ids.end(), group.boardIds.begin(), group.boardIds.end());
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

// This board is in both frame tables, with 0x800000 bytes and 32 frames.
std::uint32_t DefaultRigBoardId() { return 0x10196500; }

// The newer boards carry a part whose family pads the header; the older ones do not.
bool HasPaddedBitFileHeader(std::uint32_t boardId) { return boardId >= 0x10294700; }

// Searches kRateCodes linearly; unlisted codes such as 0 or 9 to 12 answer kUnknownRate, which is
// 30000/1001.
FrameRate FrameRateOfCode(std::uint32_t rateCode) {
  for (const RateCode& entry : kRateCodes) {
    if (entry.code == rateCode) return entry.rate;
  }
  return kUnknownRate;
}

}  // namespace orvik::sim
