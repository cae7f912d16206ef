// A FIFO (without a writer), a device and a folder where a file is read whole: the platform check,
// a stored registry value, a LUT file and a raw frame for orvik-card write. None of them may wait
// on the file; each answers as for a file it cannot use.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "boardsettings/lut_file.h"
#include "build_tree_paths.h"
#include "process_runner.h"
#include "services_test_support.h"
#include "sim/sim_control.h"
#include "win/registry.h"
#include "win/regular_file.h"

namespace orvik::test {
namespace {

class NotAFile : public IsolatedServices {
 protected:
  std::string MakeFifo(const std::string& name) {
    const std::string path = (Root() / name).string();
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    return path;
  }
};

TEST_F(NotAFile, CheckNamesWhatThePathIs) {
  const std::string regular = (Root() / "plain.bin").string();
  std::ofstream(regular) << "bytes";
  struct Case {
    std::string path;
    const char* problem;  // empty: a regular file
  };
  const Case cases[] = {
      {regular, ""},
      {MakeFifo("fifo"), "is a FIFO, not a regular file"},
      {"/dev/zero", "is a character device, not a regular file"},
      {"/dev/null", "is a character device, not a regular file"},
      {Root().string(), "is a folder, not a regular file"},
      {(Root() / "missing").string(), "cannot be opened (No such file or directory)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(win::RegularFileProblem(c.path), c.problem) << c.path;
  }
  // A regular file comes back ready for ordinary, blocking reads.
  win::OpenedFile opened = win::OpenRegularFile(AT_FDCWD, regular);
  ASSERT_TRUE(opened.file.Valid());
  char bytes[5] = {};
  EXPECT_EQ(::read(opened.file.Get(), bytes, sizeof bytes), 5);
}

// The files of a key's folder whose name is the value's (they begin with '=').
std::vector<std::filesystem::path> ValueFilesBelow(const std::filesystem::path& store) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(store)) {
    if (entry.is_regular_file() && entry.path().filename().string().starts_with("=")) {
      files.push_back(entry.path());
    }
  }
  return files;
}

TEST_F(NotAFile, FifoInPlaceOfAStoredValueReadsAsMissing) {
  win::RegistryKey key;
  ASSERT_EQ(
      win::RegCreateKeyEx(win::kHkeyCurrentUser, "Software\\Orvik\\Fifo", win::kKeyAllAccess, key),
      win::kErrorSuccess);
  ASSERT_EQ(win::RegSetDwordValue(key, "Value", 7), win::kErrorSuccess);
  const auto files = ValueFilesBelow(StorePath());
  ASSERT_EQ(files.size(), 1u);
  std::filesystem::remove(files[0]);
  ASSERT_EQ(::mkfifo(files[0].c_str(), 0600), 0);
  std::uint32_t value = 0;
  EXPECT_EQ(win::RegQueryDwordValue(key, "Value", value), win::kErrorFileNotFound);
  std::uint32_t size = 0;
  EXPECT_EQ(win::RegQueryValueEx(key, "Value", nullptr, {}, &size), win::kErrorFileNotFound);
}

TEST_F(NotAFile, FifoOrDeviceAsTheLutFileCannotBeOpened) {
  for (const std::string& path :
       {MakeFifo("table.lut"), std::string("/dev/zero"), Root().string()}) {
    LutChannel first{}, second{}, third{};
    const std::wstring wide(path.begin(), path.end());
    EXPECT_EQ(LoadLUTFile(wide, first, third, second, kLutEntries), kLutFileCannotOpen) << path;
  }
}

TEST_F(NotAFile, FifoOrDeviceAsARawFrameIsRefusedByWrite) {
  const sim::ScopedTestRig rig("4:0x10196500");
  struct Case {
    std::string path;
    const char* said;
  };
  const Case cases[] = {
      {MakeFifo("frame.bin"), "is a FIFO, not a regular file"},
      {"/dev/zero", "is a character device, not a regular file"},
  };
  for (const Case& c : cases) {
    const auto result = orvik::test::RunProcess(ORVIK_CARD_BINARY, {"write", c.path});
    EXPECT_EQ(result.exitCode, 1) << c.path;
    EXPECT_NE(result.err.find("write: " + c.path + " " + c.said), std::string::npos) << result.err;
  }
}

}  // namespace
}  // namespace orvik::test
