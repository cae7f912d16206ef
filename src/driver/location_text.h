// Slot numbers of boards in an expansion chassis, read from the location text the system reports.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// A chassis location ("... Magma ... slot 2") names the chassis slot in its last word; chassis
// slots count from 10 so they never collide with the computer's own slot numbers. Empty for a
// location outside a chassis.
std::optional<std::uint32_t> ChassisSlotNumber(std::string_view locationText);

// The number at the start of text with automatic base (0x… hexadecimal, 0… octal, else decimal),
// stopping at the first character that is not a digit of that base; 0 when there is none.
std::uint32_t ParseNumberAutoBase(std::string_view text);
