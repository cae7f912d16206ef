// The host's tag lists: ordered (tag, value) pairs that carry options into constructors, attribute
// setters and play requests. The top nibble of a tag says what its value is: 0x1 an integer, 0x3 a
// text, 0x6 a pointer (to an object or to a callback). Tag 0 ends a list.
//
// A lookup answers the first entry with the tag, or the caller's default when the tag is absent or
// holds another kind of value. Texts are copied into the list, so a list never points at a
// caller's temporary buffer; pointers are the caller's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orvik::hostsdk {

using Tag = std::uint64_t;

enum class TagKind : std::uint8_t {
  End = 0,
  Integer = 0x1,
  String = 0x3,
  Pointer = 0x6,
  Unknown = 0xF
};

// The kind a tag's number declares (its top nibble, bits 28 to 31).
constexpr TagKind TagKindOf(Tag tag) {
  if (tag == 0) return TagKind::End;
  switch ((tag >> 28) & 0xF) {
    case 0x1:
      return TagKind::Integer;
    case 0x3:
      return TagKind::String;
    case 0x6:
      return TagKind::Pointer;
    default:
      return TagKind::Unknown;
  }
}

// Any callback is stored as this type and read back as the type its tag promises.
using GenericCallback = void (*)();

class TagValue {
 public:
  TagValue(std::int64_t integer) : value_(integer) {}             // NOLINT: implicit on purpose
  TagValue(int integer) : value_(std::int64_t{integer}) {}        // NOLINT
  TagValue(std::string_view text) : value_(std::string(text)) {}  // NOLINT
  // A character pointer is a text under a text tag and a plain pointer under a pointer tag (a file
  // name to play, say); the list decides when the entry is added.
  TagValue(const char* characters) : value_(characters) {}               // NOLINT
  TagValue(void* pointer) : value_(pointer) {}                           // NOLINT
  TagValue(std::nullptr_t) : value_(static_cast<void*>(nullptr)) {}      // NOLINT
  TagValue(const void* pointer) : value_(const_cast<void*>(pointer)) {}  // NOLINT
  template <typename R, typename... A>
  TagValue(R (*callback)(A...))  // NOLINT
      : value_(reinterpret_cast<GenericCallback>(callback)) {}

  // Turns the value into what a tag of `kind` stores; false when it cannot be one.
  bool ConvertTo(TagKind kind);
  const std::int64_t* Integer() const { return std::get_if<std::int64_t>(&value_); }
  const std::string* Text() const { return std::get_if<std::string>(&value_); }
  void* const* Pointer() const { return std::get_if<void*>(&value_); }
  const GenericCallback* Callback() const { return std::get_if<GenericCallback>(&value_); }

 private:
  std::variant<std::int64_t, std::string, void*, GenericCallback, const char*> value_;
};

struct TagEntry {
  Tag tag;
  TagValue value;
};

class TagList {
 public:
  TagList() = default;
  // Entries up to the first tag 0; an entry whose value does not match its tag's kind is left out.
  TagList(std::initializer_list<TagEntry> entries);

  // Appends one entry; false (and nothing added) for tag 0 or a value of another kind than the
  // tag declares.
  bool Add(Tag tag, TagValue value);
  // Appends every entry of `other`, after this list's own.
  void Append(const TagList& other);

  bool Contains(Tag tag) const { return Find(tag) != nullptr; }
  std::size_t Size() const { return entries_.size(); }
  const std::vector<TagEntry>& Entries() const { return entries_; }

  std::int64_t GetLong(Tag tag, std::int64_t defaultValue) const;
  // The text under the tag; `defaultValue` (may be null) when absent.
  const char* GetString(Tag tag, const char* defaultValue) const;
  void* GetPtr(Tag tag, void* defaultValue) const;
  template <typename Callback>
  Callback GetCallback(Tag tag) const {
    const GenericCallback generic = GetGenericCallback(tag);
    return generic ? reinterpret_cast<Callback>(generic) : nullptr;
  }

 private:
  const TagEntry* Find(Tag tag) const;
  GenericCallback GetGenericCallback(Tag tag) const;

  std::vector<TagEntry> entries_;
};

}  // namespace orvik::hostsdk
