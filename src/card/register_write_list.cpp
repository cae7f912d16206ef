#include "card/register_write_list.h"

#include <cstring>

bool RegisterWriteList::Add(const RegisterField& field, std::uint32_t value) {
  // A full list, or one whose count is already past the end, takes nothing more.
  if (count >= kCapacity) return false;
  entries[count] = {field.registerNumber, field.mask, field.shift, value};
  ++count;
  return true;
}

void RegisterWriteList::Clear() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }

std::span<const RegisterWrite> RegisterWriteList::Writes() const {
  if (count > kCapacity) return {};
  return std::span(entries).first(count);
}
