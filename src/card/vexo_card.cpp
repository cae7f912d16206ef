/*
 * Opens a card by type mask and reads which board it is. The mask constructor tries each type of
 * kBoardTypesInOpenOrder that the mask includes and stops at the first successful Open. GetBoardID
 * turns a failed read of the ID register into kNoBoardID, ReadBoardIDRegister hands back the
 * zero-initialised value whatever the read did, and GetBoardName names the model of GetBoardID.
 */
#include "card/vexo_card.h"

CVexoCard::CVexoCard(std::uint16_t number, bool showErrors, std::uint32_t boardTypeMask,
                     const char* hostName) {
  for (std::int32_t type : kBoardTypesInOpenOrder) {
    if ((boardTypeMask & static_cast<std::uint32_t>(type)) == 0) continue;
    if (Open(number, showErrors, type, hostName)) return;
  }
}

bool CVexoCard::OpenByNumber(std::uint16_t number) {
  return Open(number, false, BOARDTYPE_UNKNOWN, nullptr);
}

std::uint32_t CVexoCard::GetBoardID() {
  std::uint32_t value = 0;
  if (!ReadRegister(kBoardIDRegister, value, 0xFFFFFFFF, 0)) return kNoBoardID;
  return value;
}

std::uint32_t CVexoCard::ReadBoardIDRegister() {
  std::uint32_t value = 0;
  // A failed read leaves the value as it was: the caller decides what a failure means.
  static_cast<void>(ReadRegister(kBoardIDRegister, value, 0xFFFFFFFF, 0));
  return value;
}

void CVexoCard::GetBoardName(std::string& name) { name = BoardNameForID(GetBoardID()); }
