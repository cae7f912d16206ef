// The numbers of a colour LUT file's text, looked at line by line before OpenColorIO reads it.
// OpenColorIO takes "nan", "inf" and values beyond a float's range as they come, and a domain
// whose minimum is not below its maximum as a division by zero or a mirrored curve: sampled to the
// board's codes, such a file became an all-zero or undefined table that turned the output black.
// Here each such number is named with its line, so the user can find and mend it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

// None when every number the text holds is finite and every domain it declares (a .cube's
// DOMAIN_MIN and DOMAIN_MAX or LUT_1D/3D_INPUT_RANGE, a .spi1d's "From") runs from a minimum below
// its maximum; else why not, as "FILE, line N: ...". Comment lines and lines that hold words
// (titles, keywords, XML markup) are not looked into beyond the domain keywords: what they say
// is no table value. A file that cannot be read says nothing here.
std::optional<std::string> LutTextValueProblem(const std::filesystem::path& path);
