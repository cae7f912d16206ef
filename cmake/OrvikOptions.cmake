# Warnings and sanitizers for every target of the project.
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
                    -Wnon-virtual-dtor -Woverloaded-virtual)
if(ORVIK_WERROR)
  add_compile_options(-Werror)
endif()
if(ORVIK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(ORVIK_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ORVIK_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
# Conversion kernels must round the same way in every variant.
add_compile_options(-ffp-contract=off)

# orvik_test(NAME SOURCES... LIBS ...): one GoogleTest executable registered with CTest, labelled
# with its folder (the layer it tests), so `ctest -L card` runs one layer's tests alone.
function(orvik_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} orvik_test_support GTest::gtest GTest::gtest_main
                                        GTest::gmock)
  get_filename_component(layer ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "ORVIK_RUNTIME_DIR=${CMAKE_BINARY_DIR}/runtime"
                                  LABELS "${layer}")
endfunction()
