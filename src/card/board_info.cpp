#include "card/board_info.h"

#include <algorithm>
#include <string>

std::string_view BoardInfo::DescriptionText() const {
  const auto end = std::find(description.begin(), description.end(), '\0');
  return {description.data(), static_cast<std::size_t>(end - description.begin())};
}

void ComposeBoardDescription(std::array<char, 20>& description, std::string_view name,
                             std::uint32_t boardNumber) {
  const std::string text = std::string(name) + " - " + std::to_string(boardNumber);
  // The field keeps its last byte for the terminator: the "BOARD NOT FOUND " row alone already
  // fills 19 of the 20 bytes with its separator.
  const std::size_t length = std::min(text.size(), description.size() - 1);
  description.fill('\0');
  std::copy_n(text.begin(), length, description.begin());
}
