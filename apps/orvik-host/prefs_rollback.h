// What a refused change among several puts back, so that a command either does all it was asked
// or nothing: the bytes of the stored records as they were before (read through the registry, and
// written back byte for byte), and the board's card registers (the routing, format, LUT window and
// every other field the changes wrote), read before and written back where they changed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct BoardInfo;

namespace orvik::host {

class StoredRecordSnapshot {
 public:
  // Every value of the key `keyName` that the card output or the output manager writes; a value
  // that is not there is remembered as missing.
  static StoredRecordSnapshot Take(const std::string& keyName);
  // Writes each value back as it was (and removes a value that was missing); false when the store
  // refused a write.
  bool Restore() const;

 private:
  struct Value {
    std::string name;
    bool present = false;
    std::uint32_t type = 0;
    std::vector<std::uint8_t> bytes;
  };
  std::string keyName_;
  std::vector<Value> values_;
};

class BoardRegisterSnapshot {
 public:
  // The card registers of `board`, read through a driver connection of its own; nullopt when the
  // board cannot be opened or its first register cannot be read.
  static std::optional<BoardRegisterSnapshot> Take(const BoardInfo& board);
  // Writes back every register whose value differs now; answers how many were written, or nullopt
  // when a read or write failed.
  std::optional<std::size_t> Restore() const;

 private:
  std::uint32_t boardType_ = 0;
  std::uint32_t boardNumber_ = 0;
  std::vector<std::uint32_t> registers_;
};

}  // namespace orvik::host
