// Choice of the row-kernel set for the running processor.
//
// The best set the processor supports is chosen once, at the first conversion or when the output
// engine starts (InitialiseFrameConversion; calling it again changes nothing). ORVIK_CONVERSION in
// the environment can name a set ("reference", "ssse3", "avx2", "avx512"); tests and benchmarks can
// also switch sets while nothing is converting.
#pragma once

#include "conversion_kernels.h"

#include <string_view>
#include <vector>

namespace orvik::conversion {

// Every set built into the library, whether or not the running processor can execute it.
std::vector<const ConversionKernels*> BuiltConversionKernels();

// Whether the running processor can execute a set.
bool ProcessorRunsKernels(const ConversionKernels& kernels);

// Every set built into the library that the running processor can execute: reference first, fastest
// last.
std::vector<const ConversionKernels*> SupportedConversionKernels();

// The set conversions use now.
const ConversionKernels& ActiveConversionKernels();

// Makes the named set active ("auto" means the best supported one). False, and nothing changed,
// when no such set exists or the processor cannot run it.
bool UseConversionKernels(std::string_view name);

// The active set's unpacker of a frame-buffer format; null for a format the engine does not write.
RowUnpacker ActiveRowUnpacker(std::uint32_t frameBufferFormat);

}  // namespace orvik::conversion

// Start-up of the frame conversion: picks the kernel set (once) and answers its name.
const char* InitialiseFrameConversion();
