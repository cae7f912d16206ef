// Values are replaced as one step: a reader in another process, or a writer killed at any moment,
// never leaves a half-written value behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "services_test_support.h"
#include "win/registry.h"

namespace orvik::win {
namespace {

using test::IsolatedServices;

constexpr char kKey[] = "Software\\Orvik\\TarsaDFPreview\\Board: 1 Type: Atomic  ";
constexpr char kValue[] = "TarsaPreviewSettings";

// Value number n: fill byte n, and a size that alternates so a torn read shows in either.
std::vector<std::uint8_t> Generation(std::uint32_t n) {
  return std::vector<std::uint8_t>(n % 2 == 0 ? 300000 : 200000, static_cast<std::uint8_t>(n));
}

// True when `bytes` is one whole generation.
bool IsWholeGeneration(const std::vector<std::uint8_t>& bytes) {
  if (bytes.empty()) return false;
  const std::uint8_t fill = bytes.front();
  return bytes.size() == Generation(fill).size() &&
         std::all_of(bytes.begin(), bytes.end(), [fill](std::uint8_t b) { return b == fill; });
}

// Keeps writing new generations until `count` are written (0: for ever).
int WriteGenerations(std::uint32_t count) {
  RegistryKey key;
  if (RegCreateKeyEx(kHkeyCurrentUser, kKey, kKeyAllAccess, key) != kErrorSuccess) return 1;
  for (std::uint32_t n = 1; count == 0 || n <= count; ++n) {
    if (RegSetValueEx(key, kValue, kRegBinary, Generation(n % 256)) != kErrorSuccess) return 2;
  }
  return 0;
}

// Reads the value once; answers the read bytes (empty when the read failed).
std::vector<std::uint8_t> ReadOnce(const RegistryKey& key) {
  std::vector<std::uint8_t> bytes(300000);
  std::uint32_t size = 0;
  if (RegQueryValueEx(key, kValue, nullptr, bytes, &size) != kErrorSuccess) return {};
  bytes.resize(size);
  return bytes;
}

class RegistryAtomicWrite : public IsolatedServices {};

TEST_F(RegistryAtomicWrite, ReaderInAnotherProcessSeesOnlyWholeValues) {
  RegistryKey key;
  ASSERT_EQ(RegCreateKeyEx(kHkeyCurrentUser, kKey, kKeyAllAccess, key), kErrorSuccess);
  ASSERT_EQ(RegSetValueEx(key, kValue, kRegBinary, Generation(0)), kErrorSuccess);

  const pid_t writer = ::fork();
  if (writer == 0) ::_exit(WriteGenerations(200));

  int reads = 0;
  int torn = 0;
  int status = 0;
  for (;;) {
    const bool writerDone = ::waitpid(writer, &status, WNOHANG) == writer;
    // Whatever the moment, the value is there and whole.
    if (!IsWholeGeneration(ReadOnce(key))) ++torn;
    ++reads;
    if (writerDone) break;
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
  // The last generation written is the one that stays.
  EXPECT_EQ(ReadOnce(key), Generation(200 % 256));
}

TEST_F(RegistryAtomicWrite, WriterKilledMidWriteLeavesTheOldOrTheNewValue) {
  RegistryKey key;
  ASSERT_EQ(RegCreateKeyEx(kHkeyCurrentUser, kKey, kKeyAllAccess, key), kErrorSuccess);
  ASSERT_EQ(RegSetValueEx(key, kValue, kRegBinary, Generation(0)), kErrorSuccess);
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    const pid_t writer = ::fork();
    if (writer == 0) ::_exit(WriteGenerations(0));
    // Let it get under way; where exactly it is when it dies does not matter.
    for (int wait = 0; wait < 2 + round; ++wait) ReadOnce(key);
    ASSERT_EQ(::kill(writer, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(IsWholeGeneration(ReadOnce(key)));
    // A left-over temporary file does not stand in the way of the next write.
    ASSERT_EQ(RegSetValueEx(key, kValue, kRegBinary, Generation(7)), kErrorSuccess);
    EXPECT_EQ(ReadOnce(key), Generation(7));
  }
}

}  // namespace
}  // namespace orvik::win
