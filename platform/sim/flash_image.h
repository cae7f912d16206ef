// The bit-file a simulated board has loaded: its texts, and its header as the configuration flash
// holds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace orvik::sim {

struct BitFileDescription {
  std::string_view designName;
  std::string_view partName;
  std::string_view date;
  std::string_view time;
  std::uint32_t bitstreamLength;
};

BitFileDescription DescribeBitFile(std::uint32_t boardId);

// Fills `flash` with an erased image (0xFF) carrying the bit-file header at address 0.
void WriteFlashImage(std::uint32_t boardId, std::span<std::byte> flash);

}  // namespace orvik::sim
