// The registry store: round trips, shapes that read as missing, damaged files, name checks, case,
// access rights and where the store lives. Values are read back from the files themselves too.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <numeric>
#include <string>
#include <vector>

#include "services_test_support.h"
#include "win/registry.h"

namespace orvik::win {
namespace {

using namespace std::string_literals;
using test::IsolatedServices;
using test::ListTree;

// Each backslash-separated component of this path becomes one folder in the store; none of these
// components holds a character that gets escaped, so ManagerFolder only has to lower-case them.
constexpr char kManagerKey[] = "Software\\Orvik\\TarsaDFPreview\\DF Preview Settings";

// Reads the whole file through stream iterators; if the file is missing or cannot be opened, the
// iterators meet at once and the result is an empty vector.
std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The file ends up holding exactly these bytes, so a shortened damaged copy keeps no tail from the
// longer original.
void WriteFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// Joins four bytes low byte first: bytes 80 57 34 12 give 0x12345780. at() throws
// std::out_of_range when the vector is shorter than offset + 4, so a short file fails the test
// instead of reading past its end.
std::uint32_t LittleEndian32(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  return static_cast<std::uint32_t>(bytes.at(offset)) |
         static_cast<std::uint32_t>(bytes.at(offset + 1)) << 8 |
         static_cast<std::uint32_t>(bytes.at(offset + 2)) << 16 |
         static_cast<std::uint32_t>(bytes.at(offset + 3)) << 24;
}

// Bytes vary with position: byte i is (i * 31 + seed) cut to 8 bits, so Pattern(4, 1) is 1, 32,
// 63, 94. A different seed gives different bytes, so a leftover earlier value would not compare
// equal.
std::vector<std::uint8_t> Pattern(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t index = 0; index < size; ++index) {
    bytes[index] = static_cast<std::uint8_t>(index * 31 + seed);
  }
  return bytes;
}

// Fixture whose helpers create keys below kHkeyCurrentUser with all rights and work out, by hand,
// where the store should put the manager's key.
class Registry : public IsolatedServices {
 protected:
  // A failed create is only an EXPECT, so the test carries on with an invalid key, and the ASSERTs
  // on later calls through that key stop it.
  RegistryKey CreateKey(std::string_view path = kManagerKey) {
    RegistryKey key;
    EXPECT_EQ(RegCreateKeyEx(kHkeyCurrentUser, path, kKeyAllAccess, key), kErrorSuccess);
    return key;
  }
  // Where the store keeps the manager's key (lower-cased, encoded).
  std::filesystem::path ManagerFolder() const {
    return StorePath() / "software" / "orvik" / "tarsadfpreview" / "df preview settings";
  }
};

// A key whose folder is taken by something else cannot be made; what is in the way is said with
// the folder's path, and nothing is written through it.
TEST_F(Registry, KeyFolderInTheWayIsNamed) {
  // The expected folder comes from ManagerFolder, and RegKeyFolderPath must name the same path.
  const std::filesystem::path folder = ManagerFolder();
  EXPECT_EQ(RegKeyFolderPath(kManagerKey), folder);
  EXPECT_EQ(RegKeyFolderProblem(kManagerKey), "");  // missing: it would be made
  struct Case {
    const char* name;
    // make puts something at the key folder's path; a link points into the separate folder passed
    // as its second argument.
    void (*make)(const std::filesystem::path& folder, const std::filesystem::path& elsewhere);
    std::string named;  // empty: nothing in the way
  };
  // A real folder is accepted as it stands. A regular file and a link to a folder are both
  // refused; the link is named even though following it would reach a folder.
  const std::vector<Case> cases{
      {"folder", [](const auto& f, const auto&) { std::filesystem::create_directories(f); }, ""},
      {"regular file", [](const auto& f, const auto&) { std::ofstream(f) << "x"; },
       "is not a folder (a regular file"},
      {"link to a folder",
       [](const auto& f, const auto& e) { std::filesystem::create_directory_symlink(e, f); },
       "is a symbolic link"}};
  // elsewhere starts empty and must stay empty, so a store that followed the link and made a
  // folder or value there would be caught.
  const std::filesystem::path elsewhere = Root() / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round starts with no key folder but with its parent present, so only what make put
    // there can be in the way.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder.parent_path());
    c.make(folder, elsewhere);
    // The problem is read before RegCreateKeyEx, so it reports what make left in place.
    const std::string problem = RegKeyFolderProblem(kManagerKey);
    RegistryKey key;
    const std::uint32_t created = RegCreateKeyEx(kHkeyCurrentUser, kManagerKey, kKeyAllAccess, key);
    if (c.named.empty()) {
      EXPECT_EQ(problem, "");
      EXPECT_EQ(created, kErrorSuccess);
      continue;
    }
    // On refusal, the message must quote the folder path and name the kind of object found there.
    EXPECT_NE(created, kErrorSuccess);
    EXPECT_NE(problem.find("\"" + folder.string() + "\""), std::string::npos) << problem;
    EXPECT_NE(problem.find(c.named), std::string::npos) << problem;
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
  }
}

TEST_F(Registry, ThirtyTwoBitValueSurvivesCloseAndReopen) {
  KeyDisposition disposition{};
  {
    RegistryKey key;
    ASSERT_EQ(RegCreateKeyEx(kHkeyCurrentUser, kManagerKey, kKeyAllAccess, key, &disposition),
              kErrorSuccess);
    EXPECT_EQ(disposition, KeyDisposition::CreatedNewKey);
    ASSERT_EQ(RegSetDwordValue(key, "MagicNumber", 0x12345780u), kErrorSuccess);
    // The first close succeeds and invalidates the handle, so a second close on the same object
    // reports kErrorInvalidHandle.
    EXPECT_EQ(RegCloseKey(key), kErrorSuccess);
    EXPECT_EQ(RegCloseKey(key), kErrorInvalidHandle);
  }
  // Creating the key again reports OpenedExistingKey, which shows that the key outlived its closed
  // handle.
  RegistryKey again;
  ASSERT_EQ(RegCreateKeyEx(kHkeyCurrentUser, kManagerKey, kKeyAllAccess, again, &disposition),
            kErrorSuccess);
  EXPECT_EQ(disposition, KeyDisposition::OpenedExistingKey);

  RegistryKey key;
  ASSERT_EQ(RegOpenKeyEx(kHkeyCurrentUser, kManagerKey, kKeyAllAccess, key), kErrorSuccess);
  std::uint32_t value = 0;
  ASSERT_EQ(RegQueryDwordValue(key, "MagicNumber", value), kErrorSuccess);
  EXPECT_EQ(value, 0x12345780u);

  std::uint32_t type = 0;
  std::uint32_t size = 0;
  std::array<std::uint8_t, 8> bytes{};
  // The 8-byte buffer is larger than the value; size still reports the stored 4 bytes, laid out
  // little-endian: 0x12345780 reads back as 80 57 34 12.
  ASSERT_EQ(RegQueryValueEx(key, "MagicNumber", &type, bytes, &size), kErrorSuccess);
  EXPECT_EQ(type, kRegDword);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ((std::array<std::uint8_t, 4>{bytes[0], bytes[1], bytes[2], bytes[3]}),
            (std::array<std::uint8_t, 4>{0x80, 0x57, 0x34, 0x12}));
}

TEST_F(Registry, ValueFileCarriesTypeSizeAndChecksumAtTheirOffsets) {
  RegistryKey key = CreateKey();
  const std::vector<std::uint8_t> record = Pattern(24, 7);
  ASSERT_EQ(RegSetValueEx(key, "DFPreviewWndSettings", kRegBinary, record), kErrorSuccess);

  // The value file is named with a '=' prefix and the lower-cased value name.
  const std::vector<std::uint8_t> file = ReadFileBytes(ManagerFolder() / "=dfpreviewwndsettings");
  // A 16-byte header comes before the 24 data bytes: magic at offset 0, type at 4, data size at 8
  // and checksum at 12.
  ASSERT_EQ(file.size(), 16u + 24u);
  EXPECT_EQ(LittleEndian32(file, 0), 0x4C41564Fu);
  EXPECT_EQ(LittleEndian32(file, 4), kRegBinary);
  EXPECT_EQ(LittleEndian32(file, 8), 24u);
  EXPECT_TRUE(std::equal(record.begin(), record.end(), file.begin() + 16));
  // The checksum is CRC-32 over type, size and data.
  std::vector<std::uint8_t> covered(file.begin() + 4, file.begin() + 12);
  covered.insert(covered.end(), record.begin(), record.end());
  // Bitwise reflected CRC-32: start from all ones, xor in each byte, then do eight shift-and-xor
  // steps with polynomial 0xEDB88320; the result is complemented before the comparison below.
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const std::uint8_t byte : covered) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  EXPECT_EQ(LittleEndian32(file, 12), ~crc);
}

TEST_F(Registry, BinaryRecordAnswersSizeQueryMoreDataAndExactRead) {
  RegistryKey key = CreateKey("Software\\Orvik\\TarsaDFPreview\\Board: 1 Type: Selka X  ");
  const std::vector<std::uint8_t> record = Pattern(30268, 3);
  ASSERT_EQ(RegSetValueEx(key, "TarsaPreviewSettings", kRegBinary, record), kErrorSuccess);

  std::uint32_t type = 0;
  std::uint32_t size = 0;
  // An empty buffer together with a size pointer asks only for type and size, and the call
  // succeeds without copying anything.
  ASSERT_EQ(RegQueryValueEx(key, "TarsaPreviewSettings", &type, {}, &size), kErrorSuccess);
  EXPECT_EQ(type, kRegBinary);
  EXPECT_EQ(size, 30268u);

  // A buffer one byte short gets kErrorMoreData, size is set to the 30268 bytes needed, and every
  // 0xEE fill byte is left untouched.
  std::vector<std::uint8_t> small(30267, 0xEE);
  size = 0;
  EXPECT_EQ(RegQueryValueEx(key, "TarsaPreviewSettings", nullptr, small, &size), kErrorMoreData);
  EXPECT_EQ(size, 30268u);
  EXPECT_EQ(std::count(small.begin(), small.end(), 0xEE), 30267) << "nothing copied on MoreData";

  std::vector<std::uint8_t> exact(30268);
  // A buffer of exactly the stored size receives the whole record.
  ASSERT_EQ(RegQueryBinaryValue(key, "TarsaPreviewSettings", exact), kErrorSuccess);
  EXPECT_EQ(exact, record);
}

TEST_F(Registry, TextValueRoundTripsWithItsTerminator) {
  RegistryKey key = CreateKey();
  ASSERT_EQ(RegSetStringValue(key, "LutFile", "C:\\luts\\film.lut"), kErrorSuccess);
  std::string text;
  ASSERT_EQ(RegQueryStringValue(key, "LutFile", text), kErrorSuccess);
  EXPECT_EQ(text, "C:\\luts\\film.lut");
  std::uint32_t size = 0;
  ASSERT_EQ(RegQueryValueEx(key, "LutFile", nullptr, {}, &size), kErrorSuccess);
  // The stored size counts the terminating NUL: the 16-character path gives 17.
  EXPECT_EQ(size, text.size() + 1);
}

TEST_F(Registry, ValueOfAnotherTypeOrSizeReadsAsMissing) {
  RegistryKey key = CreateKey();
  ASSERT_EQ(RegSetDwordValue(key, "dword", 137), kErrorSuccess);
  ASSERT_EQ(RegSetValueEx(key, "binary4", kRegBinary, Pattern(4, 1)), kErrorSuccess);
  ASSERT_EQ(RegSetValueEx(key, "binary24", kRegBinary, Pattern(24, 1)), kErrorSuccess);
  ASSERT_EQ(RegSetStringValue(key, "text", "abc"), kErrorSuccess);

  std::uint32_t value = 0;
  // Typed reads check both the type and the size, so a 4-byte binary value is not accepted as a
  // DWORD.
  EXPECT_EQ(RegQueryDwordValue(key, "binary4", value), kErrorFileNotFound);
  EXPECT_EQ(RegQueryDwordValue(key, "text", value), kErrorFileNotFound);
  // No failed read wrote to value, so it is still 0.
  EXPECT_EQ(value, 0u);

  struct Case {
    const char* name;
    std::size_t size;
  };
  // Each pair is a stored name and a requested binary length. Off by one either side of 24 fails
  // on size; "dword" at 4 bytes and "text" at 4 bytes ("abc" plus NUL) match in size but are
  // refused for their type.
  const Case wrongShapes[] = {
      {"dword", 4}, {"binary24", 23}, {"binary24", 25}, {"binary4", 24}, {"text", 4}};
  for (const Case& c : wrongShapes) {
    SCOPED_TRACE(std::string(c.name) + " as " + std::to_string(c.size) + " binary bytes");
    std::vector<std::uint8_t> buffer(c.size, 0xEE);
    EXPECT_EQ(RegQueryBinaryValue(key, c.name, buffer), kErrorFileNotFound);
    // A refused read leaves the caller's buffer full of its 0xEE fill.
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0xEE), static_cast<long>(c.size));
  }
  std::string text;
  EXPECT_EQ(RegQueryStringValue(key, "dword", text), kErrorFileNotFound);
}

TEST_F(Registry, DamagedValueFileReadsAsMissing) {
  struct Damage {
    const char* what;
    void (*apply)(std::vector<std::uint8_t>&);
  };
  // Each damage breaks at least one of these checks: the magic number, the file length against the
  // size field, or the checksum. "header only" claims 24 data bytes but holds none, and "empty" is
  // shorter than a header.
  const Damage damages[] = {
      {"truncated by one byte", [](std::vector<std::uint8_t>& f) { f.pop_back(); }},
      {"one byte appended", [](std::vector<std::uint8_t>& f) { f.push_back(0); }},
      {"data byte flipped", [](std::vector<std::uint8_t>& f) { f[16 + 10] ^= 0x01; }},
      {"type changed", [](std::vector<std::uint8_t>& f) { f[4] = 4; }},
      {"size changed", [](std::vector<std::uint8_t>& f) { f[8] = 23; }},
      {"magic changed", [](std::vector<std::uint8_t>& f) { f[0] ^= 0xFF; }},
      {"header only", [](std::vector<std::uint8_t>& f) { f.resize(16); }},
      {"empty", [](std::vector<std::uint8_t>& f) { f.clear(); }},
  };
  RegistryKey key = CreateKey();
  const std::filesystem::path file = ManagerFolder() / "=dfpreviewwndsettings";
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    // The value is rewritten in each round, so each damage starts from an intact file; this also
    // shows that a write replaces a damaged file.
    ASSERT_EQ(RegSetValueEx(key, "DFPreviewWndSettings", kRegBinary, Pattern(24, 9)),
              kErrorSuccess);
    std::vector<std::uint8_t> bytes = ReadFileBytes(file);
    damage.apply(bytes);
    WriteFileBytes(file, bytes);

    std::array<std::uint8_t, 24> record{};
    EXPECT_EQ(RegQueryBinaryValue(key, "DFPreviewWndSettings", record), kErrorFileNotFound);
    std::uint32_t size = 0;
    // The size-only query refuses as well, so a damaged file never shows up as a value of some
    // other size.
    EXPECT_EQ(RegQueryValueEx(key, "DFPreviewWndSettings", nullptr, {}, &size), kErrorFileNotFound);
  }
  // A symbolic link in place of a value file is not followed.
  std::filesystem::remove(file);
  const std::filesystem::path outside = Root() / "outside";
  // The outside file holds 40 bytes, the length of a valid file with 24 data bytes.
  WriteFileBytes(outside, Pattern(40, 1));
  std::filesystem::create_symlink(outside, file);
  std::array<std::uint8_t, 24> record{};
  EXPECT_EQ(RegQueryBinaryValue(key, "DFPreviewWndSettings", record), kErrorFileNotFound);
}

TEST_F(Registry, MissingKeysAndValuesAnswerFileNotFound) {
  RegistryKey key;
  // Opening without creating fails, leaves the handle invalid and creates no store folder.
  EXPECT_EQ(RegOpenKeyEx(kHkeyCurrentUser, kManagerKey, kKeyAllAccess, key), kErrorFileNotFound);
  EXPECT_FALSE(key.Valid());
  EXPECT_FALSE(std::filesystem::exists(StorePath())) << "opening does not create the store";

  key = CreateKey();
  std::uint32_t value = 0;
  EXPECT_EQ(RegQueryDwordValue(key, "MagicNumber", value), kErrorFileNotFound);
  // Deleting a value that does not exist reports kErrorFileNotFound; after a real delete, the
  // value file is gone from the folder.
  EXPECT_EQ(RegDeleteValue(key, "MagicNumber"), kErrorFileNotFound);
  ASSERT_EQ(RegSetDwordValue(key, "MagicNumber", 1), kErrorSuccess);
  EXPECT_EQ(RegDeleteValue(key, "MagicNumber"), kErrorSuccess);
  EXPECT_EQ(RegQueryDwordValue(key, "MagicNumber", value), kErrorFileNotFound);
  EXPECT_FALSE(std::filesystem::exists(ManagerFolder() / "=magicnumber"));
}

TEST_F(Registry, NamesIgnoreTheCaseOfLettersAndATrailingBackslash) {
  // The trailing backslash is accepted, and the key is the same one named without it.
  RegistryKey writer = CreateKey("Software\\Orvik\\TarsaDFPreview\\");
  ASSERT_EQ(RegSetDwordValue(writer, "MagicNumber", 0x12345780u), kErrorSuccess);
  ASSERT_EQ(RegSetDwordValue(writer, "MAGICNUMBER", 5), kErrorSuccess);  // the same value

  RegistryKey reader;
  ASSERT_EQ(RegOpenKeyEx(kHkeyCurrentUser, "SOFTWARE\\orvik\\tarsadfpreview", kKeyRead, reader),
            kErrorSuccess);
  std::uint32_t value = 0;
  ASSERT_EQ(RegQueryDwordValue(reader, "magicnumber", value), kErrorSuccess);
  EXPECT_EQ(value, 5u);
  // Only one value file exists, and every folder is lower-cased, so spellings that differ only in
  // case share one path.
  EXPECT_EQ(ListTree(StorePath()),
            (std::vector<std::string>{"software", "software/orvik", "software/orvik/tarsadfpreview",
                                      "software/orvik/tarsadfpreview/=magicnumber"}));
}

TEST_F(Registry, SubKeysOpenRelativeToAnOpenKey) {
  RegistryKey base = CreateKey("Software\\Orvik\\TarsaDFPreview");
  RegistryKey board;
  KeyDisposition disposition{};
  // The subkey name is taken relative to base, and the full path from kHkeyCurrentUser then
  // reaches the same key.
  ASSERT_EQ(RegCreateKeyEx(base, "Board: 2 Type: Y  ", kKeyAllAccess, board, &disposition),
            kErrorSuccess);
  EXPECT_EQ(disposition, KeyDisposition::CreatedNewKey);
  ASSERT_EQ(RegSetDwordValue(board, "MagicNumberNI", 137), kErrorSuccess);

  RegistryKey same;
  ASSERT_EQ(RegOpenKeyEx(kHkeyCurrentUser, "Software\\Orvik\\TarsaDFPreview\\Board: 2 Type: Y  ",
                         kKeyRead, same),
            kErrorSuccess);
  std::uint32_t value = 0;
  ASSERT_EQ(RegQueryDwordValue(same, "MagicNumberNI", value), kErrorSuccess);
  EXPECT_EQ(value, 137u);
  // In the folder name each ':' becomes %3A, letters are lower-cased and the two trailing spaces
  // are kept.
  EXPECT_TRUE(std::filesystem::is_regular_file(
      StorePath() / "software/orvik/tarsadfpreview/board%3A 2 type%3A y  /=magicnumberni"));
}

TEST_F(Registry, HostileKeyNamesAreRefusedAndCreateNothing) {
  // Refused kinds of name: "." and ".." components, empty components from a leading or doubled
  // backslash, forward slashes, NUL and control characters, and a 300-byte component too long for
  // one file name.
  const std::string hostile[] = {
      "..",
      ".",
      "..\\..\\etc",
      "Software\\..\\..\\escape",
      "Software\\.\\x",
      "\\Software",
      "Software\\\\Orvik",
      "Software\\\\",
      "../escape",
      "Software/../../escape",
      "/etc",
      "Soft\0ware"s,
      "Soft\nware",
      "Soft\x1Bware",
      std::string(300, 'k'),
  };
  // An existing store and key must stay exactly as they are, too.
  RegistryKey existing = CreateKey("Software");
  // A snapshot of the whole root, compared after every attempt, shows that no refused name creates
  // anything, even partly.
  const std::vector<std::string> before = ListTree(Root());
  for (const std::string& name : hostile) {
    SCOPED_TRACE(testing::PrintToString(name));
    RegistryKey key;
    EXPECT_EQ(RegCreateKeyEx(kHkeyCurrentUser, name, kKeyAllAccess, key), kErrorInvalidName);
    EXPECT_FALSE(key.Valid());
    EXPECT_EQ(RegOpenKeyEx(kHkeyCurrentUser, name, kKeyAllAccess, key), kErrorInvalidName);
    // A name is refused the same way when opened relative to an existing key.
    EXPECT_EQ(RegCreateKeyEx(existing, name, kKeyAllAccess, key), kErrorInvalidName);
    EXPECT_EQ(ListTree(Root()), before);
  }
  // A NUL inside a value name is refused without creating a file.
  EXPECT_EQ(RegSetDwordValue(existing, "Magic\0Number"s, 1), kErrorInvalidName);
  EXPECT_EQ(ListTree(Root()), before);
}

TEST_F(Registry, OddButHarmlessNamesStayInsideTheStoreAndApart) {
  // Names that a careless mapping would merge or turn into paths: escapes spelled out, dots, names
  // starting with '=' or '#', non-ASCII bytes and a lone space.
  const std::string names[] = {"...", "a:b", "a%3Ab", "%2E%2E", "=value", "#temp", "\xC3\xBC", " "};
  RegistryKey parent = CreateKey("Software");
  for (std::size_t index = 0; index < std::size(names); ++index) {
    SCOPED_TRACE(names[index]);
    RegistryKey key;
    KeyDisposition disposition{};
    ASSERT_EQ(RegCreateKeyEx(parent, names[index], kKeyAllAccess, key, &disposition),
              kErrorSuccess);
    // Each name must get a new folder; if two names shared a folder, the later create would report
    // OpenedExistingKey.
    EXPECT_EQ(disposition, KeyDisposition::CreatedNewKey) << "collides with an earlier name";
    ASSERT_EQ(RegSetDwordValue(key, names[index], static_cast<std::uint32_t>(index)),
              kErrorSuccess);
  }
  for (std::size_t index = 0; index < std::size(names); ++index) {
    RegistryKey key;
    ASSERT_EQ(RegOpenKeyEx(parent, names[index], kKeyRead, key), kErrorSuccess);
    // Starting at 99 means a read that did not write would fail the comparison with index.
    std::uint32_t value = 99;
    ASSERT_EQ(RegQueryDwordValue(key, names[index], value), kErrorSuccess);
    EXPECT_EQ(value, index);
  }
  // Everything the store made is below its folder, one folder per component.
  const std::filesystem::path store = std::filesystem::canonical(StorePath());
  for (const std::string& entry : ListTree(Root())) {
    const std::filesystem::path path = std::filesystem::weakly_canonical(Root() / entry);
    EXPECT_EQ(path.string().rfind(store.string(), 0), 0u) << entry;
  }
  // Eight names each make one folder and one value file, 16 entries, so no name adds extra folder
  // levels.
  EXPECT_EQ(ListTree(StorePath() / "software").size(), 2 * std::size(names));
}

TEST_F(Registry, SymbolicLinkInsideTheStoreIsNotFollowed) {
  RegistryKey key = CreateKey("Software");
  const std::filesystem::path elsewhere = Root() / "elsewhere";
  std::filesystem::create_directory(elsewhere);
  // The link takes the place where the orvik folder would go.
  std::filesystem::create_directory_symlink(elsewhere, StorePath() / "software" / "orvik");
  RegistryKey linked;
  EXPECT_NE(
      RegCreateKeyEx(kHkeyCurrentUser, "Software\\Orvik\\TarsaDFPreview", kKeyAllAccess, linked),
      kErrorSuccess);
  // Opening relative to an open key also refuses to go through the link, and elsewhere stays
  // empty.
  EXPECT_NE(RegOpenKeyEx(key, "Orvik", kKeyAllAccess, linked), kErrorSuccess);
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
}

TEST_F(Registry, AccessRightsOfTheHandleAreEnforced) {
  CreateKey();
  RegistryKey readOnly;
  ASSERT_EQ(RegOpenKeyEx(kHkeyCurrentUser, kManagerKey, kKeyRead, readOnly), kErrorSuccess);
  // A read-only handle can neither set nor delete values, and cannot create a child.
  EXPECT_EQ(RegSetDwordValue(readOnly, "MagicNumber", 1), kErrorAccessDenied);
  EXPECT_EQ(RegDeleteValue(readOnly, "MagicNumber"), kErrorAccessDenied);
  RegistryKey child;
  EXPECT_EQ(RegCreateKeyEx(readOnly, "child", kKeyAllAccess, child), kErrorAccessDenied);

  RegistryKey writeOnly;
  ASSERT_EQ(RegOpenKeyEx(kHkeyCurrentUser, kManagerKey, kKeyWrite, writeOnly), kErrorSuccess);
  ASSERT_EQ(RegSetDwordValue(writeOnly, "MagicNumber", 1), kErrorSuccess);
  std::uint32_t value = 0;
  // A write-only handle can set values but cannot read them back.
  EXPECT_EQ(RegQueryDwordValue(writeOnly, "MagicNumber", value), kErrorAccessDenied);
}

TEST_F(Registry, NullHandleAndBadArgumentsAreRefused) {
  RegistryKey none;
  std::uint32_t value = 0;
  EXPECT_EQ(RegQueryDwordValue(none, "MagicNumber", value), kErrorInvalidHandle);
  EXPECT_EQ(RegSetDwordValue(none, "MagicNumber", 1), kErrorInvalidHandle);
  EXPECT_EQ(RegDeleteValue(none, "MagicNumber"), kErrorInvalidHandle);
  RegistryKey child;
  EXPECT_EQ(RegOpenKeyEx(none, "x", kKeyRead, child), kErrorInvalidHandle);

  RegistryKey key = CreateKey();
  const std::vector<std::uint8_t> three = Pattern(3, 0);
  // A DWORD given 3 bytes is refused with kErrorInvalidParameter, and nothing is stored, as the
  // next read shows.
  EXPECT_EQ(RegSetValueEx(key, "MagicNumber", kRegDword, three), kErrorInvalidParameter);
  EXPECT_EQ(RegQueryDwordValue(key, "MagicNumber", value), kErrorFileNotFound);
}

TEST_F(Registry, EachStoreFolderIsItsOwnRegistry) {
  {
    RegistryKey key = CreateKey();
    ASSERT_EQ(RegSetDwordValue(key, "MagicNumber", 1), kErrorSuccess);
  }
  test::ScopedTemporaryFolder other;
  // ORVIK_REGISTRY_DIR points the store at another folder, where the manager's key does not exist
  // yet.
  test::ScopedEnvironment otherStore("ORVIK_REGISTRY_DIR", other.Path().string());
  RegistryKey key;
  EXPECT_EQ(RegOpenKeyEx(kHkeyCurrentUser, kManagerKey, kKeyRead, key), kErrorFileNotFound);
  key = CreateKey();
  ASSERT_EQ(RegSetDwordValue(key, "MagicNumber", 2), kErrorSuccess);
  EXPECT_TRUE(std::filesystem::exists(other.Path() / "software"));
  // The first store's file still holds 1 at data offset 16, so the write of 2 went only to the
  // other folder.
  EXPECT_EQ(LittleEndian32(ReadFileBytes(ManagerFolder() / "=magicnumber"), 16), 1u);
}

// A key kept open sees its own folder; moving the key or a folder above it away, or replacing it,
// is what RegKeyStillAt reports, whatever the moved folder still holds.
TEST_F(Registry, KeyKeptOpenLearnsWhetherItsNameStillLeadsToIt) {
  RegistryKey key = CreateKey();
  ASSERT_EQ(RegSetDwordValue(key, "MagicNumber", 1), kErrorSuccess);
  EXPECT_TRUE(RegKeyStillAt(kHkeyCurrentUser, kManagerKey, key));
  EXPECT_TRUE(RegKeyStillAt(kHkeyCurrentUser,
                            "SOFTWARE\\orvik\\TarsaDFPreview\\DF Preview Settings\\", key));
  EXPECT_FALSE(RegKeyStillAt(kHkeyCurrentUser, "Software\\Orvik", key));
  // ".." is not a valid component, so the check answers false instead of resolving it.
  EXPECT_FALSE(RegKeyStillAt(kHkeyCurrentUser, "Software\\..", key));
  EXPECT_FALSE(RegKeyStillAt(kHkeyCurrentUser, kManagerKey, RegistryKey()));

  // The key's folder moved aside and a new one made under its name.
  const std::filesystem::path aside = ManagerFolder().string() + ".aside";
  // After the move the handle still refers to the moved folder, but the name no longer leads to
  // it.
  std::filesystem::rename(ManagerFolder(), aside);
  EXPECT_FALSE(RegKeyStillAt(kHkeyCurrentUser, kManagerKey, key));
  RegistryKey replacement = CreateKey();
  // The new folder under the same name is not this key's folder, so the check answers false; it
  // compares the folder itself, not just its name.
  EXPECT_FALSE(RegKeyStillAt(kHkeyCurrentUser, kManagerKey, key));
  EXPECT_TRUE(RegKeyStillAt(kHkeyCurrentUser, kManagerKey, replacement));

  // A folder above the key replaced: the new path holds a folder of the same name, not this one.
  std::filesystem::rename(StorePath() / "software", StorePath() / "software.old");
  std::filesystem::create_directories(ManagerFolder());
  EXPECT_FALSE(RegKeyStillAt(kHkeyCurrentUser, kManagerKey, replacement));

  // The whole store elsewhere.
  test::ScopedTemporaryFolder other;
  test::ScopedEnvironment otherStore("ORVIK_REGISTRY_DIR", other.Path().string());
  EXPECT_FALSE(RegKeyStillAt(kHkeyCurrentUser, kManagerKey, key));
}

TEST_F(Registry, StoreFollowsXdgConfigHomeThenHome) {
  // Clearing the override lets the store be placed from XDG_CONFIG_HOME or HOME.
  test::ScopedEnvironment noOverride("ORVIK_REGISTRY_DIR", std::nullopt);
  {
    test::ScopedEnvironment config("XDG_CONFIG_HOME", (Root() / "config").string());
    RegistryKey key = CreateKey("Software");
    ASSERT_EQ(RegSetDwordValue(key, "where", 1), kErrorSuccess);
    EXPECT_TRUE(std::filesystem::exists(Root() / "config/orvik/registry/software/=where"));
    struct stat status {};
    ASSERT_EQ(::stat((Root() / "config/orvik/registry").c_str(), &status), 0);
    // The store folder is created readable and writable by its owner only.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
  }
  test::ScopedEnvironment noConfig("XDG_CONFIG_HOME", std::nullopt);
  test::ScopedEnvironment home("HOME", (Root() / "home").string());
  RegistryKey key = CreateKey("Software");
  ASSERT_EQ(RegSetDwordValue(key, "where", 2), kErrorSuccess);
  // Without XDG_CONFIG_HOME, the store goes under HOME/.config.
  EXPECT_TRUE(std::filesystem::exists(Root() / "home/.config/orvik/registry/software/=where"));
}

}  // namespace
}  // namespace orvik::win
