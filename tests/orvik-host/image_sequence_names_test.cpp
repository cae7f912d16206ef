// How a sequence's files are found by each form of pattern and by a folder: the digits a pattern
// asks for (a larger number written longer, as printf writes it), names of other sequences and
// other files left out, the gaps, the frame held in a gap and the name a missing frame would have.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "image_sequence.h"

namespace {

namespace fs = std::filesystem;
using orvik::host::FindImageSequence;
using orvik::host::ImageSequence;
using orvik::host::NamesImageSequence;

// Each test gets its own temporary folder holding near-miss names, so a pattern's matches can be
// checked against neighbours it must leave out.
class SequenceNames : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/orvik-sequence-names-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    fs::create_directories(dir_ / "shots");
    fs::create_directories(dir_ / "takes");
    // shot.00999 fits only five digits, and shot.10000 fits both four and five, since printf
    // writes 10000 as five digits under %04d; the .bak, other and notes names fit no shot pattern.
    for (const char* name :
         {"shot.0998.exr", "shot.0999.exr", "shot.1002.exr", "shot.10000.exr", "shot.00999.exr",
          "shot.1003.exr.bak", "other.0001.exr", "notes.txt", ".shot.0001.exr"}) {
      std::ofstream(dir_ / "shots" / name) << "x";
    }
    // take.10 is the only name two digits allow; take.7 and take.8 need the unpadded form.
    for (const char* name : {"take.7.png", "take.8.png", "take.10.png", "readme"}) {
      std::ofstream(dir_ / "takes" / name) << "x";
    }
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Frame numbers in the order sequence.files holds them; the cases compare them with ascending
  // lists.
  static std::vector<std::int64_t> Frames(const ImageSequence& sequence) {
    std::vector<std::int64_t> frames;
    for (const auto& [frame, path] : sequence.files) frames.push_back(frame);
    return frames;
  }

  fs::path dir_;
};

TEST_F(SequenceNames, EachFormFindsTheFramesItsDigitsAllow) {
  struct Case {
    std::string argument;
    std::vector<std::int64_t> frames;
    std::string pattern;
  };
  const std::string shots = (dir_ / "shots").string();
  const std::string takes = (dir_ / "takes").string();
  // Each case gives the argument, the frames it must find, and its pattern as reported, always in
  // #-form whatever form was given.
  const std::vector<Case> cases{
      {shots + "/shot.####.exr", {998, 999, 1002, 10000}, shots + "/shot.####.exr"},
      {shots + "/shot.%04d.exr", {998, 999, 1002, 10000}, shots + "/shot.####.exr"},
      {shots + "/shot.@@@@.exr", {998, 999, 1002, 10000}, shots + "/shot.####.exr"},
      {shots + "/shot.%05d.exr", {999, 10000}, shots + "/shot.#####.exr"},
      {takes + "/take.%d.png", {7, 8, 10}, takes + "/take.#.png"},
      {takes + "/take.@.png", {7, 8, 10}, takes + "/take.#.png"},
      {takes + "/take.##.png", {10}, takes + "/take.##.png"},
      {takes, {7, 8, 10}, takes + "/take.#.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    EXPECT_TRUE(NamesImageSequence(c.argument));
    std::string error;
    // Starts true so the check below shows that the call cleared it.
    bool badPattern = true;
    const auto sequence = FindImageSequence(c.argument, error, badPattern);
    ASSERT_TRUE(sequence.has_value()) << error;
    EXPECT_FALSE(badPattern);
    EXPECT_EQ(Frames(*sequence), c.frames);
    EXPECT_EQ(sequence->Pattern(), c.pattern);
  }
}

TEST_F(SequenceNames, GapsAreNamedAndHoldTheFrameBefore) {
  std::string error;
  bool badPattern = false;
  const auto sequence =
      FindImageSequence((dir_ / "shots" / "shot.####.exr").string(), error, badPattern);
  ASSERT_TRUE(sequence.has_value()) << error;
  // The expected gaps stop at 1001 although no shot.1003.exr exists: 1003, the range's end, is not
  // reported.
  EXPECT_EQ(sequence->MissingBetween(998, 1003), (std::vector<std::int64_t>{1000, 1001}));
  // 1001 has no file, so 999, the last frame present before it, is held; 997 lies before the first
  // frame, so nothing is held.
  EXPECT_EQ(sequence->HeldFrameFor(1001), 999);
  EXPECT_EQ(sequence->HeldFrameFor(1002), 1002);
  EXPECT_FALSE(sequence->HeldFrameFor(997).has_value());
  EXPECT_EQ(sequence->PathOf(1000), (dir_ / "shots" / "shot.1000.exr").string());
  // A frame with no file still gets a name, padded to four digits or longer when the number needs
  // it.
  EXPECT_EQ(sequence->PathOf(5), (dir_ / "shots" / "shot.0005.exr").string());
  EXPECT_EQ(sequence->PathOf(10000), (dir_ / "shots" / "shot.10000.exr").string());
}

TEST_F(SequenceNames, AnExistingFileIsAFileWhateverItsName) {
  // The @ and # here are not read as a pattern because the file exists.
  const fs::path odd = dir_ / "takes" / "mail@home#1.png";
  std::ofstream(odd) << "x";
  EXPECT_FALSE(NamesImageSequence(odd.string()));
  EXPECT_FALSE(NamesImageSequence((dir_ / "takes" / "take.7.png").string()));
  // A name with no pattern characters is no sequence even when the file is absent.
  EXPECT_FALSE(NamesImageSequence((dir_ / "takes" / "absent.png").string()));
}

}  // namespace
