// The preview device "Orvik Preview": a host Preview whose only real work is to hand every image
// the host shows in it to the output manager. The rest is the play-range bookkeeping and the
// temporary-file housekeeping that the host's preview protocol expects of a device.
#pragma once

#include <cstdint>
#include <limits>

#include "hostsdk/preview.h"
#include "hostsdk/registry.h"
#include "hostsdk/script_val.h"
#include "hostsdk/tag_list.h"

// Tags and attributes the preview device reads and answers.
inline constexpr orvik::hostsdk::Tag kRangeStartTag = 0x10040005;
inline constexpr orvik::hostsdk::Tag kRangeEndTag = 0x10040006;
inline constexpr orvik::hostsdk::Tag kCurrentFrameTag = 0x10040000;
inline constexpr orvik::hostsdk::Tag kDeviceVersionAttr = 0x10040004;
inline constexpr orvik::hostsdk::Tag kRegistrationDataAttr = 0x60040002;
inline constexpr orvik::hostsdk::Tag kClipToPlayTag = 0x60040009;
inline constexpr orvik::hostsdk::Tag kFileToPlayTag = 0x60040000;
inline constexpr orvik::hostsdk::Tag kTempFileOwnerTag = 0x60040001;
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
