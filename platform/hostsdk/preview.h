// The host's Preview base: a view that the host drives with play ranges, attribute lists and
// images. A preview device derives from it and overrides the virtuals it needs; their order below
// is the order of the host's table. The fields are the base's state that a device reads and writes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include "hostsdk/fu_id.h"
#include "hostsdk/object.h"

namespace orvik::hostsdk {

class FusionDoc;
class Image;

inline constexpr std::size_t kPreviewFileNameSize = 260;

class Preview : public Object {
 public:
  // The base class's identifier, which a derived class's registration names (kRegBaseClassId).
  static const FuID ClassID;

  Preview(Registry* record, const ScriptVal& value, const TagList& tags);
  ~Preview() override;

  // Takes the frame limit (kPreviewFrameLimit, 0 or more).
  bool SetAttrsTagList(const TagList& tags) override;
  // Answers the frame limit, else what the Object base answers.
  bool CopyAttr(Tag tag, void* out) override;

  virtual bool SetPreview(Preview* linked);
  // Shows an image; the base shows nothing.
  virtual void OutputImage(Image* image);
  virtual bool OpenTags(const TagList& tags);
  // Stops playing and closes; true.
  virtual bool Close();
  virtual void Stop();
  virtual void OnCreated();
  // Removes the preview's temporary file; the base has none and answers false.
  virtual bool DeleteTempFile();
  virtual bool SavePreviewAs(const TagList& tags);
  // Both start playing through PlayTags.
  virtual bool PlayClipTags(const TagList& tags);
  virtual bool PlayFromTags(const TagList& tags);
  // The base makes no temporary names: false.
  virtual bool MakeTempFilenameTags(const TagList& tags);
  // Starts playing; true.
  virtual bool PlayTags(const TagList& tags);

  bool IsPlaying() const { return playing_; }
  bool IsOpen() const { return open_; }
  Preview* LinkedPreview() const { return linked_; }

  // Copies `name` into FileName, cut to fit with its terminating NUL.
  void SetFileName(std::string_view name);
  std::string_view FileNameText() const;

  // The document the preview belongs to; null when it belongs to none.
  FusionDoc* Document = nullptr;
  // The file the preview plays or writes, NUL-terminated.
  std::array<char, kPreviewFileNameSize> FileName{};
  // Set once a temporary file name has been made in FileName.
  bool IsTempFile = false;
  // Upper limit of a play range's end.
  std::int32_t FrameLimit = std::numeric_limits<std::int32_t>::max();

 private:
  bool playing_ = false;
  bool open_ = false;
  Preview* linked_ = nullptr;
};

}  // namespace orvik::hostsdk
