// A card opened only to look at it: the board scan uses one to open each board in turn.
#pragma once

#include <cstdint>

#include "card/vexo_card.h"

class CVexoStatus : public CVexoCard {
 public:
  CVexoStatus() = default;
  CVexoStatus(std::uint16_t number, bool showErrors, std::uint32_t boardTypeMask,
              const char* hostName = nullptr)
      : CVexoCard(number, showErrors, boardTypeMask, hostName) {}
  ~CVexoStatus() override = default;
};
