# Shared CMake helpers: warnings for our own code and one way to register a GoogleTest binary.

# Strict warnings (and sanitizers when asked for) on a target of our own.
function(tarnwick_strict target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  if(TARNWICK_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

# tarnwick_add_test(name SOURCES a_test.cpp ... LIBS lib ...)
# Builds a GoogleTest executable and registers each of its tests with CTest.
function(tarnwick_add_test name)
  if(NOT TARNWICK_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  tarnwick_strict(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  include(GoogleTest)
  gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_TIMEOUT 30 PROPERTIES LABELS unit)
endfunction()
