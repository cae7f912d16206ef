#include "image_data_extent.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <optional>
#include <vector>

namespace orvik::host {
namespace {

// Sizes are held below this, so that no product of a header's fields can wrap.
constexpr std::uint64_t kSaturated = std::uint64_t{1} << 62;

std::uint64_t Times(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > kSaturated / a) return kSaturated;
  return a * b;
}
std::uint64_t Plus(std::uint64_t a, std::uint64_t b) { return std::min(a + b, kSaturated); }
std::uint64_t CeilDiv(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0 ? 1 : 0); }

// Fields of the file at given offsets, in the byte order its header is written in. A field the
// file does not reach reads as none.
class HeaderFields {
 public:
  explicit HeaderFields(const std::string& path) : in_(path, std::ios::binary) {
    if (!in_) return;
    in_.seekg(0, std::ios::end);
    const std::streamoff end = in_.tellg();
    if (end > 0) size_ = static_cast<std::uint64_t>(end);
  }
  std::uint64_t FileBytes() const { return size_; }
  void SetBigEndian(bool big) { bigEndian_ = big; }

  std::optional<std::vector<std::uint8_t>> Bytes(std::uint64_t offset, std::uint64_t count) {
    if (offset > size_ || count > size_ - offset) return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(offset));
    if (!in_.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count))) {
      return std::nullopt;
    }
    return bytes;
  }
  std::optional<std::uint32_t> Unsigned(std::uint64_t offset, std::size_t width) {
    const auto bytes = Bytes(offset, width);
    if (!bytes) return std::nullopt;
    return Value(*bytes, 0, width);
  }
  std::uint32_t Value(const std::vector<std::uint8_t>& bytes, std::size_t at,
                      std::size_t width) const {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
      const std::size_t index = bigEndian_ ? at + i : at + width - 1 - i;
      value = value << 8 | bytes[index];
    }
    return value;
  }

 private:
  std::ifstream in_;
  std::uint64_t size_ = 0;
  bool bigEndian_ = true;
};

std::string ByteCount(std::uint64_t count) {
  return count >= kSaturated ? std::string("billions of bytes")
                             : std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

// ---- DPX: the generic file header and the image information header of SMPTE 268M ----

constexpr std::uint32_t kDpxUndefined = 0xFFFFFFFF;
constexpr std::uint64_t kDpxImageOffsetField = 4;
constexpr std::uint64_t kDpxUserDataSizeField = 32;
constexpr std::uint64_t kDpxElementCountField = 770;
constexpr std::uint64_t kDpxPixelsPerLineField = 772;
constexpr std::uint64_t kDpxLinesField = 776;
constexpr std::uint64_t kDpxFirstElement = 780;
constexpr std::uint64_t kDpxElementBytes = 72;
constexpr std::uint32_t kDpxMostElements = 8;
// Within an image element.
constexpr std::uint64_t kDpxDescriptor = 20;
constexpr std::uint64_t kDpxBitSize = 23;
constexpr std::uint64_t kDpxPacking = 24;
constexpr std::uint64_t kDpxEncoding = 26;
constexpr std::uint64_t kDpxDataOffset = 28;
constexpr std::uint64_t kDpxLinePadding = 32;

// Components a pixel of the element carries on average, by its descriptor; 1 for a single
// component and for descriptors that say nothing of it (user-defined).
std::uint64_t DpxComponents(std::uint32_t descriptor) {
  switch (descriptor) {
    case 50:   // RGB
    case 101:  // CbYACrYA 4:2:2:4
    case 102:  // CbYCr 4:4:4
      return 3;
    case 51:   // RGBA
    case 52:   // ABGR
    case 103:  // CbYCrA 4:4:4:4
      return 4;
    case 100:  // CbYCrY 4:2:2
      return 2;
    default:
      if (descriptor >= 150 && descriptor <= 156) return descriptor - 148;  // user-defined 2-8
      return 1;
  }
}

// The bytes of one line: packing 0 runs the components together in 32-bit words, each line
// starting a new word; packings 1 and 2 fill 10-bit components three to a word and 12-bit ones
// one to 16 bits. None for a bit size the format does not have.
std::optional<std::uint64_t> DpxLineBytes(std::uint64_t components, std::uint32_t bits,
                                          std::uint32_t packing) {
  const bool filled = packing == 1 || packing == 2;
  switch (bits) {
    case 1:
      return Times(CeilDiv(components, 32), 4);
    case 10:
      if (filled) return Times(CeilDiv(components, 3), 4);
      return Times(CeilDiv(Times(components, 10), 32), 4);
    case 12:
      if (filled) return Times(components, 2);
      return Times(CeilDiv(Times(components, 12), 32), 4);
    case 8:
    case 16:
    case 32:
    case 64:
      return Times(components, bits / 8);
    default:
      return std::nullopt;
  }
}

std::string DpxProblem(HeaderFields& file) {
  const auto magic = file.Bytes(0, 4);
  if (!magic) return {};
  const std::array<std::uint8_t, 4> big{'S', 'D', 'P', 'X'};
  const std::array<std::uint8_t, 4> little{'X', 'P', 'D', 'S'};
  if (std::equal(big.begin(), big.end(), magic->begin())) {
    file.SetBigEndian(true);
  } else if (std::equal(little.begin(), little.end(), magic->begin())) {
    file.SetBigEndian(false);
  } else {
    return {};
  }
  const std::uint64_t fileBytes = file.FileBytes();
  // The reader holds the user data whole as it opens the file.
  const std::optional<std::uint32_t> userBytes = file.Unsigned(kDpxUserDataSizeField, 4);
  if (userBytes && *userBytes != kDpxUndefined && *userBytes > fileBytes) {
    return "its DPX header declares " + ByteCount(*userBytes) +
           " of user data, more than the file's " + ByteCount(fileBytes) +
           "; the file is cut short or its header is wrong";
  }
  const std::optional<std::uint32_t> imageOffset = file.Unsigned(kDpxImageOffsetField, 4);
  if (imageOffset && *imageOffset != kDpxUndefined && *imageOffset >= fileBytes) {
    return "its DPX header puts the image data at byte " + std::to_string(*imageOffset) +
           ", beyond the end of the file (" + ByteCount(fileBytes) + "); the file is cut short";
  }
  const auto elements = file.Unsigned(kDpxElementCountField, 2);
  const auto width = file.Unsigned(kDpxPixelsPerLineField, 4);
  const auto height = file.Unsigned(kDpxLinesField, 4);
  if (!elements || !width || !height || *elements > kDpxMostElements) return {};
  for (std::uint32_t e = 0; e < *elements; ++e) {
    const std::uint64_t base = kDpxFirstElement + e * kDpxElementBytes;
    const auto field = file.Bytes(base, kDpxElementBytes);
    if (!field) return {};
    const std::uint32_t descriptor = (*field)[kDpxDescriptor];
    const std::uint32_t bits = (*field)[kDpxBitSize];
    const std::uint32_t packing = file.Value(*field, kDpxPacking, 2);
    const std::uint32_t encoding = file.Value(*field, kDpxEncoding, 2);
    std::uint32_t offset = file.Value(*field, kDpxDataOffset, 4);
    const std::uint32_t padding = file.Value(*field, kDpxLinePadding, 4);
    // An element that does not say where its data is starts where the file header says.
    if (offset == kDpxUndefined) {
      if (!imageOffset || *imageOffset == kDpxUndefined) continue;
      offset = *imageOffset;
    }
    const std::string element = "image element " + std::to_string(e + 1);
    if (offset >= fileBytes) {
      return "its DPX header puts the data of " + element + " at byte " + std::to_string(offset) +
             ", beyond the end of the file (" + ByteCount(fileBytes) + "); the file is cut short";
    }
    // Run-length encoded data is as long as its runs; the reader finds out.
    if (encoding != 0 || *width == kDpxUndefined || *height == kDpxUndefined) continue;
    const std::optional<std::uint64_t> line =
        DpxLineBytes(Times(*width, DpxComponents(descriptor)), bits, packing);
    if (!line) continue;
    const std::uint64_t linePadding = padding == kDpxUndefined ? 0 : padding;
    const std::uint64_t needed =
        Plus(Times(*line, *height), *height > 0 ? Times(linePadding, *height - 1) : 0);
    if (Plus(offset, needed) > fileBytes) {
      return "its DPX header declares " + std::to_string(*width) + " x " + std::to_string(*height) +
             " pixels of " + std::to_string(bits) + "-bit data in " + element + ", " +
             ByteCount(needed) + " from byte " + std::to_string(offset) +
             ", but the file ends at byte " + std::to_string(fileBytes) +
             "; the file is cut short or its header is wrong";
    }
  }
  return {};
}

// ---- TGA: the 18-byte header ----

std::string TgaProblem(HeaderFields& file) {
  file.SetBigEndian(false);
  const auto header = file.Bytes(0, 18);
  if (!header) return {};
  const std::uint32_t idLength = (*header)[0];
  const std::uint32_t colourMapType = (*header)[1];
  const std::uint32_t imageType = (*header)[2];
  const std::uint32_t colourMapLength = file.Value(*header, 5, 2);
  const std::uint32_t colourMapEntryBits = (*header)[7];
  const std::uint32_t width = file.Value(*header, 12, 2);
  const std::uint32_t height = file.Value(*header, 14, 2);
  const std::uint32_t pixelBits = (*header)[16];
  const bool runLength = imageType >= 9 && imageType <= 11;
  if ((imageType < 1 || imageType > 3) && !runLength) return {};
  if (pixelBits == 0) return {};
  const std::uint64_t pixelBytes = CeilDiv(pixelBits, 8);
  const std::uint64_t offset =
      18 + idLength + (colourMapType == 1 ? colourMapLength * CeilDiv(colourMapEntryBits, 8) : 0);
  const std::uint64_t pixels = std::uint64_t{width} * height;
  // A run-length packet covers at most 128 pixels with a count byte and one pixel value.
  const std::uint64_t needed =
      runLength ? CeilDiv(pixels, 128) * (1 + pixelBytes) : pixels * pixelBytes;
  if (offset + needed > file.FileBytes()) {
    return "its TGA header declares " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels of " + std::to_string(pixelBits) + " bits" +
           (runLength ? ", run-length encoded in at least " : ", ") + ByteCount(needed) +
           " from byte " + std::to_string(offset) + ", but the file ends at byte " +
           std::to_string(file.FileBytes()) + "; the file is cut short or its header is wrong";
  }
  return {};
}

// ---- TIFF: the first image file directory ----

constexpr std::uint32_t kTiffWidth = 256;
constexpr std::uint32_t kTiffLength = 257;
constexpr std::uint32_t kTiffBitsPerSample = 258;
constexpr std::uint32_t kTiffCompression = 259;
constexpr std::uint32_t kTiffStripOffsets = 273;
constexpr std::uint32_t kTiffSamplesPerPixel = 277;
constexpr std::uint32_t kTiffStripByteCounts = 279;
constexpr std::uint32_t kTiffTileOffsets = 324;
constexpr std::uint32_t kTiffTileByteCounts = 325;
constexpr std::uint32_t kTiffShort = 3;
constexpr std::uint32_t kTiffLong = 4;

struct TiffEntry {
  std::uint32_t type = 0;
  std::uint32_t count = 0;
  std::uint64_t valueAt = 0;  // where the values are: in the entry, or where it points
};

// Strips or tiles looked at: one a row of the tallest picture the host takes is far fewer, and it
// bounds what a header declaring millions of them costs to look at.
constexpr std::uint32_t kMostTiffPieces = 1u << 20;

// The values of a SHORT or LONG entry (the first kMostTiffPieces of them); none for another type
// or values the file does not hold.
std::optional<std::vector<std::uint32_t>> TiffValues(HeaderFields& file, const TiffEntry& entry) {
  const std::size_t width = entry.type == kTiffShort ? 2 : entry.type == kTiffLong ? 4 : 0;
  if (width == 0) return std::nullopt;
  const std::uint32_t count = std::min(entry.count, kMostTiffPieces);
  const auto bytes = file.Bytes(entry.valueAt, std::uint64_t{count} * width);
  if (!bytes) return std::nullopt;
  std::vector<std::uint32_t> values(count);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = file.Value(*bytes, i * width, width);
  return values;
}

std::string TiffProblem(HeaderFields& file) {
  const auto magic = file.Bytes(0, 4);
  if (!magic) return {};
  const std::array<std::uint8_t, 4> little{'I', 'I', 42, 0};
  const std::array<std::uint8_t, 4> big{'M', 'M', 0, 42};
  if (std::equal(little.begin(), little.end(), magic->begin())) {
    file.SetBigEndian(false);
  } else if (std::equal(big.begin(), big.end(), magic->begin())) {
    file.SetBigEndian(true);
  } else {
    return {};  // BigTIFF and the rest: libtiff's own checks
  }
  const auto directory = file.Unsigned(4, 4);
  if (!directory) return {};
  const auto count = file.Unsigned(*directory, 2);
  if (!count) return {};
  const auto entries = file.Bytes(*directory + 2, std::uint64_t{*count} * 12);
  if (!entries) return {};
  std::array<std::optional<TiffEntry>, 2> offsets;  // strips, tiles
  std::array<std::optional<TiffEntry>, 2> byteCounts;
  std::uint64_t width = 0, length = 0, bits = 1, samples = 1, compression = 1;
  for (std::size_t i = 0; i < *count; ++i) {
    const std::size_t at = i * 12;
    const std::uint32_t tag = file.Value(*entries, at, 2);
    TiffEntry entry{file.Value(*entries, at + 2, 2), file.Value(*entries, at + 4, 4),
                    *directory + 2 + at + 8};
    if (entry.type != kTiffShort && entry.type != kTiffLong) continue;
    const std::size_t valueBytes = entry.type == kTiffShort ? 2 : 4;
    // Values that do not fit the entry's four bytes lie where the entry points.
    if (std::uint64_t{entry.count} * valueBytes > 4) {
      entry.valueAt = file.Value(*entries, at + 8, 4);
    }
    const std::optional<std::uint32_t> first =
        entry.count >= 1 ? file.Unsigned(entry.valueAt, valueBytes) : std::nullopt;
    switch (tag) {
      case kTiffWidth:
        width = first.value_or(0);
        break;
      case kTiffLength:
        length = first.value_or(0);
        break;
      case kTiffBitsPerSample:
        bits = first.value_or(1);
        break;
      case kTiffSamplesPerPixel:
        samples = first.value_or(1);
        break;
      case kTiffCompression:
        compression = first.value_or(1);
        break;
      case kTiffStripOffsets:
        offsets[0] = entry;
        break;
      case kTiffStripByteCounts:
        byteCounts[0] = entry;
        break;
      case kTiffTileOffsets:
        offsets[1] = entry;
        break;
      case kTiffTileByteCounts:
        byteCounts[1] = entry;
        break;
      default:
        break;
    }
  }
  const std::uint64_t fileBytes = file.FileBytes();
  for (std::size_t kind = 0; kind < offsets.size(); ++kind) {
    if (!offsets[kind] || !byteCounts[kind]) continue;
    const auto starts = TiffValues(file, *offsets[kind]);
    const auto lengths = TiffValues(file, *byteCounts[kind]);
    if (!starts || !lengths) continue;
    const std::size_t pieces = std::min(starts->size(), lengths->size());
    for (std::size_t i = 0; i < pieces; ++i) {
      if (std::uint64_t{(*starts)[i]} + (*lengths)[i] > fileBytes) {
        return std::string("its TIFF header puts ") + (kind == 0 ? "strip " : "tile ") +
               std::to_string(i) + " at bytes " + std::to_string((*starts)[i]) + " to " +
               std::to_string(std::uint64_t{(*starts)[i]} + (*lengths)[i]) +
               ", beyond the end of the file (" + ByteCount(fileBytes) +
               "); the file is cut short or its header is wrong";
      }
    }
  }
  // Uncompressed pixels take their whole size, whatever the strips or tiles.
  if (compression == 1 && width != 0 && length != 0) {
    const std::uint64_t needed = Times(CeilDiv(Times(Times(width, samples), bits), 8), length);
    if (needed > fileBytes) {
      return "its TIFF header declares " + std::to_string(width) + " x " + std::to_string(length) +
             " uncompressed pixels, " + ByteCount(needed) + ", more than the file's " +
             ByteCount(fileBytes) + "; the file is cut short or its header is wrong";
    }
  }
  return {};
}

}  // namespace

std::string PixelDataProblem(const std::string& path) {
  HeaderFields file(path);
  if (std::string problem = DpxProblem(file); !problem.empty()) return problem;
  return TiffProblem(file);
}

std::string TgaPixelDataProblem(const std::string& path) {
  HeaderFields file(path);
  return TgaProblem(file);
}

}  // namespace orvik::host
