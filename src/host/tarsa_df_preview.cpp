#include "tarsa_df_preview.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "hostsdk/clip.h"
#include "hostsdk/fusion_doc.h"
#include "hostsdk/image.h"
#include "output_manager.h"
#include "temp_file_name.h"

using orvik::hostsdk::Clip;
using orvik::hostsdk::FusionDoc;
using orvik::hostsdk::Image;
using orvik::hostsdk::Object;
using orvik::hostsdk::Registry;
using orvik::hostsdk::ScriptVal;
using orvik::hostsdk::Tag;
using orvik::hostsdk::TagList;

namespace {

// Built once at load: every device is constructed with it.
const ScriptVal kPreviewScriptValue(kPreviewScriptValueType);

// An integer tag as a frame number; a value beyond 32 bits is held at the nearest end.
std::int32_t FrameTag(const TagList& tags, Tag tag, std::int32_t defaultValue) {
  const std::int64_t value = tags.GetLong(tag, defaultValue);
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

TarsaDFPreview::TarsaDFPreview(Registry* record)
    : Preview(record, kPreviewScriptValue, TagList{}) {}

// Only the base goes: the temporary file stays for the host (Close removes it).
TarsaDFPreview::~TarsaDFPreview() = default;

Object* TarsaDFPreview::Factory(Registry* record, const ScriptVal&, const TagList&) {
  try {
    // The host takes the new device over.
    return std::make_unique<TarsaDFPreview>(record).release();
  } catch (...) {
    return nullptr;
  }
}

bool TarsaDFPreview::SetAttrsTagList(const TagList& tags) {
  try {
    bool took = false;
    if (tags.Contains(kRangeStartTag)) {
      RangeStart = FrameTag(tags, kRangeStartTag, RangeStart);
      took = true;
    }
    if (tags.Contains(kRangeEndTag)) {
      RangeEnd = FrameTag(tags, kRangeEndTag, RangeEnd);
      took = true;
    }
    if (Preview::SetAttrsTagList(tags)) took = true;
    // A current frame moves the device there and stops it playing.
    const std::int32_t frame = FrameTag(tags, kCurrentFrameTag, -1);
    if (frame >= 0) {
      Stop();
      CurrentFrame = frame;
    }
    return took;
  } catch (...) {
    return false;
  }
}

bool TarsaDFPreview::CopyAttr(Tag tag, void* out) {
  try {
    if (tag == kDeviceVersionAttr) {
      if (out == nullptr) return false;
      std::memcpy(out, &kDeviceVersion, sizeof kDeviceVersion);
      return true;
    }
    if (tag == kRegistrationDataAttr) {
      // The class's registration record: the host only passes it through.
      if (out == nullptr) return false;
      const Registry* record = GetRegistry();
      std::memcpy(out, &record, sizeof record);
      return true;
    }
    return Preview::CopyAttr(tag, out);
  } catch (...) {
    return false;
  }
}

void TarsaDFPreview::OutputImage(Image* image) {
  try {
    if (image == nullptr || image->Width() <= 0 || image->Height() <= 0) return;
    const std::size_t bytes =
        static_cast<std::size_t>(image->Width()) * static_cast<std::size_t>(image->Height()) * 4;
    // Not zero-filled: the host writes the packed rows into the first three quarters, and the
    // output manager reads nothing beyond them.
    std::unique_ptr<std::uint8_t[]> frame;
    try {
      frame = std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
    } catch (const std::bad_alloc&) {
      return;
    }
    // Packed B, G, R rows, bottom row first: what the output manager takes.
    if (!image->BGRAtoBGR({frame.get(), bytes})) return;
    OutputFrame(frame.get(), image->Width(), image->Height());
  } catch (...) {}
}

bool TarsaDFPreview::Close() {
  try {
    Preview::Close();
    if (IsTempFile) DeleteTempFile();
  } catch (...) {}
  ResetRange();
  return true;
}

void TarsaDFPreview::Stop() {
  try {
    Preview::Stop();
  } catch (...) {}
}

bool TarsaDFPreview::DeleteTempFile() {
  if (!IsTempFile) return false;
  // The host may never have written the file: a failed removal is no failure of the device.
  std::remove(FileName.data());
  return true;
}

bool TarsaDFPreview::PlayClipTags(const TagList& tags) {
  try {
    const char* name = nullptr;
    if (const auto* clip = static_cast<const Clip*>(tags.GetPtr(kClipToPlayTag, nullptr))) {
      name = clip->GetName();
    } else {
      name = static_cast<const char*>(tags.GetPtr(kFileToPlayTag, FileName.data()));
    }
    if (name == nullptr) return false;

    RangeStart = std::max(FrameTag(tags, kRangeStartTag, RangeStart), 0);
    RangeEnd = std::min(FrameTag(tags, kRangeEndTag, RangeEnd), FrameLimit);
    CurrentFrame = std::max(FrameTag(tags, kCurrentFrameTag, CurrentFrame), RangeStart);
    if (CurrentFrame >= RangeEnd) {
      // The frame before the end, held at the lowest frame number for an end that low.
      CurrentFrame = static_cast<std::int32_t>(std::max<std::int64_t>(
          std::int64_t{RangeEnd} - 1, std::numeric_limits<std::int32_t>::min()));
    }
    PlayTags(tags);
    return true;
  } catch (...) {
    return false;
  }
}

bool TarsaDFPreview::PlayFromTags(const TagList& tags) {
  try {
    CurrentFrame = FrameTag(tags, kCurrentFrameTag, CurrentFrame);
    PlayTags(tags);
    return true;
  } catch (...) {
    return false;
  }
}

bool TarsaDFPreview::MakeTempFilenameTags(const TagList& tags) {
  try {
    const void* owner = tags.GetPtr(kTempFileOwnerTag, nullptr);
    if (owner == nullptr || Document == nullptr) return false;
    const std::string folder = Document->GetMappedPath(orvik::hostsdk::kPreviewsAlias);
    if (folder.empty()) return false;
    // An existing folder is what we want; any other failure shows when the host writes the file.
    ::mkdir(folder.c_str(), 0777);
    SetFileName(MakeTempFileName(folder, static_cast<std::uint64_t>(::getpid()), owner));
    IsTempFile = true;
    return true;
  } catch (...) {
    return false;
  }
}

void TarsaDFPreview::ResetRange() {
  RangeStart = kNoRangeStart;
  RangeEnd = kNoRangeEnd;
  CurrentFrame = 0;
}
