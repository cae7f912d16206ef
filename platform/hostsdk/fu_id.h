// A class identifier ("Orvik.Orvik"): the name under which a class is registered and found.
#pragma once

#include <string>
#include <string_view>

namespace orvik::hostsdk {

class FuID {
 public:
  FuID() = default;
  explicit FuID(std::string_view text) : text_(text) {}

  const std::string& Text() const { return text_; }
  bool operator==(const FuID&) const = default;
  bool operator==(std::string_view text) const { return text_ == text; }

 private:
  std::string text_;
};

}  // namespace orvik::hostsdk
