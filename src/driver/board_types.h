// Board types: bit values naming a driver family. A board is named by (board type, board number),
// and a local type's device-interface class doubles as the property set of every driver request.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "win/win_types.h"

inline constexpr std::int32_t BOARDTYPE_UNKNOWN = 0;
inline constexpr std::int32_t BOARDTYPE_RAFEL = 1;
inline constexpr std::int32_t BOARDTYPE_DRIVER_A = 2;
inline constexpr std::int32_t BOARDTYPE_DRIVER_B = 4;
inline constexpr std::int32_t BOARDTYPE_DRIVER_C = 8;
inline constexpr std::int32_t BOARDTYPE_SELKA2 = 16;
inline constexpr std::int32_t BOARDTYPE_SELKAX = 32;
inline constexpr std::int32_t BOARDTYPE_REMOTE_A = 64;
inline constexpr std::int32_t BOARDTYPE_REMOTE_B = 128;

enum class LocalOpen { Refused, Supported, RemoteOnly };

struct BoardTypeInfo {
  std::int32_t value;
  std::string_view name;
  LocalOpen localOpen;
  // Shown through DisplayError when Open is asked for a refused type.
  std::string_view refusalText;
  // The device-interface class the driver registers boards of this type under.
  orvik::win::Guid interfaceClass;
};

inline constexpr BoardTypeInfo kBoardTypes[] = {
    {BOARDTYPE_UNKNOWN,
     "BOARDTYPE_UNKNOWN",
     LocalOpen::Refused,
     "Tried to call open with BOARDTYPE_UNKNOWN",
     {}},
    {BOARDTYPE_RAFEL,
     "BOARDTYPE_RAFEL",
     LocalOpen::Refused,
     "Tried to call open with BOARDTYPE_RAFEL",
     {}},
    {BOARDTYPE_DRIVER_A,
     "BOARDTYPE_DRIVER_A",
     LocalOpen::Supported,
     {},
     {0x3280A641, 0x5159, 0x4F43, {0xB5, 0x5D, 0xE0, 0x5A, 0xBB, 0x47, 0xC3, 0x50}}},
    {BOARDTYPE_DRIVER_B,
     "BOARDTYPE_DRIVER_B",
     LocalOpen::Supported,
     {},
     {0x84963F56, 0x67FC, 0x461C, {0x80, 0x40, 0xCC, 0x89, 0x1B, 0x87, 0x19, 0x5B}}},
    {BOARDTYPE_DRIVER_C,
     "BOARDTYPE_DRIVER_C",
     LocalOpen::Supported,
     {},
     {0x2BFA1669, 0x17F7, 0x4CF9, {0x8E, 0x05, 0x50, 0x0B, 0x8C, 0xB8, 0x14, 0x97}}},
    {BOARDTYPE_SELKA2,
     "BOARDTYPE_SELKA2",
     LocalOpen::Refused,
     "Tried to call open with BOARDTYPE_SELKA2",
     {}},
    {BOARDTYPE_SELKAX,
     "BOARDTYPE_SELKAX",
     LocalOpen::Refused,
     "Tried to call open with BOARDTYPE_SELKAX",
     {}},
    {BOARDTYPE_REMOTE_A, "BOARDTYPE_REMOTE_A", LocalOpen::RemoteOnly, {}, {}},
    {BOARDTYPE_REMOTE_B, "BOARDTYPE_REMOTE_B", LocalOpen::RemoteOnly, {}, {}},
};

// Empty for a value that names no board type.
constexpr std::optional<BoardTypeInfo> FindBoardType(std::int32_t value) {
  for (const BoardTypeInfo& info : kBoardTypes) {
    if (info.value == value) return info;
  }
  return std::nullopt;
}
