/*
 * Picks the row-kernel set that conversions use by testing each built set against the running
 * processor in kPreference order, fastest first, and taking the first one it can run. The choice
 * is held in one atomic pointer, set on first use from ORVIK_CONVERSION when that names a runnable
 * set, and otherwise from the best supported set. UseConversionKernels can replace it later. Sets
 * are recognised by address, so only the known kernel objects are ever accepted.
 */
#include "cpu_dispatch.h"

#include <atomic>
#include <cstdlib>
#include <iterator>

namespace orvik::conversion {

namespace {

// Compares addresses, not names, so any other set answers false; on builds that are not x86, only
// the reference set runs.
bool ProcessorRuns(const ConversionKernels& kernels) {
  if (&kernels == &kReferenceKernels) {
    return true;
  }
#if defined(__x86_64__) || defined(__i386__)
  // libgcc checks the operating system's register saving (XCR0) before it reports AVX2 or AVX-512.
  if (&kernels == &kAvx512Kernels) {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi");
  }
  if (&kernels == &kAvx2Kernels) {
    return __builtin_cpu_supports("avx2");
  }
  if (&kernels == &kSsse3Kernels) {
    return __builtin_cpu_supports("ssse3");
  }
#endif
  return false;
}

// Fastest first.
constexpr const ConversionKernels* kPreference[] = {
#if defined(__x86_64__) || defined(__i386__)
    &kAvx512Kernels,
    &kAvx2Kernels,
    &kSsse3Kernels,
#endif
    &kReferenceKernels,
};

const ConversionKernels& BestSupported() {
  for (const ConversionKernels* kernels : kPreference) {
    if (ProcessorRuns(*kernels)) {
      return *kernels;
    }
  }
  // Not reached while kReferenceKernels stays in kPreference, since ProcessorRuns accepts it
  // unconditionally.
  return kReferenceKernels;
}

const ConversionKernels* Named(std::string_view name) {
  if (name == "auto") {
    return &BestSupported();
  }
  for (const ConversionKernels* kernels : kPreference) {
    if (name == kernels->name) {
      // A built set the processor cannot run gives null instead of a fallback, so
      // UseConversionKernels leaves the active set unchanged.
      return ProcessorRuns(*kernels) ? kernels : nullptr;
    }
  }
  return nullptr;
}

const ConversionKernels& StartUpChoice() {
  if (const char* requested = std::getenv("ORVIK_CONVERSION")) {
    // An unknown or unrunnable name is ignored, and the best supported set is used instead.
    if (const ConversionKernels* kernels = Named(requested)) {
      return *kernels;
    }
  }
  return BestSupported();
}

std::atomic<const ConversionKernels*>& ActiveSlot() {
  // Chosen once, thread-safely, by the first caller.
  static std::atomic<const ConversionKernels*> active{&StartUpChoice()};
  return active;
}

}  // namespace

std::vector<const ConversionKernels*> BuiltConversionKernels() {
  // Reversed, so the reference set comes first and the fastest last.
  return {std::rbegin(kPreference), std::rend(kPreference)};
}

bool ProcessorRunsKernels(const ConversionKernels& kernels) { return ProcessorRuns(kernels); }

std::vector<const ConversionKernels*> SupportedConversionKernels() {
  std::vector<const ConversionKernels*> supported;
  for (auto it = std::rbegin(kPreference); it != std::rend(kPreference); ++it) {
    if (ProcessorRuns(**it)) {
      supported.push_back(*it);
    }
  }
  return supported;
}

const ConversionKernels& ActiveConversionKernels() {
  // The acquire load pairs with the release store in UseConversionKernels.
  return *ActiveSlot().load(std::memory_order_acquire);
}

bool UseConversionKernels(std::string_view name) {
  const ConversionKernels* kernels = Named(name);
  if (kernels == nullptr) {
    return false;
  }
  ActiveSlot().store(kernels, std::memory_order_release);
  return true;
}

RowUnpacker ActiveRowUnpacker(std::uint32_t frameBufferFormat) {
  const auto member = UnpackerOf(FrameBufferFormatFactsOf(frameBufferFormat).written);
  // The unpacker is read from the set active at this call, so a later switch affects only later
  // calls.
  return member == nullptr ? nullptr : ActiveConversionKernels().*member;
}

}  // namespace orvik::conversion

const char* InitialiseFrameConversion() {
  return orvik::conversion::ActiveConversionKernels().name;
}
