/*
 * Implements tag-list storage. Each value is checked and normalised against the kind its tag's top
 * nibble declares as it is added. Lookups therefore only test which variant alternative an entry
 * holds, and fall back to the caller's default on any mismatch. Lists are searched linearly, and
 * the first entry with a tag wins.
 */
#include "hostsdk/tag_list.h"

namespace orvik::hostsdk {

bool TagValue::ConvertTo(TagKind kind) {
  if (const char* const* characters = std::get_if<const char*>(&value_)) {
    const char* pointer = *characters;
    // A null character pointer cannot become a text and is refused.
    if (kind == TagKind::String && pointer != nullptr) {
      value_ = std::string(pointer);
      return true;
    }
    if (kind == TagKind::Pointer) {
      value_.emplace<void*>(const_cast<char*>(pointer));  // the caller's buffer, not a copy
      return true;
    }
    return false;
  }
  // Other values pass only as they already are: an integer never becomes a pointer, and a callback
  // is accepted under a pointer tag. Tag 0 and unknown nibbles match no kind, so Add refuses them.
  return (kind == TagKind::Integer && Integer()) || (kind == TagKind::String && Text()) ||
         (kind == TagKind::Pointer && (Pointer() || Callback()));
}

TagList::TagList(std::initializer_list<TagEntry> entries) {
  for (const TagEntry& entry : entries) {
    // Stops at tag 0 as a raw tag array would, dropping later entries; entries that Add refuses
    // are skipped without notice.
    if (entry.tag == 0) break;
    Add(entry.tag, entry.value);
  }
}

bool TagList::Add(Tag tag, TagValue value) {
  if (!value.ConvertTo(TagKindOf(tag))) return false;
  entries_.push_back(TagEntry{tag, std::move(value)});
  return true;
}

void TagList::Append(const TagList& other) {
  // Copies the entries without checking them again, so this list's earlier entries still win
  // lookups for duplicated tags.
  entries_.insert(entries_.end(), other.entries_.begin(), other.entries_.end());
}

const TagEntry* TagList::Find(Tag tag) const {
  for (const TagEntry& entry : entries_) {
    if (entry.tag == tag) return &entry;
  }
  return nullptr;
}

std::int64_t TagList::GetLong(Tag tag, std::int64_t defaultValue) const {
  const TagEntry* entry = Find(tag);
  const std::int64_t* value = entry ? entry->value.Integer() : nullptr;
  return value ? *value : defaultValue;
}

const char* TagList::GetString(Tag tag, const char* defaultValue) const {
  const TagEntry* entry = Find(tag);
  const std::string* value = entry ? entry->value.Text() : nullptr;
  return value ? value->c_str() : defaultValue;
}

void* TagList::GetPtr(Tag tag, void* defaultValue) const {
  const TagEntry* entry = Find(tag);
  // A callback stored under a pointer tag is not a void*, so GetPtr answers the default for it;
  // GetCallback reads it.
  void* const* value = entry ? entry->value.Pointer() : nullptr;
  return value ? *value : defaultValue;
}

GenericCallback TagList::GetGenericCallback(Tag tag) const {
  const TagEntry* entry = Find(tag);
  const GenericCallback* value = entry ? entry->value.Callback() : nullptr;
  return value ? *value : nullptr;
}

}  // namespace orvik::hostsdk
