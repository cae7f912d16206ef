#include "hostsdk/fusion_doc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace orvik::hostsdk {
namespace {

// Sets or clears an environment variable for one test and puts it back afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) setenv(name, value, 1); else unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1); else unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

struct MapCase {
  const char* path;
  const char* mapped;
};

TEST(FusionDocTest, PreviewsMapsIntoTheCacheFolderAndOtherPathsStay) {
  const ScopedEnv cache("XDG_CACHE_HOME", "/var/tmp/cachehome/");
  const MapCase cases[] = {
      {"Previews:", "/var/tmp/cachehome/orvik/previews"},
      {"Previews:\\", "/var/tmp/cachehome/orvik/previews"},
      {"previews:", "/var/tmp/cachehome/orvik/previews"},
      {"Previews:DF1_2.tga", "/var/tmp/cachehome/orvik/previews/DF1_2.tga"},
      {"Previews:sub\\.\\deep/x.tga", "/var/tmp/cachehome/orvik/previews/sub/deep/x.tga"},
      {"Previews:/rooted", "/var/tmp/cachehome/orvik/previews/rooted"},
      {"Previews:a..b", "/var/tmp/cachehome/orvik/previews/a..b"},
      {"Comp:render.tga", "Comp:render.tga"},
      {"C:\\Previews:", "C:\\Previews:"},
      {"/tmp/../x", "/tmp/../x"},
      {"", ""},
  };
  const FusionDoc doc;
  for (const MapCase& c : cases) {
    EXPECT_EQ(doc.GetMappedPath(c.path), c.mapped) << c.path;
  }
}

TEST(FusionDocTest, APathThatWouldLeaveThePreviewsFolderMapsToNothing) {
  const ScopedEnv cache("XDG_CACHE_HOME", "/var/tmp/cachehome");
  const FusionDoc doc;
  for (const char* path : {"Previews:..", "Previews:..\\..\\etc\\passwd", "Previews:a/../../b",
                           "Previews:sub/..", "previews:\\..\\x"}) {
    EXPECT_EQ(doc.GetMappedPath(path), "") << path;
  }
  EXPECT_EQ(doc.GetMappedPath(std::string_view("Previews:a\0b", 12)), "");
}

TEST(FusionDocTest, WithoutACacheVariableTheHomeCacheIsUsed) {
  const ScopedEnv home("HOME", "/home/someone");
  const FusionDoc doc;
  {
    const ScopedEnv cache("XDG_CACHE_HOME", nullptr);
    EXPECT_EQ(doc.GetMappedPath("Previews:"), "/home/someone/.cache/orvik/previews");
  }
  {
    // A relative cache folder is not usable, as for every XDG variable.
    const ScopedEnv cache("XDG_CACHE_HOME", "relative/cache");
    EXPECT_EQ(doc.GetMappedPath("Previews:"), "/home/someone/.cache/orvik/previews");
  }
}

TEST(FusionDocTest, WithoutAnyHomeFolderPreviewsMapsToNothing) {
  const ScopedEnv cache("XDG_CACHE_HOME", nullptr);
  const ScopedEnv home("HOME", nullptr);
  const FusionDoc doc;
  EXPECT_EQ(doc.GetMappedPath("Previews:"), "");
  EXPECT_EQ(doc.GetMappedPath("Comp:x"), "Comp:x");
}

}  // namespace
}  // namespace orvik::hostsdk
