// A "720x480 @ 29.97i" image travels in the card's 486-line 525 raster: it sits a few lines down
// and the lines around it are blanked so that nothing stale goes out.
#include <algorithm>
#include <cstring>

#include "boardsettings/settings_messages.h"
#include "boardsettings/vexo_card2.h"
#include "card/raster_geometry.h"
#include "cardmodel/video_codes.h"

namespace {

constexpr std::uint32_t kRasterLines525 = 486;

struct BlankLines {
  std::uint32_t imageTop;  // first image line
  std::uint32_t imageEnd;  // first blank line below the image
};

// With the top lines flag the image starts at line 2, otherwise at line 4; 480 lines either way.
constexpr BlankLines kImageFromLine4{4, 484};
constexpr BlankLines kImageFromLine2{2, 482};

std::uint32_t WordsPerLine525(std::uint32_t frameBufferFormat) {
  return RasterGeometry(kStandard525, frameBufferFormat, false, false, false).wordsPerLine;
}

void StoreWord(std::uint8_t* at, std::uint32_t word) {
  at[0] = static_cast<std::uint8_t>(word);
  at[1] = static_cast<std::uint8_t>(word >> 8);
  at[2] = static_cast<std::uint8_t>(word >> 16);
  at[3] = static_cast<std::uint8_t>(word >> 24);
}

// 10-bit 4:2:2 black: Cb Y Cr Y packed three components to a word.
constexpr std::uint32_t kBlack10BitWords[2] = {0x20010200, 0x04080040};

void FillLineZero(std::uint32_t frameBufferFormat, std::span<std::uint8_t> line) {
  switch (frameBufferFormat) {
    case 0:
      for (std::size_t offset = 0; offset + 4 <= line.size(); offset += 4) {
        StoreWord(line.data() + offset, kBlack10BitWords[(offset / 4) % 2]);
      }
      break;
    case 1:
    case 5: {
      // 720 pixel pairs of chroma 128 and luma 16, in the format's own order.
      const std::uint8_t first = frameBufferFormat == 1 ? 128 : 16;
      const std::uint8_t second = frameBufferFormat == 1 ? 16 : 128;
      const std::size_t bytes = std::min<std::size_t>(line.size(), 1440);
      for (std::size_t offset = 0; offset < bytes; ++offset) {
        line[offset] = offset % 2 == 0 ? first : second;
      }
      break;
    }
    default:
      break;  // 8 and 14: line 0 keeps what it holds
  }
}

}  // namespace

bool CVexoCard2::IsImageOf480Lines() const noexcept {
  return settings.videoFormat.activeWidth == 720 && settings.videoFormat.activeLines == 480;
}

bool CVexoCard2::GetImageLineOffset(std::uint32_t topLines, std::uint32_t frameBufferFormat,
                                    std::uint32_t* byteOffset) {
  if (byteOffset == nullptr) return Fail(kBoardNotOpened);
  *byteOffset = 0;
  if (!RequireOpen()) return false;
  if (!IsImageOf480Lines()) return true;
  const std::uint32_t lineBytes = 4 * WordsPerLine525(frameBufferFormat);
  const BlankLines layout = topLines != 0 ? kImageFromLine2 : kImageFromLine4;
  *byteOffset = layout.imageTop * lineBytes;
  return true;
}

bool CVexoCard2::BlankRasterLines(std::uint32_t topLines, std::uint32_t frameBufferFormat,
                                  std::span<std::uint8_t> frame) {
  if (!RequireOpen()) return false;
  if (!IsImageOf480Lines()) return true;
  if (frameBufferFormat == 9 || frameBufferFormat == 10 || frameBufferFormat == 11) return true;
  const std::size_t lineBytes = 4 * static_cast<std::size_t>(WordsPerLine525(frameBufferFormat));
  // A frame that cannot hold the whole raster is left alone rather than written past its end.
  if (lineBytes == 0 || frame.size() < lineBytes * kRasterLines525) return false;

  const BlankLines layout = topLines == 1 ? kImageFromLine2 : kImageFromLine4;
  auto line = [&](std::uint32_t n) { return frame.subspan(n * lineBytes, lineBytes); };
  const bool copiesLineZero = frameBufferFormat == 0 || frameBufferFormat == 1 ||
                              frameBufferFormat == 5 || frameBufferFormat == 8 ||
                              frameBufferFormat == 14;
  if (copiesLineZero) FillLineZero(frameBufferFormat, line(0));
  for (std::uint32_t n = 0; n < kRasterLines525; ++n) {
    const bool blank = n < layout.imageTop || n >= layout.imageEnd;
    if (!blank) continue;
    if (copiesLineZero) {
      if (n != 0) std::memcpy(line(n).data(), line(0).data(), lineBytes);
    } else {
      std::fill(line(n).begin(), line(n).end(), std::uint8_t{0});
    }
  }
  return true;
}
