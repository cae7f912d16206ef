// The TCP connection to a remote nub: one owned socket descriptor, closed by its destructor.
#pragma once

#include <utility>

class NubSocket {
 public:
  NubSocket() = default;
  explicit NubSocket(int descriptor) noexcept : descriptor_(descriptor) {}
  NubSocket(NubSocket&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
  NubSocket& operator=(NubSocket&& other) noexcept {
    if (this != &other) {
      Close();
      descriptor_ = std::exchange(other.descriptor_, -1);
    }
    return *this;
  }
  NubSocket(const NubSocket&) = delete;
  NubSocket& operator=(const NubSocket&) = delete;
  ~NubSocket() { Close(); }

  bool Valid() const noexcept { return descriptor_ >= 0; }
  int Descriptor() const noexcept { return descriptor_; }
  void Close() noexcept;

 private:
  int descriptor_ = -1;
};
