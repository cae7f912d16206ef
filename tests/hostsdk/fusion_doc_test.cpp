/*
 * Tests FusionDoc::GetMappedPath, which rewrites a path starting with "Previews:", in any letter
 * case, into the orvik/previews folder under the user's cache folder, and returns other paths as
 * given. The cache folder comes from an absolute XDG_CACHE_HOME, else from HOME/.cache; with
 * neither, the mapped path is empty. Each test sets those variables through ScopedEnv and points
 * them into a ScopedFolder, so any folder that mapping creates lands inside one that is removed
 * afterwards.
 */
#include "hostsdk/fusion_doc.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace orvik::hostsdk {
namespace {

// Sets or clears an environment variable for one test and puts it back afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied, because setenv may replace the string that getenv pointed to.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // The name is kept only as a pointer, so it must outlive the object; here the names are
  // literals.
  const char* name_;
  std::optional<std::string> old_;
};

// A fresh folder for one test, removed afterwards: mapping "Previews:" creates the folder above it.
class ScopedFolder {
 public:
  ScopedFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "fusion-doc-XXXXXX").string();
    // mkdtemp fills in the XXXXXX of the buffer in place and creates the folder. On failure the
    // path stays empty, which the tests check and the destructor skips.
    path_ = ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
  }
  ~ScopedFolder() {
    // The error_code form of remove_all keeps the destructor from throwing.
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScopedFolder(const ScopedFolder&) = delete;
  ScopedFolder& operator=(const ScopedFolder&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

struct MapCase {
  const char* path;
  const char* mapped;
};

TEST(FusionDocTest, PreviewsMapsIntoTheCacheFolderAndOtherPathsStay) {
  const ScopedFolder root;
  ASSERT_FALSE(root.Path().empty());
  const std::string cacheHome = root.Path() + "/cachehome";
  // The trailing "/" on the cache variable must not double the separator in the mapped path.
  const ScopedEnv cache("XDG_CACHE_HOME", (cacheHome + "/").c_str());
  const std::string previews = cacheHome + "/orvik/previews";
  // Backslashes become "/", "." steps are dropped, a separator right after the prefix stays inside
  // the folder, and "a..b" is an ordinary name; the bare prefix maps to the folder itself.
  const MapCase cases[] = {
      {"Previews:", ""},
      {"Previews:\\", ""},
      {"previews:", ""},
      {"Previews:DF1_2.tga", "/DF1_2.tga"},
      {"Previews:sub\\.\\deep/x.tga", "/sub/deep/x.tga"},
      {"Previews:/rooted", "/rooted"},
      {"Previews:a..b", "/a..b"},
  };
  const FusionDoc doc;
  for (const MapCase& c : cases) {
    EXPECT_EQ(doc.GetMappedPath(c.path), previews + c.mapped) << c.path;
  }
  // Only a leading prefix is mapped. Another prefix, the prefix after other text, a plain path
  // even with "..", and the empty string all come back unchanged.
  for (const char* unchanged : {"Comp:render.tga", "C:\\Previews:", "/tmp/../x", ""}) {
    EXPECT_EQ(doc.GetMappedPath(unchanged), unchanged);
  }
  // The host's own folder exists now; the previews folder is the preview's to create.
  EXPECT_TRUE(std::filesystem::is_directory(cacheHome + "/orvik"));
  EXPECT_FALSE(std::filesystem::exists(previews));
}

TEST(FusionDocTest, APathThatWouldLeaveThePreviewsFolderMapsToNothing) {
  const ScopedFolder root;
  const ScopedEnv cache("XDG_CACHE_HOME", root.Path().c_str());
  const FusionDoc doc;
  // Each of these paths holds a ".." step; even "sub/..", which ends at the folder itself, maps to
  // nothing.
  for (const char* path : {"Previews:..", "Previews:..\\..\\etc\\passwd", "Previews:a/../../b",
                           "Previews:sub/..", "previews:\\..\\x"}) {
    EXPECT_EQ(doc.GetMappedPath(path), "") << path;
  }
  // The length 12 keeps the embedded NUL inside the view, and a path holding one maps to nothing.
  EXPECT_EQ(doc.GetMappedPath(std::string_view("Previews:a\0b", 12)), "");
}

TEST(FusionDocTest, WithoutACacheVariableTheHomeCacheIsUsed) {
  const ScopedFolder root;
  const ScopedEnv home("HOME", root.Path().c_str());
  const FusionDoc doc;
  {
    const ScopedEnv cache("XDG_CACHE_HOME", nullptr);
    EXPECT_EQ(doc.GetMappedPath("Previews:"), root.Path() + "/.cache/orvik/previews");
  }
  {
    // A relative cache folder is not usable, as for every XDG variable.
    const ScopedEnv cache("XDG_CACHE_HOME", "relative/cache");
    EXPECT_EQ(doc.GetMappedPath("Previews:"), root.Path() + "/.cache/orvik/previews");
  }
}

TEST(FusionDocTest, WithoutAnyHomeFolderPreviewsMapsToNothing) {
  const ScopedEnv cache("XDG_CACHE_HOME", nullptr);
  const ScopedEnv home("HOME", nullptr);
  const FusionDoc doc;
  // With neither variable set there is no cache folder, so the previews path is empty, while other
  // paths still pass through unchanged.
  EXPECT_EQ(doc.GetMappedPath("Previews:"), "");
  EXPECT_EQ(doc.GetMappedPath("Comp:x"), "Comp:x");
}

}  // namespace
}  // namespace orvik::hostsdk
