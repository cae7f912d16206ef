// Image sequences as renderers write them: one file per frame, the frame number in the name. A
// sequence is named by a pattern whose frame number is a run of `#` (one a digit: `shot.####.exr`),
// a printf conversion (`shot.%04d.exr`, `shot.%d.exr`) or a run of `@` (one a digit), or by a
// folder that holds one sequence. Its frames are those found on disk; numbers between the first
// and the last that have no file are the sequence's missing frames.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvik::host {

struct ImageSequence {
  std::string folder;  // where the files are ("." for the current folder)
  std::string prefix;  // the name before the frame number
  std::string suffix;  // the name after it (".exr")
  int digits = 1;      // the least digits a number is written with (leading zeros)
  std::map<std::int64_t, std::string> files;  // every frame number found, with its file's path

  std::int64_t First() const { return files.begin()->first; }
  std::int64_t Last() const { return files.rbegin()->first; }
  bool Has(std::int64_t frame) const { return files.contains(frame); }
  // The path frame `frame` has, or would have.
  std::string PathOf(std::int64_t frame) const;
  // The sequence as a pattern with `#` ("renders/shot.####.exr").
  std::string Pattern() const;
  // The frames from `start` to `end` - 1 that have no file.
  std::vector<std::int64_t> MissingBetween(std::int64_t start, std::int64_t end) const;
  // The nearest frame at or before `frame` that has a file; nullopt when none has.
  std::optional<std::int64_t> HeldFrameFor(std::int64_t frame) const;
};

// Whether the play's argument names a sequence rather than a file: a folder, or a name that is
// not an existing file and holds one frame-number pattern in its last part.
bool NamesImageSequence(const std::string& argument);

// The sequence `argument` names, with its frames found on disk; nullopt with the reason in
// `error` when the pattern is malformed (`badPattern` is then set), the folder cannot be read, no
// frame is found, or a folder holds no sequence or several.
std::optional<ImageSequence> FindImageSequence(const std::string& argument, std::string& error,
                                               bool& badPattern);

// How a play treats a frame of a sequence's range that has no file.
enum class MissingFrames { Hold, Black, Error };
std::optional<MissingFrames> ParseMissingFrames(std::string_view text);
const char* MissingFramesName(MissingFrames missing);

}  // namespace orvik::host
