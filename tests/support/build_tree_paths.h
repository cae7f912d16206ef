// Paths of the programs and libraries the build made, and of files of the checkout, found from
// where this test executable lies. Tests name them through macros their CMakeLists define as
// calls of these functions with paths inside the trees: an absolute path written into the
// compile command would make every test source a compiler-cache miss in a checkout elsewhere.
#pragma once

namespace orvik::test {

// The file at `inBuildTree` (for example "apps/orvik-card/orvik-card") of the build tree this
// executable belongs to: the nearest folder above it that holds CMakeCache.txt.
const char* BuiltFile(const char* inBuildTree);

// The file at `inSourceTree` (for example "README.md") of the checkout that build tree was
// configured from.
const char* SourceFile(const char* inSourceTree);

}  // namespace orvik::test
