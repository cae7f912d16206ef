#include "hostsdk/preview.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "hostsdk/host_tags.h"

namespace orvik::hostsdk {
namespace {

TEST(PreviewTest, TheBaseTakesItsFrameLimitFromAnAttributeList) {
  Preview preview(nullptr, ScriptVal(512), TagList{});
  EXPECT_EQ(preview.FrameLimit, 2147483647);
  EXPECT_FALSE(preview.SetAttrsTagList(TagList{{0x10040005, 3}, {0x10040000, 1}}));
  EXPECT_TRUE(preview.SetAttrsTagList(TagList{{kPreviewFrameLimit, 250}}));
  EXPECT_EQ(preview.FrameLimit, 250);
  // A negative limit is not taken.
  EXPECT_FALSE(preview.SetAttrsTagList(TagList{{kPreviewFrameLimit, -4}}));
  EXPECT_EQ(preview.FrameLimit, 250);
}

TEST(PreviewTest, AttributesComeFromThePreviewThenItsConstructionTags) {
  Preview preview(nullptr, ScriptVal(512),
                  TagList{{kPreviewFrameLimit, 90}, {0x10040010, 7}, {0x30040001, "name"}});
  std::int32_t limit = 0;
  ASSERT_TRUE(preview.CopyAttr(kPreviewFrameLimit, &limit));
  EXPECT_EQ(limit, 90);
  EXPECT_EQ(preview.GetAttr(0x10040010, -1), 7);
  EXPECT_STREQ(static_cast<const char*>(preview.GetAttrPtr(0x30040001, nullptr)), "name");
  EXPECT_EQ(preview.GetAttr(0x10040004, -1), -1);
  std::int32_t untouched = 5;
  EXPECT_FALSE(preview.CopyAttr(0x10040004, &untouched));
  EXPECT_EQ(untouched, 5);
  EXPECT_FALSE(preview.CopyAttr(kPreviewFrameLimit, nullptr));
}

TEST(PreviewTest, TheFileNameIsCutToItsBuffer) {
  Preview preview(nullptr, ScriptVal(512), TagList{});
  preview.SetFileName(std::string(400, 'a'));
  EXPECT_EQ(preview.FileNameText().size(), kPreviewFileNameSize - 1);
  EXPECT_EQ(preview.FileName.back(), '\0');
  preview.SetFileName("short.tga");
  EXPECT_EQ(preview.FileNameText(), "short.tga");
}

// A device overriding the host's virtuals, as a plug-in does.
class CountingPreview : public Preview {
 public:
  CountingPreview() : Preview(nullptr, ScriptVal(512), TagList{}) {}
  void Stop() override {
    ++stops;
    Preview::Stop();
  }
  int stops = 0;
};

TEST(PreviewTest, PlayingAndClosingGoThroughTheVirtualTable) {
  CountingPreview device;
  Preview& preview = device;
  EXPECT_TRUE(preview.PlayClipTags(TagList{}));
  EXPECT_TRUE(preview.IsPlaying());
  EXPECT_TRUE(preview.Close());
  EXPECT_FALSE(preview.IsPlaying());
  EXPECT_EQ(device.stops, 1);  // the base's Close stops through the device's Stop
  EXPECT_FALSE(preview.DeleteTempFile());
  EXPECT_FALSE(preview.MakeTempFilenameTags(TagList{}));
}

}  // namespace
}  // namespace orvik::hostsdk
