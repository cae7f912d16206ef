// Frame API over the row kernels: checks the geometry, then walks the rows.
#include "frame_conversion.h"

#include "cardmodel/frame_buffer_formats.h"
#include "conversion_kernels.h"
#include "cpu_dispatch.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <vector>

using orvik::conversion::ActiveConversionKernels;
using orvik::conversion::ConversionKernels;
using orvik::conversion::kSourcePixelBytes;

namespace {

constexpr std::uint64_t kMaxByteCount = std::numeric_limits<std::uint32_t>::max();

// An image of packed 3-byte pixels, checked against its span.
struct ImageGeometry {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint64_t pitch = 0;
  std::uint64_t rowBytes = 0;  // 3 * width

  std::uint64_t RowStart(std::uint32_t row) const { return row * pitch; }
};

std::optional<ImageGeometry> CheckImage(std::size_t spanBytes, std::int32_t pitch,
                                        std::int32_t width, std::int32_t height) {
  if (width <= 0 || height <= 0 || pitch <= 0) {
    return std::nullopt;
  }
  ImageGeometry image;
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);
  image.pitch = static_cast<std::uint64_t>(pitch);
  image.rowBytes = std::uint64_t{kSourcePixelBytes} * image.width;
  const std::uint64_t lastByteEnd = image.pitch * (image.height - 1) + image.rowBytes;
  if (image.rowBytes > image.pitch || lastByteEnd > kMaxByteCount || lastByteEnd > spanBytes) {
    return std::nullopt;
  }
  return image;
}

// Where a packer writes: row r of the picture at offset + r * rowBytes, `written` bytes of it.
struct StagingGeometry {
  std::uint64_t offset = 0;
  std::uint64_t rowBytes = 0;
  std::uint64_t written = 0;

  std::uint64_t RowStart(std::uint32_t row) const { return offset + row * rowBytes; }
};

std::optional<StagingGeometry> CheckStaging(std::size_t spanBytes, std::uint32_t offset,
                                            std::int32_t rowBytes, std::uint64_t written,
                                            std::uint32_t height) {
  if (rowBytes <= 0) {
    return std::nullopt;
  }
  StagingGeometry staging;
  staging.offset = offset;
  staging.rowBytes = static_cast<std::uint64_t>(rowBytes);
  staging.written = written;
  const std::uint64_t lastByteEnd = staging.offset + staging.rowBytes * (height - 1) + written;
  if (written > staging.rowBytes || lastByteEnd > kMaxByteCount || lastByteEnd > spanBytes) {
    return std::nullopt;
  }
  return staging;
}

// The packers run one row at a time: each destination row from its own source row.
std::int32_t PackRows(orvik::conversion::RowPacker ConversionKernels::*packer,
                      std::uint64_t (*rowBytesFor)(std::uint64_t), std::span<std::uint8_t> staging,
                      std::uint32_t offset, std::int32_t rowBytes,
                      std::span<const std::uint8_t> image, std::int32_t pitch, std::int32_t width,
                      std::int32_t height) {
  const std::optional<ImageGeometry> source = CheckImage(image.size(), pitch, width, height);
  if (!source) {
    return kConversionFailed;
  }
  const std::optional<StagingGeometry> destination =
      CheckStaging(staging.size(), offset, rowBytes, rowBytesFor(source->width), source->height);
  if (!destination) {
    return kConversionFailed;
  }
  if (destination->written == 0) {
    return kConversionOk;  // a 10-bit row of fewer than 6 pixels holds no whole group
  }
  const orvik::conversion::RowPacker packRow = ActiveConversionKernels().*packer;
  for (std::uint32_t row = 0; row < source->height; ++row) {
    packRow(image.subspan(source->RowStart(row), source->rowBytes),
            staging.subspan(destination->RowStart(row), destination->written), source->width);
  }
  return kConversionOk;
}

// ---------------------------------------------------------------------------------------------
// Scaling

bool ScaleSizeAllowed(std::int32_t size) {
  return size > 0 && static_cast<std::uint32_t>(size) <= orvik::conversion::kMaxScaleDimension;
}

// Rows of a source image in the order a conversion takes them: as stored, or last to first.
struct SourceRows {
  std::span<const std::uint8_t> bytes;
  const ImageGeometry& geometry;
  bool reversed = false;

  std::span<const std::uint8_t> Row(std::uint32_t row) const {
    const std::uint32_t stored = reversed ? geometry.height - 1 - row : row;
    return bytes.subspan(geometry.RowStart(stored), geometry.rowBytes);
  }
};

// The horizontal filter for scaling rows of `sourceWidth` pixels to `destinationWidth`, kept per
// thread: a host hands frame after frame of one size, and making the tables costs about as much as
// scaling a hundred rows.
const orvik::conversion::HorizontalFilter& FilterFor(std::uint32_t destinationWidth,
                                                     std::uint32_t sourceWidth) {
  thread_local std::optional<orvik::conversion::HorizontalFilter> last;
  if (!last || last->destinationWidth != destinationWidth || last->sourceWidth != sourceWidth) {
    last.reset();
    last.emplace(orvik::conversion::MakeHorizontalFilter(destinationWidth, sourceWidth));
  }
  return *last;
}

// Holds the two horizontally scaled source rows the current destination row blends.
class ScaledRowCache {
 public:
  // `rising`: rows are asked for in rising order (else in falling order).
  ScaledRowCache(const SourceRows& source, const orvik::conversion::HorizontalFilter& filter,
                 const ConversionKernels& kernels, bool rising)
      : source_(source),
        filter_(filter),
        kernels_(kernels),
        rising_(rising),
        rowBytes_(std::uint64_t{kSourcePixelBytes} * filter.destinationWidth) {
    for (std::vector<std::uint8_t>& slot : slots_) {
      slot.resize(rowBytes_ + orvik::conversion::kScaledRowSlack);
    }
  }

  // Source row `row` scaled across; `keep` is a row that must stay in the cache meanwhile.
  std::span<const std::uint8_t> Row(std::uint32_t row, std::optional<std::uint32_t> keep) {
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      if (held_[i] == row) {
        return std::span(slots_[i]).first(rowBytes_);
      }
    }
    const std::size_t slot = SlotToReuse(keep);
    kernels_.scaleRowHorizontal(source_.Row(row), slots_[slot], filter_);
    held_[slot] = row;
    return std::span(slots_[slot]).first(rowBytes_);
  }

 private:
  // The row the traversal has passed furthest is the one least likely to be needed again.
  std::size_t SlotToReuse(std::optional<std::uint32_t> keep) const {
    if (keep && held_[0] == keep) {
      return 1;
    }
    if (keep && held_[1] == keep) {
      return 0;
    }
    if (!held_[0] || !held_[1]) {
      return held_[0] ? 1 : 0;
    }
    const bool firstIsBehind = rising_ ? *held_[0] <= *held_[1] : *held_[0] >= *held_[1];
    return firstIsBehind ? 0 : 1;
  }

  const SourceRows& source_;
  const orvik::conversion::HorizontalFilter& filter_;
  const ConversionKernels& kernels_;
  bool rising_;
  std::uint64_t rowBytes_;
  std::array<std::vector<std::uint8_t>, 2> slots_;
  std::array<std::optional<std::uint32_t>, 2> held_;
};

void ScaleRows(std::span<std::uint8_t> destination, const ImageGeometry& to,
               std::span<const std::uint8_t> source, const ImageGeometry& from) {
  const ConversionKernels& kernels = ActiveConversionKernels();
  auto destinationRow = [&](std::uint32_t y) {
    return destination.subspan(to.RowStart(y), to.rowBytes);
  };
  auto sourceRow = [&](std::uint32_t y) { return source.subspan(from.RowStart(y), from.rowBytes); };

  if (to.width == from.width && to.height == from.height) {
    for (std::uint32_t y = 0; y < to.height; ++y) {
      std::memcpy(destinationRow(y).data(), sourceRow(y).data(), to.rowBytes);
    }
    return;
  }

  const orvik::conversion::HorizontalFilter& filter = FilterFor(to.width, from.width);
  const SourceRows rows{source, from, false};
  ScaledRowCache cache(rows, filter, kernels, true);
  const bool sameWidth = to.width == from.width;
  auto scaledRow = [&](std::uint32_t row, std::optional<std::uint32_t> keep) {
    return sameWidth ? sourceRow(row) : cache.Row(row, keep);
  };

  for (std::uint32_t y = 0; y < to.height; ++y) {
    const orvik::conversion::BilinearTap tap =
        orvik::conversion::BilinearTapFor(y, to.height, from.height);
    const std::span<const std::uint8_t> upper = scaledRow(tap.first, std::nullopt);
    const std::span<std::uint8_t> out = destinationRow(y);
    if (tap.fraction == 0) {
      std::memcpy(out.data(), upper.data(), to.rowBytes);
      continue;
    }
    const std::span<const std::uint8_t> lower = scaledRow(tap.second, tap.first);
    kernels.blendRows(upper, lower, out, tap.fraction);
  }
}

// ---------------------------------------------------------------------------------------------
// Whole staging frames

struct PackedFormat {
  WrittenPacking packing;
  orvik::conversion::PackerPair packers;
  std::uint64_t (*rowBytes)(std::uint64_t width);
};

constexpr PackedFormat kPackedFormats[] = {
    {WrittenPacking::Yuv10, orvik::conversion::kYuv10Packers, orvik::conversion::Yuv10RowBytes},
    {WrittenPacking::Uyvy8, orvik::conversion::kUyvy8Packers, orvik::conversion::Uyvy8RowBytes},
    {WrittenPacking::Bgra8, orvik::conversion::kBgra8Packers, orvik::conversion::Bgra8RowBytes},
    {WrittenPacking::Rgb10, orvik::conversion::kRgb10Packers, orvik::conversion::Rgb10RowBytes},
};

// The packers of a format the frame-buffer-format table says the engine writes; null for another.
const PackedFormat* FindPackedFormat(std::uint32_t frameBufferFormat) {
  const WrittenPacking packing = FrameBufferFormatFactsOf(frameBufferFormat).written;
  for (const PackedFormat& format : kPackedFormats) {
    if (packing != WrittenPacking::None && format.packing == packing) {
      return &format;
    }
  }
  return nullptr;
}

inline constexpr std::uint64_t kCacheLineBytes = 64;

// Packs the picture's rows one by one and clears the staging bytes no packed pixel covers: those
// before the picture, the rest of each row up to the next, and everything after the picture.
class StagingWriter {
 public:
  StagingWriter(std::span<std::uint8_t> staging, const StagingGeometry& geometry,
                orvik::conversion::RowPacker pack, std::uint32_t width)
      : staging_(staging), geometry_(geometry), pack_(pack), width_(width) {}

  // Asks for the packed bytes of `row` ahead of packing them. A scaled conversion reads much more
  // than it writes: its source stream pushes the staging frame out of the caches, and each packed
  // store would wait for its line; asked for while the source rows are scaled, the lines arrive
  // meanwhile (median of a 3840x2160 conversion into format 2, eight runs in turn: 2.9 ms
  // without, 1.9 ms with). Always inlined: GCC takes a function whose only statements are
  // prefetches for one without effects, and drops calls to it that stay out of line.
  [[gnu::always_inline]] void Prepare(std::uint32_t row) const {
    const std::uint64_t start = geometry_.RowStart(row);
    const std::uint64_t end = std::min<std::uint64_t>(start + geometry_.written, staging_.size());
    for (std::uint64_t i = start; i < end; i += kCacheLineBytes) {
      __builtin_prefetch(staging_.data() + i, 1, 3);
    }
  }

  void Row(std::uint32_t row, std::span<const std::uint8_t> pixels) {
    const std::uint64_t start = geometry_.RowStart(row);
    if (row == 0) {
      Clear(0, start);
    }
    if (geometry_.written > 0) {
      pack_(pixels, staging_.subspan(start, geometry_.written), width_);
    }
    Clear(start + geometry_.written, start + geometry_.rowBytes);
  }

  // After the last row: the rest of the frame.
  void Finish(std::uint32_t rows) {
    Clear(geometry_.RowStart(rows - 1) + geometry_.rowBytes, staging_.size());
  }

 private:
  void Clear(std::uint64_t from, std::uint64_t to) {
    to = std::min<std::uint64_t>(to, staging_.size());
    if (from < to) {
      std::memset(staging_.data() + from, 0, to - from);
    }
  }

  std::span<std::uint8_t> staging_;
  const StagingGeometry& geometry_;
  orvik::conversion::RowPacker pack_;
  std::uint32_t width_;
};

void ConvertRows(StagingWriter& writer, const SourceRows& source, const ImageGeometry& to) {
  const ConversionKernels& kernels = ActiveConversionKernels();
  const ImageGeometry& from = source.geometry;
  // Rows taken last to first are made from the last destination row to the first, so that the
  // host image is still read in rising addresses, the order the processor's prefetching follows.
  const bool lastFirst = source.reversed;
  auto forEachRow = [&](auto&& body) {
    for (std::uint32_t i = 0; i < to.height; ++i) {
      body(lastFirst ? to.height - 1 - i : i);
    }
  };
  if (to.width == from.width && to.height == from.height) {
    forEachRow([&](std::uint32_t y) { writer.Row(y, source.Row(y)); });
    return;
  }
  // Scaled from B, G, R and packed from B, G, R: the scaler treats the channels alike, so this is
  // what scaling the swapped image would give. Each destination row is packed as soon as it is
  // made.
  const bool sameWidth = to.width == from.width;
  static const orvik::conversion::HorizontalFilter kUnused;
  const orvik::conversion::HorizontalFilter& filter =
      sameWidth ? kUnused : FilterFor(to.width, from.width);
  ScaledRowCache cache(source, filter, kernels, !lastFirst);
  std::vector<std::uint8_t> blended(to.rowBytes);
  auto scaledRow = [&](std::uint32_t row, std::optional<std::uint32_t> keep) {
    return sameWidth ? source.Row(row) : cache.Row(row, keep);
  };
  forEachRow([&](std::uint32_t y) {
    writer.Prepare(y);
    const orvik::conversion::BilinearTap tap =
        orvik::conversion::BilinearTapFor(y, to.height, from.height);
    // The row the traversal reaches first is asked for first.
    const std::uint32_t first = lastFirst ? tap.second : tap.first;
    const std::uint32_t other = lastFirst ? tap.first : tap.second;
    if (tap.fraction == 0) {
      writer.Row(y, scaledRow(tap.first, std::nullopt));
      return;
    }
    const std::span<const std::uint8_t> early = scaledRow(first, std::nullopt);
    const std::span<const std::uint8_t> late = scaledRow(other, first);
    const std::span<const std::uint8_t> upper = lastFirst ? late : early;
    const std::span<const std::uint8_t> lower = lastFirst ? early : late;
    kernels.blendRows(upper, lower, blended, tap.fraction);
    writer.Row(y, blended);
  });
}

}  // namespace

std::int32_t ReverseRows(std::span<std::uint8_t> image, std::int32_t width, std::int32_t height,
                         std::int32_t rowBytes) {
  if (width <= 0 || height <= 0 || rowBytes <= 0) {
    return kConversionFailed;
  }
  const std::uint64_t totalBytes =
      std::uint64_t{static_cast<std::uint32_t>(rowBytes)} * static_cast<std::uint32_t>(height);
  if (totalBytes > kMaxByteCount || totalBytes > image.size()) {
    return kConversionFailed;
  }
  const std::size_t rowLength = static_cast<std::size_t>(rowBytes);
  const std::size_t rows = static_cast<std::size_t>(height);
  // Exchanged through vector registers: nothing to allocate, nothing to fail.
  const auto exchangeRows = ActiveConversionKernels().exchangeRows;
  for (std::size_t i = 0; i < rows / 2; ++i) {
    exchangeRows(image.subspan(i * rowLength, rowLength),
                 image.subspan((rows - 1 - i) * rowLength, rowLength));
  }
  return kConversionOk;
}

std::int32_t ScaleImage(std::span<std::uint8_t> destination, std::int32_t destinationPitch,
                        std::int32_t destinationWidth, std::int32_t destinationHeight,
                        std::span<const std::uint8_t> source, std::int32_t sourcePitch,
                        std::int32_t sourceWidth, std::int32_t sourceHeight) {
  if (!ScaleSizeAllowed(destinationWidth) || !ScaleSizeAllowed(destinationHeight) ||
      !ScaleSizeAllowed(sourceWidth) || !ScaleSizeAllowed(sourceHeight)) {
    return kConversionFailed;
  }
  const std::optional<ImageGeometry> to =
      CheckImage(destination.size(), destinationPitch, destinationWidth, destinationHeight);
  const std::optional<ImageGeometry> from =
      CheckImage(source.size(), sourcePitch, sourceWidth, sourceHeight);
  if (!to || !from) {
    return kConversionFailed;
  }
  try {
    ScaleRows(destination, *to, source, *from);
  } catch (const std::bad_alloc&) {
    // The filter tables and two scaled rows are allocated before the first destination byte is
    // written, so a failure leaves the destination as it was.
    return kConversionFailed;
  }
  return kConversionOk;
}

std::int32_t SwapRedBlue(std::span<std::uint8_t> image, std::int32_t pitch, std::int32_t width,
                         std::int32_t height) {
  const std::optional<ImageGeometry> geometry = CheckImage(image.size(), pitch, width, height);
  if (!geometry) {
    return kConversionFailed;
  }
  const auto swapRow = ActiveConversionKernels().swapRedBlueRow;
  for (std::uint32_t row = 0; row < geometry->height; ++row) {
    swapRow(image.subspan(geometry->RowStart(row), geometry->rowBytes), geometry->width);
  }
  return kConversionOk;
}

std::int32_t PackYuv10(std::span<std::uint8_t> staging, std::uint32_t offset, std::int32_t rowBytes,
                       std::span<const std::uint8_t> image, std::int32_t pitch, std::int32_t width,
                       std::int32_t height) {
  return PackRows(&ConversionKernels::packYuv10Row, orvik::conversion::Yuv10RowBytes, staging,
                  offset, rowBytes, image, pitch, width, height);
}

std::int32_t PackUyvy8(std::span<std::uint8_t> staging, std::uint32_t offset, std::int32_t rowBytes,
                       std::span<const std::uint8_t> image, std::int32_t pitch, std::int32_t width,
                       std::int32_t height) {
  return PackRows(&ConversionKernels::packUyvy8Row, orvik::conversion::Uyvy8RowBytes, staging,
                  offset, rowBytes, image, pitch, width, height);
}

std::int32_t PackBgra8(std::span<std::uint8_t> staging, std::uint32_t offset, std::int32_t rowBytes,
                       std::span<const std::uint8_t> image, std::int32_t pitch, std::int32_t width,
                       std::int32_t height) {
  return PackRows(&ConversionKernels::packBgra8Row, orvik::conversion::Bgra8RowBytes, staging,
                  offset, rowBytes, image, pitch, width, height);
}

std::int32_t PackRgb10(std::span<std::uint8_t> staging, std::uint32_t offset, std::int32_t rowBytes,
                       std::span<const std::uint8_t> image, std::int32_t pitch, std::int32_t width,
                       std::int32_t height) {
  return PackRows(&ConversionKernels::packRgb10Row, orvik::conversion::Rgb10RowBytes, staging,
                  offset, rowBytes, image, pitch, width, height);
}

namespace {

// The whole conversion of 3-byte pixels in `order` (the B, G, R of the host, or R, G, B).
std::int32_t ConvertPackedImage(std::span<std::uint8_t> staging, const StagingLayout& layout,
                                std::span<const std::uint8_t> image, std::int32_t pitch,
                                std::int32_t width, std::int32_t height, bool reverseRows,
                                orvik::conversion::SourceOrder order) {
  const PackedFormat* format = FindPackedFormat(layout.frameBufferFormat);
  if (format == nullptr || layout.width == 0 || layout.height == 0 ||
      layout.width > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()) ||
      layout.rowBytes > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
    return kConversionFailed;
  }
  const std::optional<ImageGeometry> from = CheckImage(image.size(), pitch, width, height);
  if (!from) {
    return kConversionFailed;
  }
  ImageGeometry to;
  to.width = layout.width;
  to.height = layout.height;
  to.rowBytes = std::uint64_t{kSourcePixelBytes} * layout.width;
  to.pitch = to.rowBytes;
  const bool scaled = to.width != from->width || to.height != from->height;
  if (scaled && (to.width > orvik::conversion::kMaxScaleDimension ||
                 to.height > orvik::conversion::kMaxScaleDimension ||
                 from->width > orvik::conversion::kMaxScaleDimension ||
                 from->height > orvik::conversion::kMaxScaleDimension)) {
    return kConversionFailed;
  }
  const std::optional<StagingGeometry> destination =
      CheckStaging(staging.size(), layout.offset, static_cast<std::int32_t>(layout.rowBytes),
                   format->rowBytes(layout.width), layout.height);
  if (!destination) {
    return kConversionFailed;
  }
  const orvik::conversion::RowPacker pack = ActiveConversionKernels().*format->packers.For(order);
  StagingWriter writer(staging, *destination, pack, layout.width);
  const SourceRows rows{image, *from, reverseRows};
  try {
    ConvertRows(writer, rows, to);
  } catch (const std::bad_alloc&) {
    // The scaler's tables and rows are allocated before the first staging byte is written.
    return kConversionFailed;
  }
  writer.Finish(layout.height);
  return kConversionOk;
}

// The rows of a B, G, R, A image as packed B, G, R rows of 3 * width bytes; nullopt for bad
// geometry or no memory.
std::optional<std::vector<std::uint8_t>> WithoutAlpha(const SourceImage& image) {
  if (image.width <= 0 || image.height <= 0 || image.pitch <= 0) {
    return std::nullopt;
  }
  const std::uint64_t width = static_cast<std::uint32_t>(image.width);
  const std::uint64_t height = static_cast<std::uint32_t>(image.height);
  const std::uint64_t pitch = static_cast<std::uint32_t>(image.pitch);
  const std::uint64_t sourceRowBytes = 4 * width;
  const std::uint64_t lastByteEnd = pitch * (height - 1) + sourceRowBytes;
  if (sourceRowBytes > pitch || lastByteEnd > kMaxByteCount || lastByteEnd > image.bytes.size() ||
      3 * width * height > kMaxByteCount) {
    return std::nullopt;
  }
  std::optional<std::vector<std::uint8_t>> packed;
  try {
    packed.emplace(static_cast<std::size_t>(3 * width * height));
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  const std::span<std::uint8_t> out(*packed);
  for (std::uint64_t row = 0; row < height; ++row) {
    orvik::conversion::DropAlphaRowReference(image.bytes.subspan(row * pitch, sourceRowBytes),
                                             out.subspan(row * 3 * width, 3 * width),
                                             static_cast<std::uint32_t>(width));
  }
  return packed;
}

}  // namespace

std::int32_t ConvertHostImage(std::span<std::uint8_t> staging, const StagingLayout& layout,
                              std::span<const std::uint8_t> image, std::int32_t pitch,
                              std::int32_t width, std::int32_t height, bool reverseRows) {
  return ConvertPackedImage(staging, layout, image, pitch, width, height, reverseRows,
                            orvik::conversion::SourceOrder::Bgr);
}

std::int32_t ConvertImage(std::span<std::uint8_t> staging, const StagingLayout& layout,
                          const SourceImage& image, bool reverseRows) {
  switch (image.pixels) {
    case SourcePixels::Bgr8:
      return ConvertPackedImage(staging, layout, image.bytes, image.pitch, image.width,
                                image.height, reverseRows, orvik::conversion::SourceOrder::Bgr);
    case SourcePixels::Rgb8:
      return ConvertPackedImage(staging, layout, image.bytes, image.pitch, image.width,
                                image.height, reverseRows, orvik::conversion::SourceOrder::Rgb);
    case SourcePixels::Bgra8:
      break;
  }
  const std::optional<std::vector<std::uint8_t>> packed = WithoutAlpha(image);
  if (!packed) {
    return kConversionFailed;
  }
  return ConvertPackedImage(staging, layout, *packed, 3 * image.width, image.width, image.height,
                            reverseRows, orvik::conversion::SourceOrder::Bgr);
}
