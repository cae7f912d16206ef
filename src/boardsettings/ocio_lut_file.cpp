#include "boardsettings/ocio_lut_file.h"

#include <OpenColorIO/OpenColorIO.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <exception>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "boardsettings/lut_file_values.h"

namespace OCIO = OCIO_NAMESPACE;

namespace {

constexpr float kTopCode = static_cast<float>(kLutEntries - 1);
// An output that moves by less than this when the other channels change is no mixing the board
// could show: a quarter of one 10-bit code.
constexpr float kCrossTalkTolerance = 0.25f / kTopCode;
// How many readings are kept; one per board is what the frame path asks again and again.
constexpr std::size_t kKeptReadings = 8;
constexpr std::size_t kMaxReasonChars = 400;
constexpr std::array<const char*, 3> kChannelNames{"red", "green", "blue"};

// ---- the file before OpenColorIO sees it ----

// A file OpenColorIO may open: it exists, is a regular file (a pipe or a device could block the
// parser for ever or never end) and is small enough that no parser can be made to read or hold
// more than a bounded amount.
std::optional<std::string> RefusalBeforeReading(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (error || !std::filesystem::exists(status)) return "no such file";
  if (std::filesystem::is_directory(status)) return "is a folder, not a LUT file";
  if (!std::filesystem::is_regular_file(status)) {
    return "is not a regular file (a device, pipe or socket); a LUT is read from a file only";
  }
  const std::uintmax_t bytes = std::filesystem::file_size(path, error);
  if (error) return "its size cannot be read: " + error.message();
  if (bytes > kMaxColourLutFileBytes) {
    return "is " + std::to_string(bytes) + " bytes; a LUT file is at most " +
           std::to_string(kMaxColourLutFileBytes >> 20) + " MiB";
  }
  if (!std::ifstream(path).is_open()) {
    return "cannot be opened for reading: " +
           std::error_code(errno, std::generic_category()).message();
  }
  return std::nullopt;
}

// ---- sizes a file declares ----

// Header lines by which a format declares the size of its table. Several of OpenColorIO's parsers
// reserve the table from this number before reading a value, so a file of a few bytes could ask
// for gigabytes. A table of V values needs at least 2V bytes ("0 " for each), so a declaration
// beyond what the file can hold is refused before OpenColorIO sees the file; no file that holds
// its table is refused by it. The keywords are matched whatever the extension: OpenColorIO tries
// every format on a file whose extension it does not know.
struct SizeDeclaration {
  std::string_view keyword;  // first word of the line (after a '#' for the .cub keywords)
  int dimensions;            // numbers that follow it, multiplied
  int power;                 // a single number raised to this power (a cube's side)
  std::uint64_t valuesPerEntry;
};
constexpr std::array<SizeDeclaration, 6> kSizeDeclarations{{
    {"lut_1d_size", 1, 1, 3},  // .cube
    {"lut_3d_size", 1, 3, 3},  // .cube, .itx
    {"grid_size", 3, 1, 3},    // .vf
    {"in", 1, 1, 1},           // .mga, .m3d
    {"lutlength", 1, 1, 3},    // .cub
    {"width", 3, 1, 3},        // .cub
}};
constexpr std::uint64_t kMinBytesPerValue = 2;
constexpr std::uint64_t kSaturated = std::uint64_t{1} << 62;

std::uint64_t SaturatingProduct(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > kSaturated / a) return kSaturated;
  return a * b;
}

// The values a declaration whose keyword is words[first] declares, or none when it is none.
std::optional<std::uint64_t> DeclaredValuesFrom(const std::vector<std::string>& words,
                                                std::size_t first) {
  if (first >= words.size()) return std::nullopt;
  std::string keyword = words[first];
  std::transform(keyword.begin(), keyword.end(), keyword.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const SizeDeclaration& declaration : kSizeDeclarations) {
    if (keyword != declaration.keyword) continue;
    std::uint64_t values = declaration.valuesPerEntry;
    for (int i = 0; i < declaration.dimensions; ++i) {
      const std::size_t index = first + 1 + static_cast<std::size_t>(i);
      const std::string number = index < words.size() ? words[index] : std::string();
      // The parsers take the leading digits of the word, whatever follows them.
      std::size_t at = number.starts_with('+') ? 1 : 0;
      if (at >= number.size() || number[at] < '0' || number[at] > '9') return std::nullopt;
      std::uint64_t size = 0;
      for (; at < number.size() && number[at] >= '0' && number[at] <= '9'; ++at) {
        size = std::min(SaturatingProduct(size, 10) + static_cast<std::uint64_t>(number[at] - '0'),
                        kSaturated);
      }
      for (int p = 0; p < declaration.power; ++p) values = SaturatingProduct(values, size);
    }
    return values;
  }
  return std::nullopt;
}

// The values the line declares, or none when it is no size declaration. On a comment line the
// .cub parser takes the second word as the keyword, whatever the first is beyond its '#' ("#]
// width 700 700 700" declares a cube: found by the fuzzer).
std::optional<std::uint64_t> DeclaredValues(std::string_view line) {
  std::istringstream in{std::string(line)};
  const std::vector<std::string> words{std::istream_iterator<std::string>(in),
                                       std::istream_iterator<std::string>()};
  if (words.empty()) return std::nullopt;
  return DeclaredValuesFrom(words, words.front().starts_with('#') ? 1 : 0);
}

std::optional<std::string> OversizedDeclaration(const std::filesystem::path& path) {
  std::error_code error;
  const std::uintmax_t bytes = std::filesystem::file_size(path, error);
  if (error) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  for (std::size_t number = 1; std::getline(in, line); ++number) {
    const std::optional<std::uint64_t> values = DeclaredValues(line);
    if (values && SaturatingProduct(*values, kMinBytesPerValue) > bytes) {
      return path.string() + ", line " + std::to_string(number) + ": declares a table of " +
             (*values >= kSaturated ? std::string("billions of") : std::to_string(*values)) +
             " values, more than its " + std::to_string(bytes) +
             " bytes can hold; the file is truncated or not a LUT";
    }
  }
  return std::nullopt;
}

// ---- OpenColorIO's words ----

// Printable text on one line: a binary file's bytes end up quoted in the parsers' messages.
std::string Printable(std::string_view text) {
  std::string out;
  bool blank = false;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\n' || byte == '\r' || byte == '\t' || byte == ' ') {
      blank = !out.empty();
      continue;
    }
    if (blank) out.push_back(' ');
    blank = false;
    out.push_back(byte >= 0x20 && byte < 0x7F ? c : '?');
    if (out.size() >= kMaxReasonChars) {
      out += "...";
      break;
    }
  }
  return out;
}

// OpenColorIO tries every format that claims the extension and lists each one's complaint; the
// first is the one the file was written for.
std::string Reason(const std::string& message) {
  constexpr std::string_view kFailedWith = "failed with: ";
  const std::size_t at = message.find(kFailedWith);
  if (at == std::string::npos) {
    if (message.find("All formats have been tried") != std::string::npos) {
      return "no format OpenColorIO knows reads it (check the file's extension and content)";
    }
    return Printable(message);
  }
  const std::size_t start = at + kFailedWith.size();
  const std::size_t next = message.find("    '", start);
  return Printable(
      message.substr(start, next == std::string::npos ? std::string::npos : next - start));
}

std::optional<std::string> LineOf(const std::string& reason) {
  static const std::regex kLine(R"([Ll]ine \(?([0-9]+)\)?)");
  std::smatch match;
  if (!std::regex_search(reason, match, kLine)) return std::nullopt;
  return match[1].str();
}

// A parser that sized its table from the file's header and could not have that much memory says
// only which container refused; that is a size the file declares.
bool IsAllocationFailure(const std::string& reason) {
  for (const std::string_view words :
       {"vector::reserve", "bad_alloc", "vector::_M_", "length_error"}) {
    if (reason.find(words) != std::string::npos) return true;
  }
  return false;
}

std::string FileError(const std::filesystem::path& path, const std::string& ocioMessage) {
  std::string reason = Reason(ocioMessage);
  if (IsAllocationFailure(reason)) {
    reason = "it declares a table size that cannot be held (OpenColorIO: " + reason + ")";
  }
  const std::optional<std::string> line = LineOf(reason);
  return path.string() + (line ? ", line " + *line : std::string()) +
         ": OpenColorIO cannot read it as a LUT: " + reason;
}

// ---- what the file holds ----

std::string FormatNames(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::string names;
  for (int i = 0; i < OCIO::FileTransform::GetNumFormats(); ++i) {
    if (extension != OCIO::FileTransform::GetFormatExtensionByIndex(i)) continue;
    if (!names.empty()) names += " or ";
    names += OCIO::FileTransform::GetFormatNameByIndex(i);
  }
  if (names.empty()) return "unknown extension, read by content";
  return names + " (." + extension + ")";
}

// The LUT's size, and the domain: the inputs that reach the ends of its table through the scale
// and offset the format puts in front of it (a .cube's DOMAIN_MIN/MAX, a .spi1d's "From").
void Describe(const OCIO::ConstProcessorRcPtr& processor, ColourLutDescription& description) {
  const OCIO::GroupTransformRcPtr group = processor->createGroupTransform();
  double scale = 1.0;
  double offset = 0.0;
  bool tableFound = false;
  for (int i = 0; i < group->getNumTransforms() && !tableFound; ++i) {
    const OCIO::ConstTransformRcPtr transform = group->getTransform(i);
    if (const auto lut1d = OCIO::DynamicPtrCast<const OCIO::Lut1DTransform>(transform)) {
      description.size = static_cast<std::uint32_t>(lut1d->getLength());
      description.shape = "1D LUT, " + std::to_string(description.size) + " entries";
      tableFound = true;
    } else if (const auto lut3d = OCIO::DynamicPtrCast<const OCIO::Lut3DTransform>(transform)) {
      description.size = static_cast<std::uint32_t>(lut3d->getGridSize());
      description.threeD = true;
      const std::string side = std::to_string(description.size);
      description.shape = "3D LUT, " + side + "x" + side + "x" + side;
      tableFound = true;
    } else if (const auto matrix = OCIO::DynamicPtrCast<const OCIO::MatrixTransform>(transform)) {
      std::array<double, 16> m{};
      std::array<double, 4> o{};
      matrix->getMatrix(m.data());
      matrix->getOffset(o.data());
      offset = m[0] * offset + o[0];
      scale = m[0] * scale;
    } else if (const auto range = OCIO::DynamicPtrCast<const OCIO::RangeTransform>(transform)) {
      if (range->hasMinInValue() && range->hasMaxInValue() && range->hasMinOutValue() &&
          range->hasMaxOutValue() && range->getMaxInValue() != range->getMinInValue()) {
        const double k = (range->getMaxOutValue() - range->getMinOutValue()) /
                         (range->getMaxInValue() - range->getMinInValue());
        offset = k * (offset - range->getMinInValue()) + range->getMinOutValue();
        scale = k * scale;
      }
    }
  }
  if (!tableFound) {
    description.shape = "no table (a formula: matrix, CDL or the like)";
    return;
  }
  description.domainMin = (0.0 - offset) / scale;
  description.domainMax = (1.0 - offset) / scale;
}

// The first entry of the file's table that is no finite number, said in words; none when every
// entry is one. The text was looked at line by line before; this finds what a format keeps in a
// form that look cannot read (a binary or XML table), after OpenColorIO has read it.
std::optional<std::string> NonFiniteTableEntry(const OCIO::ConstProcessorRcPtr& processor) {
  const OCIO::GroupTransformRcPtr group = processor->createGroupTransform();
  auto finite = [](float r, float g, float b) {
    return std::isfinite(r) && std::isfinite(g) && std::isfinite(b);
  };
  for (int i = 0; i < group->getNumTransforms(); ++i) {
    const OCIO::ConstTransformRcPtr transform = group->getTransform(i);
    float r = 0.0f, g = 0.0f, b = 0.0f;
    if (const auto lut1d = OCIO::DynamicPtrCast<const OCIO::Lut1DTransform>(transform)) {
      for (unsigned long n = 0; n < lut1d->getLength(); ++n) {
        lut1d->getValue(n, r, g, b);
        if (!finite(r, g, b)) return "entry " + std::to_string(n) + " of its 1D LUT";
      }
    } else if (const auto lut3d = OCIO::DynamicPtrCast<const OCIO::Lut3DTransform>(transform)) {
      const unsigned long side = lut3d->getGridSize();
      for (unsigned long x = 0; x < side; ++x) {
        for (unsigned long y = 0; y < side; ++y) {
          for (unsigned long z = 0; z < side; ++z) {
            lut3d->getValue(x, y, z, r, g, b);
            if (!finite(r, g, b)) {
              return "entry " + std::to_string(x) + ", " + std::to_string(y) + ", " +
                     std::to_string(z) + " of its 3D LUT";
            }
          }
        }
      }
    }
  }
  return std::nullopt;
}

// ---- sampling ----

using Samples = std::vector<float>;  // r, g, b per pixel

void Apply(const OCIO::ConstCPUProcessorRcPtr& cpu, Samples& pixels) {
  OCIO::PackedImageDesc image(pixels.data(), static_cast<long>(pixels.size() / 3), 1, 3);
  cpu->apply(image);
}

float CodeValue(int code) { return static_cast<float>(code) / kTopCode; }

// The grey ramp: code i in all three channels.
Samples GreyRamp() {
  Samples pixels(3 * kLutEntries);
  for (int i = 0; i < kLutEntries; ++i) {
    std::fill_n(pixels.begin() + 3 * i, 3, CodeValue(i));
  }
  return pixels;
}

// Ramps whose channels run a third of the range apart, so that every channel meets every value
// while the other two hold others: a per-channel transform answers them as on the grey ramp.
Samples StaggeredRamp(int shift) {
  Samples pixels(3 * kLutEntries);
  for (int i = 0; i < kLutEntries; ++i) {
    for (int c = 0; c < 3; ++c) {
      pixels[3 * i + c] = CodeValue((i + c * shift) % kLutEntries);
    }
  }
  return pixels;
}

bool MixesChannels(const OCIO::ConstCPUProcessorRcPtr& cpu, const Samples& grey) {
  for (const int shift : {kLutEntries / 3, 2 * kLutEntries / 3, 1}) {
    Samples staggered = StaggeredRamp(shift);
    Apply(cpu, staggered);
    for (int i = 0; i < kLutEntries; ++i) {
      for (int c = 0; c < 3; ++c) {
        const int input = (i + c * shift) % kLutEntries;
        const float alone = grey[3 * input + c];
        const float mixed = staggered[3 * i + c];
        if (std::isnan(alone) != std::isnan(mixed)) return true;
        if (!std::isnan(alone) && std::fabs(alone - mixed) > kCrossTalkTolerance) return true;
      }
    }
  }
  return false;
}

std::int32_t Code(float value) {
  if (std::isnan(value)) return 0;
  return static_cast<std::int32_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * kTopCode));
}

// ---- one reading ----

// Reads a file that RefusalBeforeReading let through.
ColourLutReading Read(const std::filesystem::path& path, ChannelMixing mixing) {
  ColourLutReading reading;
  reading.description.format = FormatNames(path);
  if (auto oversized = OversizedDeclaration(path)) {
    reading.error = std::move(*oversized);
    return reading;
  }
  if (auto notFinite = LutTextValueProblem(path)) {
    reading.error = std::move(*notFinite);
    return reading;
  }
  try {
    // OpenColorIO keeps files it has read by their path alone; a file changed since must be read
    // again.
    OCIO::ClearAllCaches();
    const OCIO::ConfigRcPtr config = OCIO::Config::CreateRaw()->createEditableCopy();
    config->setProcessorCacheFlags(OCIO::PROCESSOR_CACHE_OFF);
    const OCIO::FileTransformRcPtr file = OCIO::FileTransform::Create();
    file->setSrc(path.string().c_str());
    const OCIO::ConstProcessorRcPtr processor = config->getProcessor(file);
    Describe(processor, reading.description);
    if (const auto entry = NonFiniteTableEntry(processor)) {
      reading.error = path.string() + ": " + *entry +
                      " is no finite number (NaN or infinite); a LUT holds finite values only";
      return reading;
    }
    const ColourLutDescription& described = reading.description;
    if (described.size != 0 &&
        !(std::isfinite(described.domainMin) && std::isfinite(described.domainMax) &&
          described.domainMin != described.domainMax)) {
      reading.error = path.string() + ": its domain, the input values its table spans, runs from " +
                      std::to_string(described.domainMin) + " to " +
                      std::to_string(described.domainMax) +
                      "; a LUT's domain runs between two different finite values";
      return reading;
    }
    const OCIO::ConstCPUProcessorRcPtr cpu =
        processor->getOptimizedCPUProcessor(OCIO::OPTIMIZATION_LOSSLESS);

    Samples grey = GreyRamp();
    Apply(cpu, grey);
    // A code the transform gives no number for would be packed as code 0 without a word.
    for (std::size_t i = 0; i < grey.size(); ++i) {
      if (std::isnan(grey[i])) {
        reading.error = path.string() + ": it gives no number (NaN) for the " +
                        std::string(kChannelNames[i % 3]) + " code " + std::to_string(i / 3) +
                        "; a LUT that the board can hold maps every code to a number";
        return reading;
      }
    }
    reading.description.mixesChannels = reading.description.threeD || MixesChannels(cpu, grey);
    if (reading.description.mixesChannels) {
      if (mixing == ChannelMixing::Refuse) {
        reading.error =
            path.string() + ": holds " +
            (reading.description.threeD
                 ? "a " + reading.description.shape
                 : std::string("a transform that mixes the colour channels")) +
            ", which maps each colour as a whole; the board's LUT maps red, green and blue each "
            "through its own curve of 1024 entries and cannot hold it (--approximate takes the "
            "per-channel response along the grey axis)";
        return reading;
      }
      reading.description.approximated = true;
    }
    for (int i = 0; i < kLutEntries; ++i) {
      for (std::size_t c = 0; c < 3; ++c) {
        reading.blocks[c][static_cast<std::size_t>(i)] =
            Code(grey[3 * static_cast<std::size_t>(i) + c]);
      }
    }
    reading.result = kLutFileOk;
  } catch (const std::bad_alloc&) {
    reading.error = path.string() + ": OpenColorIO ran out of memory reading it";
  } catch (const std::exception& error) {
    reading.error = FileError(path, error.what());
  }
  return reading;
}

// ---- kept readings ----

struct FileIdentity {
  std::string path;
  std::uintmax_t bytes = 0;
  std::filesystem::file_time_type modified{};
  ChannelMixing mixing = ChannelMixing::Refuse;
  bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path, ChannelMixing mixing) {
  std::error_code error;
  FileIdentity identity{path.string(), std::filesystem::file_size(path, error), {}, mixing};
  if (error) return std::nullopt;
  identity.modified = std::filesystem::last_write_time(path, error);
  if (error) return std::nullopt;
  return identity;
}

struct KeptReading {
  FileIdentity identity;
  ColourLutReading reading;
};

std::mutex readingsMutex;  // also keeps OpenColorIO's cache clearing apart from a reading
std::vector<KeptReading>& KeptReadings() {
  static std::vector<KeptReading> kept;
  return kept;
}

}  // namespace

ColourLutReading ReadColourLutFile(const std::filesystem::path& path, ChannelMixing mixing) {
  // Asked every time, kept reading or not: a file that went or cannot be opened any more is no
  // LUT, as for the system's own reader.
  if (const auto refusal = RefusalBeforeReading(path)) {
    ColourLutReading reading;
    reading.result = kLutFileCannotOpen;
    reading.error = path.string() + ": " + *refusal;
    return reading;
  }
  const std::lock_guard lock(readingsMutex);
  std::vector<KeptReading>& kept = KeptReadings();
  const std::optional<FileIdentity> identity = IdentityOf(path, mixing);
  if (identity) {
    const auto found = std::find_if(kept.begin(), kept.end(), [&](const KeptReading& entry) {
      return entry.identity == *identity;
    });
    if (found != kept.end()) return found->reading;
  }
  ColourLutReading reading = Read(path, mixing);
  // A refusal is kept too: a stored name that names a refused file is asked for before every
  // frame, and the answer depends on the file's content only.
  if (identity && IdentityOf(path, mixing) == identity) {
    if (kept.size() >= kKeptReadings) kept.erase(kept.begin());
    kept.push_back({*identity, reading});
  }
  return reading;
}

std::vector<std::string> ColourLutExtensions() {
  std::vector<std::string> extensions;
  for (int i = 0; i < OCIO::FileTransform::GetNumFormats(); ++i) {
    const std::string extension = OCIO::FileTransform::GetFormatExtensionByIndex(i);
    if (extension == "lut" ||
        std::find(extensions.begin(), extensions.end(), extension) != extensions.end()) {
      continue;
    }
    extensions.push_back(extension);
  }
  return extensions;
}
