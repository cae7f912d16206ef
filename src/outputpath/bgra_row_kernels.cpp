/*
 * Supplies the reference BGRA-to-YCbCr row kernel that every faster kernel set falls back on, and
 * chooses which kernel set the output path runs. The four fixed-point matrices are built at
 * compile time and looked up by matrix and range. The reference turns each 8-bit level into a
 * 10-bit code and works out each Y, Cb and Cr with the exact formula. Kernel sets are told apart
 * by address. SupportedBgraRowKernels lists the sets the processor runs, BgraRowKernelsNamed maps
 * a name onto one of them, and ActiveBgraRowKernels fixes that choice on its first call.
 */
#include "bgra_row_kernels.h"

#include <array>
#include <cstdlib>

#include "colour_space.h"

namespace orvik::outputpath {

// Both are defined whatever the build target, so their addresses always exist for the comparisons
// below.
extern const BgraRowKernels kAvx2BgraRowKernels;
extern const BgraRowKernels kAvx512BgraRowKernels;

namespace {

using colour::RgbRange;
using colour::YCbCrMatrix;

// The index is 2 for Bt709 plus 1 for SMPTE range, the order BgraRowMatrixOf depends on.
constexpr std::array<BgraRowMatrix, 4> kMatrices{
    MakeBgraRowMatrix(YCbCrMatrix::Bt601, RgbRange::Cgr),
    MakeBgraRowMatrix(YCbCrMatrix::Bt601, RgbRange::Smpte),
    MakeBgraRowMatrix(YCbCrMatrix::Bt709, RgbRange::Cgr),
    MakeBgraRowMatrix(YCbCrMatrix::Bt709, RgbRange::Smpte),
};

// On CGR (fill 3), level 255 gives 1020 | 3 = 1023 and level 128 gives 512 | 2 = 514; on SMPTE
// (fill 0) the low bits stay zero, so 255 gives 1020.
int CodeOfLevel(std::byte level, std::int32_t fill) {
  const int n = std::to_integer<int>(level);
  return n << 2 | ((n >> 6) & fill);
}

void BgraRowToYCbCrReference(std::span<const std::byte> row, const BgraRowMatrix& matrix,
                             std::span<std::uint16_t> y, std::span<std::uint16_t> cb,
                             std::span<std::uint16_t> cr) {
  BgraPixelsToYCbCrReference(row, matrix, 0, y, cb, cr);
}

const BgraRowKernels kReferenceBgraRowKernels{"reference", BgraRowToYCbCrReference};

// Compares addresses, so a copy of a kernel set is never recognised; outside x86-64 GCC builds
// only the reference counts as runnable.
bool ProcessorRuns(const BgraRowKernels& kernels) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (&kernels == &kAvx2BgraRowKernels) return __builtin_cpu_supports("avx2");
  if (&kernels == &kAvx512BgraRowKernels) {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl");
  }
#endif
  return &kernels == &kReferenceBgraRowKernels;
}

// The conversion library's set names, slowest first, with the kernel each stands for here: this
// stage has no SSSE3 kernel of its own, so that takes the reference.
struct NamedChoice {
  std::string_view name;
  const BgraRowKernels* kernels;
};
const std::array<NamedChoice, 4>& Choices() {
  static const std::array<NamedChoice, 4> choices{{
      {"reference", &kReferenceBgraRowKernels},
      {"ssse3", &kReferenceBgraRowKernels},
      {"avx2", &kAvx2BgraRowKernels},
      {"avx512", &kAvx512BgraRowKernels},
  }};
  return choices;
}

}  // namespace

// Any matrix other than Bt709 takes a Bt601 entry, and any range other than SMPTE a CGR one.
const BgraRowMatrix& BgraRowMatrixOf(YCbCrMatrix matrix, RgbRange range) {
  return kMatrices[(matrix == YCbCrMatrix::Bt709 ? 2 : 0) + (range == RgbRange::Smpte ? 1 : 0)];
}

void BgraPixelsToYCbCrReference(std::span<const std::byte> row, const BgraRowMatrix& matrix,
                                std::size_t first, std::span<std::uint16_t> y,
                                std::span<std::uint16_t> cb, std::span<std::uint16_t> cr) {
  const ColourSpace space{matrix.matrix, matrix.range};
  // Chroma is written only at even absolute x, to slot x / 2, so an odd `first` still lands each
  // pixel in its own slot; `row` must hold 4 * y.size() bytes.
  for (std::size_t x = first; x < y.size(); ++x) {
    const std::span<const std::byte> pixel = row.subspan(4 * x, 4);
    const int r = CodeOfLevel(pixel[2], matrix.fill);
    const int g = CodeOfLevel(pixel[1], matrix.fill);
    const int b = CodeOfLevel(pixel[0], matrix.fill);
    y[x] = ExactYCbCrComponentOfRgb(0, r, g, b, space);
    if (x % 2 == 0) {
      cb[x / 2] = ExactYCbCrComponentOfRgb(1, r, g, b, space);
      cr[x / 2] = ExactYCbCrComponentOfRgb(2, r, g, b, space);
    }
  }
}

std::uint16_t BgraPixelComponentReference(std::span<const std::byte> row,
                                          const BgraRowMatrix& matrix, std::size_t x,
                                          std::size_t component) {
  const std::span<const std::byte> pixel = row.subspan(4 * x, 4);
  return ExactYCbCrComponentOfRgb(
      component, CodeOfLevel(pixel[2], matrix.fill), CodeOfLevel(pixel[1], matrix.fill),
      CodeOfLevel(pixel[0], matrix.fill), ColourSpace{matrix.matrix, matrix.range});
}

std::vector<const BgraRowKernels*> SupportedBgraRowKernels() {
  std::vector<const BgraRowKernels*> supported{&kReferenceBgraRowKernels};
  if (ProcessorRuns(kAvx2BgraRowKernels)) supported.push_back(&kAvx2BgraRowKernels);
  if (ProcessorRuns(kAvx512BgraRowKernels)) supported.push_back(&kAvx512BgraRowKernels);
  return supported;
}

const BgraRowKernels& BgraRowKernelsNamed(std::string_view name) {
  // A name matching no entry, such as "auto" or an empty one, keeps this default, the fastest
  // supported set; "ssse3" resolves to the reference.
  const BgraRowKernels* chosen = SupportedBgraRowKernels().back();
  for (const NamedChoice& choice : Choices()) {
    if (choice.name != name) continue;
    chosen = choice.kernels;
    // A processor without the named set's instructions gets the fastest set it runs.
    if (!ProcessorRuns(*chosen)) chosen = SupportedBgraRowKernels().back();
  }
  return *chosen;
}

const BgraRowKernels& ActiveBgraRowKernels() {
  // Evaluated once, on the first call; later changes to ORVIK_CONVERSION are not seen.
  static const BgraRowKernels& active = []() -> const BgraRowKernels& {
    const char* requested = std::getenv("ORVIK_CONVERSION");
    return BgraRowKernelsNamed(requested != nullptr ? requested : "auto");
  }();
  return active;
}

}  // namespace orvik::outputpath
