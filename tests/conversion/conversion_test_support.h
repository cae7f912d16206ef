// Shared helpers of the frame-conversion tests.
#pragma once

#include "cpu_dispatch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace orvik::conversion::testing {

// Names of every kernel set the running processor supports, reference first.
inline std::vector<std::string> SupportedVariantNames() {
  std::vector<std::string> names;
  for (const ConversionKernels* kernels : SupportedConversionKernels()) {
    names.emplace_back(kernels->name);
  }
  return names;
}

// Test-name suffix for a kernel-set parameter.
inline std::string VariantTestName(const ::testing::TestParamInfo<std::string>& info) {
  return info.param;
}

// Makes a kernel set active for the life of the object, then goes back to the one before.
class ScopedKernels {
 public:
  explicit ScopedKernels(const std::string& name) : previous_(ActiveConversionKernels().name) {
    ok_ = UseConversionKernels(name);
  }
  ~ScopedKernels() { UseConversionKernels(previous_); }
  ScopedKernels(const ScopedKernels&) = delete;
  ScopedKernels& operator=(const ScopedKernels&) = delete;
  bool ok() const { return ok_; }

 private:
  std::string previous_;
  bool ok_ = false;
};

inline std::vector<std::uint8_t> RandomBytes(std::size_t count, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<std::uint8_t> bytes(count);
  for (std::uint8_t& value : bytes) {
    value = static_cast<std::uint8_t>(byte(generator));
  }
  return bytes;
}

inline std::uint32_t WordAt(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  return std::uint32_t{bytes.at(offset)} | std::uint32_t{bytes.at(offset + 1)} << 8 |
         std::uint32_t{bytes.at(offset + 2)} << 16 | std::uint32_t{bytes.at(offset + 3)} << 24;
}

// A row of `width` copies of one pixel.
inline std::vector<std::uint8_t> UniformRow(std::uint32_t width, std::uint8_t red,
                                            std::uint8_t green, std::uint8_t blue) {
  std::vector<std::uint8_t> row;
  for (std::uint32_t x = 0; x < width; ++x) {
    row.insert(row.end(), {red, green, blue});
  }
  return row;
}

}  // namespace orvik::conversion::testing
