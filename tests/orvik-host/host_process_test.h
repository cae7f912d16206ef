// The stand-in host run as a process in a folder of the test's own: its registry store, runtime and
// cache folders, and a plug-in folder holding (a link to) the plug-in built with it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "build_tree_paths.h"
#include "process_runner.h"

class HostProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/orvik-host-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    for (const char* folder : {"registry", "runtime", "cache", "plugins"})
      std::filesystem::create_directories(dir_ / folder);
    setenv("ORVIK_REGISTRY_DIR", (dir_ / "registry").c_str(), 1);
    setenv("ORVIK_RUNTIME_DIR", (dir_ / "runtime").c_str(), 1);
    setenv("XDG_CACHE_HOME", (dir_ / "cache").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    unsetenv("ORVIK_PLUGIN_DIR");
    std::filesystem::create_symlink(
        ORVIK_PLUGIN_FILE, dir_ / "plugins" / std::filesystem::path(ORVIK_PLUGIN_FILE).filename());
  }

  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // orvik-host with the arguments, loading the plug-ins of the test's own folder.
  orvik::test::ProcessResult Host(std::vector<std::string> args) {
    args.insert(args.end(), {"--plugins", (dir_ / "plugins").string()});
    return orvik::test::RunProcess(ORVIK_HOST_BINARY, args);
  }

  std::filesystem::path dir_;
};
