// A ".lut" file told line by line, by the reader's own rules (lut_file.cpp): where the header is,
// how many values follow it and which value lines are not what the board takes. The reader answers
// a code and loads what it can; this says in words what is wrong and on which line. It reads the
// file only and changes nothing about how the reader loads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

struct LutValueOddity {
  std::size_t line = 0;  // 1-based line of the file
  std::string text;      // the line, shortened and printable
  std::string what;      // "not a number, read as 0", ...
};

struct LutFileSurvey {
  std::optional<std::size_t> headerLine;  // the first line holding "LUT: 3 1024"
  bool headerWithinSearch = false;        // ...among the first 100 lines, where the reader looks
  // The first line longer than the reader takes (4095 characters): before the header the read
  // fails there, after it the values end there.
  std::optional<std::size_t> overlongLine;
  std::size_t valueLines = 0;            // value lines read behind the header, at most 3072
  std::vector<LutValueOddity> oddities;  // the first few value lines that are no plain code
  std::size_t oddityCount = 0;           // all of them
  // The first value line whose number is beyond the int range: the reader refuses the file there.
  std::optional<LutValueOddity> unrepresentable;
};

inline constexpr std::size_t kLutFileValues = 3 * 1024;

LutFileSurvey SurveyLUTStream(std::istream& in);
