// `lut FILE [--approximate]`: a LUT file read and packed as the card output does it, said in words.
// A ".lut" file goes through the system's reader; any other through OpenColorIO. What is printed:
// the format, the size, the domain, warnings about the file, and the packed hardware image.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "boardsettings/lut_file.h"
#include "boardsettings/lut_file_formats.h"
#include "boardsettings/lut_file_survey.h"
#include "cli.h"

namespace orvik::cli {
namespace {

constexpr std::size_t kWordsShown = 8;
constexpr std::size_t kWordsPerChannel = 512;

void PrintWarning(const std::string& file, const std::string& message) {
  std::cerr << "orvik-card: lut: warning: " << file << ": " << message << '\n';
}

// What the system's reader read, and what of it the board will not take as the file meant it.
void DescribeSystemLut(std::ostream& out, const std::string& file) {
  std::ifstream in(file);
  const LutFileSurvey survey = SurveyLUTStream(in);
  out << "format: LUT Setup (.lut), \"LUT: 3 1024\" on line " << survey.headerLine.value_or(0)
      << '\n'
      << "size: 3 x 1024 entries, " << survey.valueLines << " values read\n"
      << "domain: the board's codes 0 to 1023, value for value\n";
  if (survey.valueLines < kLutFileValues) {
    const std::size_t block = survey.valueLines / 1024;
    const std::size_t entry = survey.valueLines % 1024;
    std::string where = survey.overlongLine
                            ? "; line " + std::to_string(*survey.overlongLine) +
                                  " is longer than 4095 characters and ends the values"
                            : std::string();
    PrintWarning(file, "holds " + std::to_string(survey.valueLines) + " values after its header, " +
                           "the LUT needs " + std::to_string(kLutFileValues) +
                           " (3 blocks of 1024): block " + std::to_string(block) + " from entry " +
                           std::to_string(entry) + " on and every later block are 0" + where);
  }
  for (const LutValueOddity& oddity : survey.oddities) {
    PrintWarning(
        file, "line " + std::to_string(oddity.line) + " \"" + oddity.text + "\": " + oddity.what);
  }
  if (survey.oddityCount > survey.oddities.size()) {
    PrintWarning(file, std::to_string(survey.oddityCount - survey.oddities.size()) +
                           " more value lines like these");
  }
}

void DescribeColourLut(std::ostream& out, const std::string& file,
                       const ColourLutDescription& colour) {
  out << "format: " << colour.format << ", read by OpenColorIO\n"
      << "size: " << colour.shape << '\n'
      << "domain: " << colour.domainMin << " to " << colour.domainMax
      << " (the board's codes 0 to 1023 are the values 0.0 to 1.0)\n";
  if (colour.approximated) {
    PrintWarning(file,
                 std::string(colour.threeD ? "a 3D LUT" : "a transform that mixes channels") +
                     ", approximated: each channel takes its response along the grey axis "
                     "(r = g = b); colours off that axis are not mapped as the file maps them");
  }
}

}  // namespace

// The "key: value" lines of a description as the members of a JSON object.
nlohmann::json DescriptionJson(const std::string& description) {
  nlohmann::json members = nlohmann::json::object();
  std::istringstream in(description);
  for (std::string text; std::getline(in, text);) {
    const std::size_t colon = text.find(": ");
    if (colon != std::string::npos) members[text.substr(0, colon)] = text.substr(colon + 2);
  }
  return members;
}

int RunLutCommand(CommandLine& line) {
  const bool json = line.TakeFlag("--json");
  const bool approximate = line.TakeFlag("--approximate");
  if (const auto flag = line.UnknownFlag()) {
    PrintError("lut: unknown option " + std::string(*flag));
    return kExitUsage;
  }
  if (line.Positional().size() != 1) {
    PrintError("lut needs exactly one FILE");
    return kExitUsage;
  }
  const std::string file(line.Positional()[0]);
  const std::wstring path = std::filesystem::path(file).wstring();
  // Read and packed exactly as the card output does: blocks 0, 1, 2 into the first, middle and
  // last table, then packed in that order.
  auto t0 = std::make_unique<LutChannel>();
  auto t1 = std::make_unique<LutChannel>();
  auto t2 = std::make_unique<LutChannel>();
  const LutFileLoad load = LoadLutFileOfAnyFormat(
      path, *t0, *t1, *t2, approximate ? ChannelMixing::GreyAxis : ChannelMixing::Refuse);
  if (load.result != kLutFileOk) {
    PrintError("lut: " + LutFileRefusal(file, load));
    return kExitFailure;
  }
  std::ostringstream description;
  description << "file: " << file << '\n';
  if (load.colour) {
    DescribeColourLut(description, file, *load.colour);
  } else {
    DescribeSystemLut(description, file);
  }
  auto image = std::make_unique<LutImage>();
  PackLUT(t0.get(), t1.get(), t2.get(), *image);
  if (json) {
    nlohmann::json answer = DescriptionJson(description.str());
    nlohmann::json channels = nlohmann::json::array();
    for (std::size_t channel = 0; channel < 3; ++channel) {
      nlohmann::json words = nlohmann::json::array();
      for (std::size_t m = 0; m < kWordsShown; ++m) {
        words.push_back(HexWord((*image)[channel * kWordsPerChannel + m]));
      }
      channels.push_back(std::move(words));
    }
    answer["firstPackedWords"] = std::move(channels);
    std::cout << JsonDump(answer) << '\n';
    return kExitOk;
  }
  std::cout << description.str();
  for (std::size_t channel = 0; channel < 3; ++channel) {
    std::cout << "channel " << channel << ':';
    for (std::size_t m = 0; m < kWordsShown; ++m) {
      std::cout << ' ' << HexWord((*image)[channel * kWordsPerChannel + m]);
    }
    std::cout << '\n';
  }
  return kExitOk;
}

}  // namespace orvik::cli
