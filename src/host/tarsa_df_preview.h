// The preview device "Orvik Preview": a host Preview whose only real work is to hand every image
// the host shows in it to the output manager. The rest is the play-range bookkeeping and the
// temporary-file housekeeping that the host's preview protocol expects of a device.
#pragma once

#include <cstdint>
#include <limits>

#include "hostsdk/host_tags.h"
#include "hostsdk/preview.h"
#include "hostsdk/registry.h"
#include "hostsdk/script_val.h"
#include "hostsdk/tag_list.h"

// Tags and attributes the preview device reads and answers (the host library's own numbers).
inline constexpr orvik::hostsdk::Tag kRangeStartTag = orvik::hostsdk::kPreviewRangeStart;
inline constexpr orvik::hostsdk::Tag kRangeEndTag = orvik::hostsdk::kPreviewRangeEnd;
inline constexpr orvik::hostsdk::Tag kCurrentFrameTag = orvik::hostsdk::kPreviewCurrentFrame;
inline constexpr orvik::hostsdk::Tag kDeviceVersionAttr = orvik::hostsdk::kPreviewDeviceVersion;
inline constexpr orvik::hostsdk::Tag kRegistrationDataAttr =
    orvik::hostsdk::kPreviewRegistrationData;
inline constexpr orvik::hostsdk::Tag kClipToPlayTag = orvik::hostsdk::kPreviewClipToPlay;
inline constexpr orvik::hostsdk::Tag kFileToPlayTag = orvik::hostsdk::kPreviewFileToPlay;
inline constexpr orvik::hostsdk::Tag kTempFileOwnerTag = orvik::hostsdk::kPreviewTempFileOwner;
// What the device answers for kDeviceVersionAttr.
inline constexpr std::int32_t kDeviceVersion = 53011;
// The value type of the script value every device is constructed with.
inline constexpr std::int32_t kPreviewScriptValueType = 512;

class TarsaDFPreview : public orvik::hostsdk::Preview {
 public:
  static constexpr std::int32_t kNoRangeStart = -1;
  static constexpr std::int32_t kNoRangeEnd = std::numeric_limits<std::int32_t>::max();

  explicit TarsaDFPreview(orvik::hostsdk::Registry* record);
  ~TarsaDFPreview() override;

  // The class's factory (registration tag 0x60000000); null when the device cannot be made.
  static orvik::hostsdk::Object* Factory(orvik::hostsdk::Registry* record,
                                         const orvik::hostsdk::ScriptVal& value,
                                         const orvik::hostsdk::TagList& tags);

  bool SetAttrsTagList(const orvik::hostsdk::TagList& tags) override;
  bool CopyAttr(orvik::hostsdk::Tag tag, void* out) override;
  void OutputImage(orvik::hostsdk::Image* image) override;
  bool Close() override;
  void Stop() override;
  bool DeleteTempFile() override;
  bool PlayClipTags(const orvik::hostsdk::TagList& tags) override;
  bool PlayFromTags(const orvik::hostsdk::TagList& tags) override;
  bool MakeTempFilenameTags(const orvik::hostsdk::TagList& tags) override;

  std::int32_t RangeStart = kNoRangeStart;
  std::int32_t RangeEnd = kNoRangeEnd;
  std::int32_t CurrentFrame = 0;

 private:
  void ResetRange();
};
