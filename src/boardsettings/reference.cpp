// The genlock reference: the inputs a board can lock to, its default and the choice.
#include <array>
#include <span>
#include <string_view>

#include "boardsettings/catalogue.h"
#include "boardsettings/settings_messages.h"
#include "boardsettings/vexo_card2.h"
#include "cardmodel/capabilities.h"

namespace {

constexpr std::string_view kReferenceInputFormatNotFound = "Reference Input Format Not Found";
constexpr std::string_view kSetReferenceFailed = "Set Reference Failed";

constexpr TextValueEntry kFreeRun{"Free Run", 3};

// Values are the reference codes of register 0 bits 10-12.
// The keyer boards and TARSA D3 have two inputs to lock to (the second is HDMI on HDMI boards),
// TARSA D2 also its analog input: BoardReferenceChoiceCount gives how many of these a board offers.
constexpr std::array<TextValueEntry, 5> kTwoInputReferences{{
    kFreeRun,
    {"External", 0},
    {"Input 1", 1},
    {"Input 2", 2},
    {"Input Analog", 4},
}};
constexpr TextValueEntry kHDMIInputReference{"Input HDMI", 5};
constexpr std::size_t kSecondInputReferenceIndex = 3;

constexpr std::array<TextValueEntry, 3> kOneInputReferences{{
    kFreeRun,
    {"External", 0},
    {"Input", 1},
}};

constexpr std::uint32_t kOneInputReferenceCount = 3;

std::uint32_t ReferenceCountOf(std::uint32_t board) { return BoardReferenceChoiceCount(board); }

}  // namespace

std::uint32_t CVexoCard2::GetNumReferences() {
  if (!RequireOpen()) return 0;
  return ReferenceCountOf(CatalogueBoardID());
}

bool CVexoCard2::GetReferenceInfo(std::uint32_t index, TextValueRecord* record) {
  if (!CatalogueAnswerReady(record, TextValueEntry{kNotAValidBoardID, 0})) return false;
  // An index the board does not have still describes as free run.
  if (index >= GetNumReferences()) {
    Fail(kReferenceInputFormatNotFound);
    FillRecord(*record, kFreeRun);
    return true;
  }
  if (ReferenceCountOf(CatalogueBoardID()) == kOneInputReferenceCount) {
    FillRecord(*record, kOneInputReferences[index]);
  } else if (index == kSecondInputReferenceIndex && HasHDMIOutput()) {
    FillRecord(*record, kHDMIInputReference);
  } else {
    FillRecord(*record, kTwoInputReferences[index]);
  }
  return true;
}

bool CVexoCard2::SetReference(std::uint32_t index) {
  if (!RequireOpen()) return false;
  if (index >= GetNumReferences()) return Fail(kReferenceInputFormatNotFound);
  TextValueRecord reference{};
  GetReferenceInfo(index, &reference);
  if (!SetReferenceSource(reference.value, settings.outputFlag != 0)) {
    return Fail(kSetReferenceFailed);
  }
  settings.reference = reference;
  settings.referenceIndex = index;
  return true;
}

bool CVexoCard2::GetDefaultReference(std::uint32_t* index, TextValueRecord* record) {
  if (!CatalogueAnswerReady(index, record, TextValueEntry{kNotAValidBoardID, 0})) return false;
  FillRecord(*record, kFreeRun);
  return true;
}
