/*
 * Chooses the set of monitor line kernels that runs on this processor. A fixed list, fastest
 * first, is filtered by ProcessorRuns, and the first entry that passes becomes the active set on
 * first use, held in one atomic slot. UseMonitorLineKernels replaces it by name, and
 * ActiveMonitorLineKernels reads it.
 */
#include "monitor_line_kernels.h"

#include <atomic>
#include <iterator>

namespace orvik::cli {
namespace {

// Answers 0 pixels and lists no pairs, so the caller's table path decodes the whole line.
std::uint32_t DecodeNoBlock(std::span<const std::byte>, std::uint32_t, std::uint32_t,
                            const YCbCrFixedCoefficients&, std::uint8_t*,
                            std::vector<std::uint32_t>&, std::uint16_t*, std::uint16_t*) {
  return 0;
}

std::uint32_t UnpackNoBlock(std::span<const std::byte>, std::uint32_t, std::uint32_t,
                            std::uint16_t*, std::uint16_t*) {
  return 0;
}

// Any set not matched here reports false.
bool ProcessorRuns(const MonitorLineKernels& kernels) {
  if (&kernels == &kReferenceMonitorLineKernels) return true;
#if defined(__x86_64__) || defined(__i386__)
  // libgcc checks that the operating system saves the AVX registers before it reports AVX2.
  if (&kernels == &kAvx2MonitorLineKernels) return __builtin_cpu_supports("avx2");
#endif
  return false;
}

// Fastest first.
constexpr const MonitorLineKernels* kPreference[] = {
#if defined(__x86_64__) || defined(__i386__)
    &kAvx2MonitorLineKernels,
#endif
    &kReferenceMonitorLineKernels,
};

const MonitorLineKernels& BestSupported() {
  for (const MonitorLineKernels* kernels : kPreference) {
    if (ProcessorRuns(*kernels)) return *kernels;
  }
  return kReferenceMonitorLineKernels;
}

std::atomic<const MonitorLineKernels*>& ActiveSlot() {
  // A function-local static, so BestSupported runs once, on first use.
  static std::atomic<const MonitorLineKernels*> active{&BestSupported()};
  return active;
}

}  // namespace

const MonitorLineKernels kReferenceMonitorLineKernels{"reference", DecodeNoBlock, UnpackNoBlock};

std::vector<const MonitorLineKernels*> SupportedMonitorLineKernels() {
  std::vector<const MonitorLineKernels*> supported;
  // Walking backwards turns the fastest-first list into reference-first order.
  for (auto it = std::rbegin(kPreference); it != std::rend(kPreference); ++it) {
    if (ProcessorRuns(**it)) supported.push_back(*it);
  }
  return supported;
}

const MonitorLineKernels& ActiveMonitorLineKernels() {
  return *ActiveSlot().load(std::memory_order_acquire);
}

bool UseMonitorLineKernels(std::string_view name) {
  for (const MonitorLineKernels* kernels : kPreference) {
    if (name == kernels->name && ProcessorRuns(*kernels)) {
      // The release pairs with the acquire load in ActiveMonitorLineKernels.
      ActiveSlot().store(kernels, std::memory_order_release);
      return true;
    }
  }
  return false;
}

}  // namespace orvik::cli
