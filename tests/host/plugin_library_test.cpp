// The built plug-in as the host sees it: loaded with dlopen, its two classes appear in the host's
// class registry with their tags in order, the classes come up and go down with the output
// manager, an image reaches the simulated board, and unloading takes the classes away again.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "build_tree_paths.h"
#include "host_test_support.h"
#include "hostsdk/class_registry.h"
#include "hostsdk/host_tags.h"
#include "hostsdk/image.h"
#include "hostsdk/prefs_page.h"
#include "hostsdk/preview.h"
#include "hostsdk/script_info.h"

namespace {

using namespace orvik::hostsdk;

// What a registration tag is expected to hold: an integer, a text, or something of the given
// kind whose value the test checks separately.
struct Callback {};
struct AnyPointer {};
using Expected = std::variant<std::int64_t, std::string, Callback, AnyPointer>;
struct ExpectedTag {
  Tag tag;
  Expected value;
};

const std::vector<ExpectedTag> kPreviewTags{
    {0x60000001, Callback{}},
    {0x60000002, Callback{}},
    {0x10000000, 0x1c0000},
    {0x30000008, std::string()},
    {0x60000011, AnyPointer{}},
    {0x60000005, AnyPointer{}},
    {0x30000002, "Orvik Preview"},
    {0x60000000, Callback{}},
    {0x10000012, 0},
    {0x10000005, 1},
    {0x10000006, 1},
};
const std::vector<ExpectedTag> kPrefsPageTags{
    {0x60000001, Callback{}},    {0x60000002, Callback{}},           {0x10000000, 0x230000},
    {0x30000008, std::string()}, {0x60000011, AnyPointer{}},         {0x60000005, AnyPointer{}},
    {0x60000000, Callback{}},    {0x30000002, "I/O\\Orvik Preview"}, {0x1000002b, 1},
};

// "Built: " and a date in the compiler's form: "Nov  3 2011", "Dec 13 2026".
bool IsBuildText(std::string_view text) {
  constexpr std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (text.size() != 18 || !text.starts_with("Built: ")) return false;
  const std::string_view date = text.substr(7);
  const std::size_t month = kMonths.find(date.substr(0, 3));
  return month != std::string_view::npos && month % 3 == 0 && date[3] == ' ' &&
         (date[4] == ' ' || (date[4] >= '1' && date[4] <= '3')) && digit(date[5]) &&
         date[6] == ' ' && digit(date[7]) && digit(date[8]) && digit(date[9]) && digit(date[10]);
}

TEST(BuildText, HasTheCompilersDateForm) {
  EXPECT_TRUE(IsBuildText("Built: Nov  3 2011"));
  EXPECT_TRUE(IsBuildText("Built: Dec 13 2026"));
  EXPECT_FALSE(IsBuildText("Built: Nov 3 2011"));
  EXPECT_FALSE(IsBuildText("Built: Xyz 13 2026"));
  EXPECT_FALSE(IsBuildText("Built: Dec 13 26"));
}

// Tags in order, then the one the host adds (the library the class came from).
void ExpectTags(const Registry& record, const std::vector<ExpectedTag>& expected) {
  const std::vector<TagEntry>& entries = record.Tags().Entries();
  ASSERT_EQ(entries.size(), expected.size() + 1);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("entry " + std::to_string(i));
    const TagEntry& entry = entries[i];
    EXPECT_EQ(entry.tag, expected[i].tag);
    const Expected& want = expected[i].value;
    if (const auto* integer = std::get_if<std::int64_t>(&want)) {
      ASSERT_NE(entry.value.Integer(), nullptr);
      EXPECT_EQ(*entry.value.Integer(), *integer);
    } else if (const auto* text = std::get_if<std::string>(&want)) {
      ASSERT_NE(entry.value.Text(), nullptr);
      if (text->empty()) {
        EXPECT_TRUE(IsBuildText(*entry.value.Text())) << *entry.value.Text();
      } else {
        EXPECT_EQ(*entry.value.Text(), *text);
      }
    } else if (std::holds_alternative<Callback>(want)) {
      EXPECT_NE(entry.value.Callback(), nullptr);
    } else {
      ASSERT_NE(entry.value.Pointer(), nullptr);
      EXPECT_NE(*entry.value.Pointer(), nullptr);
    }
  }
  EXPECT_EQ(entries.back().tag, kRegModuleHandle);
}

class PluginLibraryTest : public host_test::PluginTest {
 protected:
  void Load() {
    library_ = dlopen(ORVIK_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
  }
  void Unload() {
    if (library_ != nullptr) dlclose(library_);
    library_ = nullptr;
  }
  void TearDown() override {
    ClassRegistry::Instance().CleanupClasses();
    Unload();
  }
  void* library_ = nullptr;
};

TEST_F(PluginLibraryTest, LoadingRegistersBothClassesWithTheirTagsInOrder) {
  Load();
  Registry* preview = ClassRegistry::Instance().Find("Orvik.Orvik");
  Registry* page = ClassRegistry::Instance().Find("TarsaDFPrefsPage");
  ASSERT_NE(preview, nullptr);
  ASSERT_NE(page, nullptr);
  const std::vector<Registry*> classes = ClassRegistry::Instance().Classes();
  EXPECT_LT(std::find(classes.begin(), classes.end(), preview),
            std::find(classes.begin(), classes.end(), page));

  ExpectTags(*preview, kPreviewTags);
  ExpectTags(*page, kPrefsPageTags);
  EXPECT_EQ(preview->Tags().GetPtr(0x60000011, nullptr), &Preview::ClassID);
  EXPECT_EQ(page->Tags().GetPtr(0x60000011, nullptr), &PrefsPage::ClassID);
  EXPECT_EQ(std::string(preview->Tags().GetString(0x30000008, "")),
            std::string(page->Tags().GetString(0x30000008, "-")));
  // Both classes come from the plug-in, not from this test.
  EXPECT_NE(preview->Module(), nullptr);
  EXPECT_EQ(preview->Module(), page->Module());
  EXPECT_NE(preview->Module(), ModuleOf(reinterpret_cast<const void*>(&ExpectTags)));

  for (const auto& [record, name] :
       {std::pair{preview, "Orvik.Orvik"}, std::pair{page, "TarsaDFPrefsPage"}}) {
    const ScriptInfo* info = record->Info();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->Version(), 1);
    EXPECT_EQ(info->ClassName(), name);
    EXPECT_EQ(info->HelpText(), "");
    EXPECT_EQ(info->Category(), "");
    EXPECT_EQ(info->ToObject(nullptr), nullptr);
    EXPECT_EQ(info->FromObject(nullptr), nullptr);
  }
}

TEST_F(PluginLibraryTest, UnloadingTakesTheClassesAway) {
  const std::size_t before = ClassRegistry::Instance().Classes().size();
  Load();
  EXPECT_EQ(ClassRegistry::Instance().Classes().size(), before + 2);
  Unload();
  EXPECT_EQ(ClassRegistry::Instance().Find("Orvik.Orvik"), nullptr);
  EXPECT_EQ(ClassRegistry::Instance().Find("TarsaDFPrefsPage"), nullptr);
  EXPECT_EQ(ClassRegistry::Instance().Classes().size(), before);
}

TEST_F(PluginLibraryTest, ScriptConversionsKeepThePreviewAndMoveThePage) {
  UseRig("");
  Load();
  Registry* previewRecord = ClassRegistry::Instance().Find("Orvik.Orvik");
  Registry* pageRecord = ClassRegistry::Instance().Find("TarsaDFPrefsPage");
  ASSERT_TRUE(previewRecord && pageRecord);

  std::unique_ptr<Object> preview = previewRecord->CreateInstance(ScriptVal(), TagList{});
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(previewRecord->Info()->FromObject(preview.get()), static_cast<void*>(preview.get()));
  EXPECT_EQ(previewRecord->Info()->ToObject(preview.get()), preview.get());
  // Made with the constant script value of type 512.
  EXPECT_EQ(preview->GetScriptVal().ValueType(), 512);

  std::unique_ptr<Object> page = pageRecord->CreateInstance(ScriptVal(), TagList{});
  ASSERT_NE(page, nullptr);
  void* pageItself = pageRecord->Info()->FromObject(page.get());
  auto* prefsPage = dynamic_cast<PrefsPage*>(page.get());
  ASSERT_NE(prefsPage, nullptr);
  // The page's Object base is its second base: the class pointer is the property page's.
  EXPECT_EQ(pageItself, static_cast<void*>(static_cast<PropertyPage*>(prefsPage)));
  EXPECT_NE(pageItself, static_cast<void*>(page.get()));
  EXPECT_EQ(pageRecord->Info()->ToObject(pageItself), page.get());
  // Built on template 102 from the plug-in's own resources, and cancelled until OK.
  EXPECT_EQ(prefsPage->TemplateId(), 102);
  EXPECT_EQ(prefsPage->ResourceInstance(), pageRecord->Module());
  ASSERT_NE(prefsPage->Template(), nullptr);
  EXPECT_EQ(prefsPage->Template()->caption, "Orvik PrefsPage");
  EXPECT_EQ(prefsPage->Result(), PageResult::Cancel);
  page.reset();
  preview.reset();
}

TEST_F(PluginLibraryTest, AnImageShownInThePreviewReachesTheBoard) {
  UseRig("4:0x10196500");
  Load();
  ASSERT_EQ(ClassRegistry::Instance().InitializeClasses(), 2u);
  auto view = orvik::sim::BoardView::Attach(4, 0);
  ASSERT_TRUE(view.has_value());

  std::unique_ptr<Object> object =
      ClassRegistry::Instance().CreateObject("Orvik.Orvik", ScriptVal(), TagList{});
  auto* preview = dynamic_cast<Preview*>(object.get());
  ASSERT_NE(preview, nullptr);
  // A solid colour in the default 8-bit B, G, R, A frame buffer: the bytes 0x12, 0x34, 0x56, 0xFF.
  constexpr std::uint32_t kSolidWord = 0xFF563412;
  const std::size_t before = host_test::CountFrameWords(*view, kSolidWord);
  Image image(720, 486);
  for (std::int32_t y = 0; y < image.Height(); ++y) {
    for (std::int32_t x = 0; x < image.Width(); ++x) image.SetPixel(x, y, 0x12, 0x34, 0x56, 0xFF);
  }
  preview->OutputImage(&image);
  preview->OutputImage(&image);
  preview->OutputImage(nullptr);  // ignored
  // Every pixel of the smallest active picture at least, whatever the board's format.
  EXPECT_EQ(before, 0u);
  EXPECT_GE(host_test::CountFrameWords(*view, kSolidWord), std::size_t{720} * 486);

  // Cleaning the class up takes the manager down, which closes the board.
  EXPECT_GT(view->OpenHandleCount(), 0u);
  object.reset();
  ClassRegistry::Instance().CleanupClasses();
  EXPECT_EQ(view->OpenHandleCount(), 0u);
}

TEST_F(PluginLibraryTest, WithoutABoardThePreviewClassDoesNotComeUp) {
  UseRig("4:0x10196500");
  orvik::sim::FailOpens(true);
  Load();
  EXPECT_EQ(ClassRegistry::Instance().InitializeClasses(), 1u);  // the page's alone
  EXPECT_EQ(ClassRegistry::Instance().Find("Orvik.Orvik")->State(), ClassState::InitFailed);
  EXPECT_EQ(ClassRegistry::Instance().Find("TarsaDFPrefsPage")->State(), ClassState::Initialized);
  orvik::sim::FailOpens(false);
}

}  // namespace
