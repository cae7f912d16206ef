/*
 * Answers the Object base's attributes from the tag list it was constructed with. CopyAttr finds
 * the first entry with the given tag and writes it into the caller's buffer according to the kind
 * of value stored. GetAttr and GetAttrPtr check the tag's kind first and fall back to their
 * default whenever CopyAttr answers false.
 */
#include "hostsdk/object.h"

#include <cstring>
#include <limits>

namespace orvik::hostsdk {

Object::Object(Registry* record, const ScriptVal& value, const TagList& tags)
    : record_(record), value_(value), attributes_(tags) {}

Object::~Object() = default;

bool Object::SetAttrsTagList(const TagList&) { return false; }

bool Object::CopyAttr(Tag tag, void* out) {
  if (out == nullptr) return false;
  for (const TagEntry& entry : attributes_.Entries()) {
    // Only the first entry with a matching tag is examined; it alone decides the answer.
    if (entry.tag != tag) continue;
    if (const std::int64_t* integer = entry.value.Integer()) {
      if (*integer < std::numeric_limits<std::int32_t>::min() ||
          *integer > std::numeric_limits<std::int32_t>::max()) {
        // Values outside 32 bits answer false rather than being cut: 2147483648 fails, 2147483647
        // is copied.
        return false;
      }
      const auto narrow = static_cast<std::int32_t>(*integer);
      std::memcpy(out, &narrow, sizeof narrow);
      return true;
    }
    if (const std::string* text = entry.value.Text()) {
      const char* characters = text->c_str();
      // Writes the address of the characters held in this object's attribute list, not a copy of
      // the text.
      std::memcpy(out, &characters, sizeof characters);
      return true;
    }
    if (void* const* pointer = entry.value.Pointer()) {
      std::memcpy(out, pointer, sizeof *pointer);
      return true;
    }
    return false;  // callbacks are not attributes
  }
  return false;
}

std::int32_t Object::GetAttr(Tag tag, std::int32_t defaultValue) {
  // Only Integer-kind tags are looked up; any other tag answers the default without calling
  // CopyAttr.
  if (TagKindOf(tag) != TagKind::Integer) return defaultValue;
  std::int32_t value = 0;
  return CopyAttr(tag, &value) ? value : defaultValue;
}

void* Object::GetAttrPtr(Tag tag, void* defaultValue) {
  const TagKind kind = TagKindOf(tag);
  if (kind != TagKind::Pointer && kind != TagKind::String) return defaultValue;
  // A String tag comes back as the address of the text's characters.
  void* value = nullptr;
  return CopyAttr(tag, &value) ? value : defaultValue;
}

}  // namespace orvik::hostsdk
