// The colour-correction LUT: 3 x 1024 entries loaded into the card's register window from
// register 512. Turning it on or off changes the routing.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "boardsettings/lut_file.h"
#include "boardsettings/settings_messages.h"
#include "boardsettings/vexo_card2.h"

namespace {

// The register window cannot take the LUT (not mapped, or too small for it).
constexpr std::string_view kCouldNotLoadLUT = "Could Not Load LUT";

// The LUT window: 1536 words from register 512 on.
constexpr std::uint32_t kLUTFirstRegister = 512;
constexpr std::uint32_t kLUTWords = kLutImageBytes / sizeof(std::uint32_t);
static_assert(kLUTWords == 1536);

}  // namespace

// ---- the LUT window ----

bool CVexoCard2::LUTWindowAvailable() {
  std::byte* first = nullptr;
  std::byte* last = nullptr;
  // Maps the register space on first use; both ends of the image must lie inside the mapping.
  if (!GetRegisterAddress(kLUTFirstRegister, first) ||
      !GetRegisterAddress(kLUTFirstRegister + kLUTWords - 1, last)) {
    return Fail(kCouldNotLoadLUT);
  }
  return true;
}

bool CVexoCard2::CopyLUTToCard(std::span<const std::uint8_t, kLutImageBytes> image) {
  if (!LUTWindowAvailable()) return false;
  std::byte* window = nullptr;
  if (!GetRegisterAddress(kLUTFirstRegister, window)) return Fail(kCouldNotLoadLUT);
  // Register space: one 32-bit store per LUT word.
  auto* words = reinterpret_cast<volatile std::uint32_t*>(window);
  for (std::uint32_t i = 0; i < kLUTWords; ++i) {
    std::uint32_t word = 0;
    std::memcpy(&word, image.data() + std::size_t{i} * sizeof word, sizeof word);
    words[i] = word;
  }
  return true;
}

// ---- LUT ----

bool CVexoCard2::SetLUT(bool enable, const std::uint8_t* lutImage) {
  if (!RequireOpen()) return false;
  const std::uint32_t channel = identity.outputChannel;

  // The chosen image, or the identity ramp; taken first, since a caller may pass the image that
  // settings already holds.
  std::array<std::uint8_t, kLutImageBytes> image{};
  if (lutImage != nullptr) {
    std::memcpy(image.data(), lutImage, kLutImageBytes);
  } else {
    LutImage identityImage{};
    PackLUT(nullptr, nullptr, nullptr, identityImage);
    std::memcpy(image.data(), identityImage.data(), kLutImageBytes);
  }

  if (enable) {
    if (!hasLUT) return Fail(kCouldNotTurnOffCCMode);
    // Nothing changes, on the card or in settings, unless the whole table can be loaded.
    if (!LUTWindowAvailable()) return false;
    std::memcpy(settings.lutImage, image.data(), kLutImageBytes);
    CopyLUTToCard(image);
    SetChannelRegister68Bit(channel, 0);
    SetOutputSelect3(0);
    SetRegister68Or69Bits17to18(channel, 1);
    settings.lutEnabled = 1;
    RefreshOutputRouting();
    return true;
  }

  if (!hasLUT || !SetRegister68Or69Bits17to18(channel, 0)) return Fail(kCouldNotTurnOffCCMode);
  settings.lutEnabled = 0;
  std::memcpy(settings.lutImage, image.data(), kLutImageBytes);
  RefreshOutputRouting();
  return true;
}
