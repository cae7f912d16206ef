/*
 * Implements the Preview base's default behaviour. Construction and SetAttrsTagList both read the
 * frame limit from a tag list, and CopyAttr answers it. The open, close, stop and play calls only
 * flip the flags that IsOpen and IsPlaying report. Temporary files, saving and image output do
 * nothing or answer false here. Both play variants call the virtual PlayTags, so a device that
 * overrides only PlayTags changes all three entry points.
 */
#include "hostsdk/preview.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "hostsdk/host_tags.h"

namespace orvik::hostsdk {

namespace {

// Absent reads as -1. The limit is stored only when it lies in 0..INT32_MAX; for example, -3 or
// 5000000000 leaves `limit` untouched and answers false.
bool ReadFrameLimit(const TagList& tags, std::int32_t& limit) {
  const std::int64_t value = tags.GetLong(kPreviewFrameLimit, -1);
  if (value < 0 || value > std::numeric_limits<std::int32_t>::max()) return false;
  limit = static_cast<std::int32_t>(value);
  return true;
}

}  // namespace

const FuID Preview::ClassID("Preview");

Preview::Preview(Registry* record, const ScriptVal& value, const TagList& tags)
    : Object(record, value, tags) {
  // The result is ignored, so without a valid tag FrameLimit keeps its in-class default of
  // INT32_MAX.
  ReadFrameLimit(tags, FrameLimit);
}

Preview::~Preview() = default;

bool Preview::SetAttrsTagList(const TagList& tags) {
  // Read before the base call so the limit is taken even when the base takes nothing; the method
  // answers true if either side took something.
  const bool took = ReadFrameLimit(tags, FrameLimit);
  return Object::SetAttrsTagList(tags) || took;
}

bool Preview::CopyAttr(Tag tag, void* out) {
  if (tag == kPreviewFrameLimit && out != nullptr) {
    // Copies the raw int32 bytes, so `out` must point at four writable bytes; a null `out` falls
    // through to the base.
    std::memcpy(out, &FrameLimit, sizeof FrameLimit);
    return true;
  }
  return Object::CopyAttr(tag, out);
}

bool Preview::SetPreview(Preview* linked) {
  linked_ = linked;
  return true;
}

void Preview::OutputImage(Image*) {}

bool Preview::OpenTags(const TagList&) {
  open_ = true;
  return true;
}

bool Preview::Close() {
  Stop();
  open_ = false;
  return true;
}

void Preview::Stop() { playing_ = false; }

void Preview::OnCreated() {}

bool Preview::DeleteTempFile() { return false; }

bool Preview::SavePreviewAs(const TagList&) { return false; }

bool Preview::PlayClipTags(const TagList& tags) { return PlayTags(tags); }

bool Preview::PlayFromTags(const TagList& tags) { return PlayTags(tags); }

bool Preview::MakeTempFilenameTags(const TagList&) { return false; }

bool Preview::PlayTags(const TagList&) {
  playing_ = true;
  return true;
}

void Preview::SetFileName(std::string_view name) {
  // Room is kept for the NUL: a 300-character name keeps its first 259 characters and
  // FileName[259] becomes '\0'.
  const std::size_t length = std::min(name.size(), FileName.size() - 1);
  std::copy_n(name.begin(), length, FileName.begin());
  FileName[length] = '\0';
}

std::string_view Preview::FileNameText() const {
  // Stops at the first NUL, so a name with an embedded NUL is cut there; with no NUL the view
  // spans the whole array.
  const auto end = std::find(FileName.begin(), FileName.end(), '\0');
  return {FileName.data(), static_cast<std::size_t>(end - FileName.begin())};
}

}  // namespace orvik::hostsdk
