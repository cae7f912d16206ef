// The preview device driven the way the host drives it: play ranges, attributes, temporary file
// names and their removal, Close.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>

#include "host_test_support.h"
#include "hostsdk/clip.h"
#include "hostsdk/fusion_doc.h"
#include "hostsdk/host_tags.h"
#include "hostsdk/registry.h"
#include "tarsa_df_preview.h"
#include "temp_file_name.h"

namespace {

using namespace orvik::hostsdk;

// Upper end of the open range that a new device starts with and that Close restores.
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// One record shared by every test in this file, built on first use; its factory is the device's
// own, and the attribute test checks that a device made through it reports this record.
Registry& DeviceRecord() {
  static Registry record(FuID("Test.OrvikPreview"),
                         TagList{{kRegFactory, &TarsaDFPreview::Factory}});
  return record;
}

class PreviewDeviceTest : public host_test::PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    // The factory hands back a new object that the fixture then owns; the cast lets the tests
    // reach the device's fields.
    device_.reset(static_cast<TarsaDFPreview*>(
        TarsaDFPreview::Factory(&DeviceRecord(), ScriptVal(), TagList{})));
    ASSERT_NE(device_, nullptr);
  }
  // Writes the fields directly, with no clamping, so each case starts from a known state.
  void SetRange(std::int32_t start, std::int32_t end, std::int32_t current) {
    device_->RangeStart = start;
    device_->RangeEnd = end;
    device_->CurrentFrame = current;
  }
  void ExpectRange(std::int32_t start, std::int32_t end, std::int32_t current) const {
    EXPECT_EQ(device_->RangeStart, start);
    EXPECT_EQ(device_->RangeEnd, end);
    EXPECT_EQ(device_->CurrentFrame, current);
  }
  std::unique_ptr<TarsaDFPreview> device_;
};

TEST_F(PreviewDeviceTest, StartsWithTheOpenRange) { ExpectRange(-1, kMax, 0); }

struct PlayCase {
  const char* name;
  std::int32_t limit;
  TagList tags;
  // FrameLimit is set from limit before the call, and the want fields are the range PlayClipTags
  // should leave.
  std::int32_t start, end, current;  // before
  std::int32_t wantStart, wantEnd, wantCurrent;
};

TEST_F(PreviewDeviceTest, PlayClipTagsKeepsTheRangeInsideTheLimit) {
  // With limit 100, the tag values -5, 500 and 10000 come out as start 0, end 100 (the limit) and
  // current 99, one below end. The values 20, 40 and 3 give 20, 40 and 20, raising a current frame
  // that lies below start. With 30 three times the current frame still drops to 29, one below end.
  // Without tags the fields are used and clamped the same way. A 64-bit value below the 32-bit
  // range saturates to the lowest 32-bit value and pulls the current frame down with it.
  const PlayCase cases[] = {
      {"clamped everywhere", 100, TagList{{0x10040005, -5}, {0x10040006, 500}, {0x10040000, 10000}},
       -1, kMax, 0, 0, 100, 99},
      {"current below start", kMax, TagList{{0x10040005, 20}, {0x10040006, 40}, {0x10040000, 3}},
       -1, kMax, 0, 20, 40, 20},
      {"start equals end", kMax, TagList{{0x10040005, 30}, {0x10040006, 30}, {0x10040000, 30}}, -1,
       kMax, 0, 30, 30, 29},
      {"defaults are the fields", 50, TagList{}, 5, 60, 7, 5, 50, 7},
      {"negative start from the fields", kMax, TagList{}, -1, kMax, 0, 0, kMax, 0},
      {"end at the lowest value", kMax, TagList{{0x10040006, std::int64_t{-5000000000}}}, 0, 10, 0,
       0, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::min()},
  };
  for (const PlayCase& c : cases) {
    SCOPED_TRACE(c.name);
    device_->FrameLimit = c.limit;
    SetRange(c.start, c.end, c.current);
    // Stopping first means the IsPlaying check shows that PlayClipTags itself started play.
    device_->Stop();
    EXPECT_TRUE(device_->PlayClipTags(c.tags));
    ExpectRange(c.wantStart, c.wantEnd, c.wantCurrent);
    EXPECT_TRUE(device_->IsPlaying());
  }
}

TEST_F(PreviewDeviceTest, PlayClipTagsNeedsAClipOrAName) {
  SetRange(5, 60, 7);
  // A null name under the file-name tag, no clip: nothing changes, nothing plays.
  EXPECT_FALSE(device_->PlayClipTags(TagList{{0x60040000, nullptr}, {0x10040005, 1}}));
  ExpectRange(5, 60, 7);
  EXPECT_FALSE(device_->IsPlaying());

  // A clip is enough: with one present, the null name no longer makes the call fail, and the range
  // is taken from the tags.
  Clip clip("shot.0001.tga");
  EXPECT_TRUE(
      device_->PlayClipTags(TagList{{0x60040009, &clip}, {0x60040000, nullptr}, {0x10040005, 1}}));
  EXPECT_EQ(device_->RangeStart, 1);
}

TEST_F(PreviewDeviceTest, PlayFromTagsTakesTheFrameUnclamped) {
  SetRange(10, 20, 12);
  // The frame is taken as given, far outside 10..20, unlike the clamping in PlayClipTags.
  EXPECT_TRUE(device_->PlayFromTags(TagList{{0x10040000, 500}}));
  ExpectRange(10, 20, 500);
  EXPECT_TRUE(device_->IsPlaying());
  // With no tags, the current frame stays where the previous call left it.
  EXPECT_TRUE(device_->PlayFromTags(TagList{}));
  EXPECT_EQ(device_->CurrentFrame, 500);
}

TEST_F(PreviewDeviceTest, SetAttrsTagListTakesRangesAndStopsAtACurrentFrame) {
  struct Case {
    const char* name;
    TagList tags;
    bool took;
    bool stillPlaying;
    std::int32_t wantStart, wantEnd, wantCurrent;
  };
  // Each case starts from 5..60 at frame 7 while playing. Range tags are taken and the call
  // returns true. A frame of 0 stops play and sets the current frame, yet the call returns false.
  // A negative frame changes nothing. A tag that only the base class handles still returns true,
  // and a tag that neither handles returns false.
  const Case cases[] = {
      {"range", TagList{{0x10040005, 3}, {0x10040006, 9}}, true, true, 3, 9, 7},
      {"frame 0 stops", TagList{{0x10040000, 0}}, false, false, 5, 60, 0},
      {"negative frame does not", TagList{{0x10040000, -3}}, false, true, 5, 60, 7},
      {"only the base takes", TagList{{kPreviewFrameLimit, 40}}, true, true, 5, 60, 7},
      {"nothing", TagList{{0x10040004, 1}}, false, true, 5, 60, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetRange(5, 60, 7);
    // Restarting play before each case means stillPlaying shows whether that case's tags stopped
    // the device.
    device_->PlayTags(TagList{});
    EXPECT_EQ(device_->SetAttrsTagList(c.tags), c.took);
    EXPECT_EQ(device_->IsPlaying(), c.stillPlaying);
    ExpectRange(c.wantStart, c.wantEnd, c.wantCurrent);
  }
  // The limit set by the base-class case survives the cases after it.
  EXPECT_EQ(device_->FrameLimit, 40);
}

TEST_F(PreviewDeviceTest, AnswersItsOwnAttributesAndLeavesTheRestToTheBase) {
  std::int32_t version = 0;
  // CopyAttr and GetAttr give the same version value for the device's own tag.
  EXPECT_TRUE(device_->CopyAttr(0x10040004, &version));
  EXPECT_EQ(version, 53011);
  EXPECT_EQ(device_->GetAttr(0x10040004, -1), 53011);

  void* data = nullptr;
  // This attribute hands back the record the device was made from.
  EXPECT_TRUE(device_->CopyAttr(0x60040002, &data));
  EXPECT_EQ(data, &DeviceRecord());

  device_->FrameLimit = 77;
  EXPECT_EQ(device_->GetAttr(kPreviewFrameLimit, -1), 77);
  // An attribute that neither the device nor its base knows yields the caller's default.
  EXPECT_EQ(device_->GetAttr(0x10040099, -1), -1);
}

TEST(TempFileName, OneSeparatorBetweenFolderAndName) {
  struct Case {
    const char* folder;
    const char* expected;
  };
  // The folder gets a separator only when it lacks a trailing one, of either kind, and an empty
  // folder yields the bare name. The number after "DF" is printed in hex, and the pointer as 16
  // zero-padded hex digits after the underscore.
  const Case cases[] = {
      {"/cache/orvik/previews", "/cache/orvik/previews/DF1A2B_00000000DEADBEEF.tga"},
      {"/cache/orvik/previews/", "/cache/orvik/previews/DF1A2B_00000000DEADBEEF.tga"},
      {"C:\\Previews\\", "C:\\Previews\\DF1A2B_00000000DEADBEEF.tga"},
      {"", "DF1A2B_00000000DEADBEEF.tga"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MakeTempFileName(c.folder, 0x1A2B,
                               reinterpret_cast<const void*>(std::uintptr_t{0xDEADBEEF})),
              c.expected);
  }
}

TEST_F(PreviewDeviceTest, MakesATemporaryNameInThePreviewsFolderAndRemovesTheFile) {
  FusionDoc document;
  device_->Document = &document;
  int owner = 0;
  // With no tags, and before the host's cache folder exists, no name is made and there is no
  // temporary file to delete.
  EXPECT_FALSE(device_->MakeTempFilenameTags(TagList{}));
  EXPECT_FALSE(device_->IsTempFile);
  EXPECT_FALSE(device_->DeleteTempFile());

  std::filesystem::create_directories(CacheFolder() / "orvik");
  // With an owner pointer the name is made, and the previews folder below the host's folder is
  // created.
  ASSERT_TRUE(device_->MakeTempFilenameTags(TagList{{0x60040001, &owner}}));
  EXPECT_TRUE(device_->IsTempFile);
  const std::filesystem::path folder = CacheFolder() / "orvik" / "previews";
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  // The expected name is "DF", the process id in hex, "_", the owner's address as 16 hex digits
  // and ".tga", placed after the previews folder and one "/".
  char expectedTail[64];
  std::snprintf(expectedTail, sizeof expectedTail, "/DF%lX_%016lX.tga",
                static_cast<unsigned long>(getpid()),
                static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(&owner)));
  EXPECT_EQ(device_->FileNameText(), folder.string() + expectedTail);

  // The host writes the file; Close removes it and opens the range again.
  std::ofstream(std::string(device_->FileNameText())) << "frame";
  SetRange(3, 4, 3);
  // Close deletes the file written under the temporary name and reopens the range.
  EXPECT_TRUE(device_->Close());
  EXPECT_FALSE(std::filesystem::exists(std::string(device_->FileNameText())));
  ExpectRange(-1, kMax, 0);
  EXPECT_TRUE(device_->IsTempFile);  // the flag stays
  // With the file already gone, DeleteTempFile still answers true.
  EXPECT_TRUE(device_->DeleteTempFile());
}

TEST_F(PreviewDeviceTest, CloseWithoutATemporaryNameRemovesNothing) {
  const std::filesystem::path file = Root() / "keep.tga";
  std::ofstream(file) << "frame";
  // A name set directly is not a temporary one, so Close keeps the file while it still resets the
  // range.
  device_->SetFileName(file.string());
  SetRange(3, 9, 4);
  EXPECT_TRUE(device_->Close());
  ExpectRange(-1, kMax, 0);
  EXPECT_TRUE(std::filesystem::exists(file));
}

}  // namespace
