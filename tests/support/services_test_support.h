// Per-test isolation: every test gets its own temporary folder holding its registry store and
// its runtime folder, so tests can run in parallel and leave nothing behind.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvik::test {

class ScopedTemporaryFolder {
 public:
  ScopedTemporaryFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "orvik-services-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScopedTemporaryFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScopedTemporaryFolder(const ScopedTemporaryFolder&) = delete;
  ScopedTemporaryFolder& operator=(const ScopedTemporaryFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets (or, with nullopt, removes) an environment variable and puts it back afterwards.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::string name, const std::optional<std::string>& value)
      : name_(std::move(name)) {
    if (const char* old = ::getenv(name_.c_str())) previous_ = old;
    Set(value);
  }
  ~ScopedEnvironment() { Set(previous_); }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  void Set(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  std::string name_;
  std::optional<std::string> previous_;
};

// The fixture of every test here: registry store and runtime folder inside one temporary folder.
class IsolatedServices : public ::testing::Test {
 protected:
  std::filesystem::path Root() const { return folder_.Path(); }
  std::filesystem::path StorePath() const { return folder_.Path() / "store"; }
  std::filesystem::path RuntimePath() const { return folder_.Path() / "runtime"; }

  void SetUp() override { ASSERT_FALSE(folder_.Path().empty()); }

 private:
  ScopedTemporaryFolder folder_;
  ScopedEnvironment registry_{"ORVIK_REGISTRY_DIR", (folder_.Path() / "store").string()};
  ScopedEnvironment runtime_{"ORVIK_RUNTIME_DIR", (folder_.Path() / "runtime").string()};
};

// Every path below `folder`, relative to it, sorted.
inline std::vector<std::string> ListTree(const std::filesystem::path& folder) {
  std::vector<std::string> entries;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    entries.push_back(std::filesystem::relative(it->path(), folder).string());
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

// Runs `body` in a forked child and answers its exit code; 128 + signal when it was killed.
template <typename Body>
int RunInChild(Body body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 255;
}

}  // namespace orvik::test
