// One board found by the board scan: how to open it again and what it can do.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

struct BoardInfo {
  std::uint32_t boardType = 0;
  std::uint32_t boardID = 0;
  std::uint32_t boardNumber = 0;
  std::uint32_t slotNumber = 0;
  // Model name, " - ", board number; always NUL-terminated, cut short when it does not fit.
  std::array<char, 20> description{};
  std::uint16_t hasAnalogOutput = 0;
  std::uint16_t hasConverter2 = 0;
  std::uint16_t hasConverter1 = 0;
  std::uint8_t hasLUT = 0;

  std::string_view DescriptionText() const;
};

// Writes "<name> - <number>" into a description field, cut to fit and NUL-terminated.
void ComposeBoardDescription(std::array<char, 20>& description, std::string_view name,
                             std::uint32_t boardNumber);
