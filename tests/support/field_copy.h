// The records' fields are unaligned and the test macros bind references to their arguments:
// compare a copy of a field, never the field itself.
#pragma once

template <class T>
constexpr T Copy(T value) {
  return value;
}
