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

# orvik_test(NAME SOURCES... LIBS ... [SHARDS N]): one GoogleTest executable, labelled with its
# folder (the layer it tests), so `ctest -L card` runs one layer's tests alone. The executable runs
# whole, as one CTest test (every case in it still runs; --gtest_brief prints only the failures):
# a process per case made a sanitizer run start 1828 processes and spend a third of its time
# starting them. A long executable is split into N shards that CTest runs side by side.
# To run single cases: the executable with --gtest_filter=Suite.Case.
function(orvik_test name)
  cmake_parse_arguments(T "" "SHARDS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} orvik_test_support GTest::gtest GTest::gtest_main
                                        GTest::gmock)
  get_filename_component(layer ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  if(NOT T_SHARDS)
    set(T_SHARDS 1)
  endif()
  math(EXPR last "${T_SHARDS} - 1")
  foreach(shard RANGE ${last})
    set(test_name ${name})
    set(environment "ORVIK_RUNTIME_DIR=${CMAKE_BINARY_DIR}/runtime")
    set(cost 0)
    if(T_SHARDS GREATER 1)
      set(test_name ${name}.${shard})
      list(APPEND environment GTEST_TOTAL_SHARDS=${T_SHARDS} GTEST_SHARD_INDEX=${shard})
      # Sharded because long: a fresh build tree, with no timings of an earlier run, starts them
      # first, so no long one is left running alone at the end.
      set(cost 100)
    endif()
    add_test(NAME ${test_name} COMMAND ${name} --gtest_brief=1)
    set_tests_properties(${test_name} PROPERTIES ENVIRONMENT "${environment}" LABELS "${layer}"
                                                 COST ${cost})
  endforeach()
endfunction()

# orvik_test_paths(TEST [BUILT MACRO TARGET]... [SOURCE MACRO PATH]...): the test names these
# programs, libraries and checkout files through MACRO, a call of orvik::test::BuiltFile or
# SourceFile (tests/support/build_tree_paths.h) with the path inside its tree, found at run time.
# An absolute path in the compile command would miss the compiler cache in every other checkout.
function(orvik_test_paths test)
  cmake_parse_arguments(P "" "" "BUILT;SOURCE" ${ARGN})
  while(P_BUILT)
    list(POP_FRONT P_BUILT macro target)
    set(in_tree "$<PATH:RELATIVE_PATH,$<TARGET_FILE:${target}>,${CMAKE_BINARY_DIR}>")
    target_compile_definitions(${test} PRIVATE "${macro}=::orvik::test::BuiltFile(\"${in_tree}\")")
    add_dependencies(${test} ${target})
  endwhile()
  while(P_SOURCE)
    list(POP_FRONT P_SOURCE macro path)
    target_compile_definitions(${test} PRIVATE "${macro}=::orvik::test::SourceFile(\"${path}\")")
  endwhile()
endfunction()
