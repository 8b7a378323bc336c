# Helpers for the test suite.
#
# ky_add_gtest(NAME SOURCES a.cpp b.cpp LIBS KyBase ... [NETNS] [ADAPTERS n] [LABELS ...]
#              [CPU n] [LONG])
#   Builds a GoogleTest program and registers it with CTest. A test that opens a socket
#   says NETNS: it then runs inside a private network namespace made by scripts/netns-run,
#   with ADAPTERS extra veth pairs when it needs several network adapters.
#
# How many tests run at once: scripts/test gives CTest two slots a core, since most network tests
# spend their time waiting on peers and timers. A test takes CPU n slots (half cores) while it
# runs: by default one in a network namespace and two elsewhere (those compute); a network test
# that keeps cores busy says how many. Together the tests running at once then ask for about as
# many cores as there are. LONG starts a test among the first, so that no long test is left
# running alone at the end.
include_guard(GLOBAL)

set(KY_NETNS_RUN ${CMAKE_SOURCE_DIR}/scripts/netns-run)

# How much longer the tests' waits may take in this build (tests/common/TestDeadline.h): the
# ThreadSanitizer build runs several times slower than the others.
if(KY_TSAN)
  set(KY_TEST_TIME_SCALE 4)
else()
  set(KY_TEST_TIME_SCALE 1)
endif()

function(ky_add_gtest name)
  cmake_parse_arguments(T "NETNS;LONG" "ADAPTERS;TIMEOUT;CPU" "SOURCES;LIBS;LABELS" ${ARGN})
  find_package(GTest REQUIRED)
  add_executable(${name} ${T_SOURCES})
  # Tests read and write wire and register fields with the SDK's byte-order helper.
  target_link_libraries(${name} PRIVATE ${T_LIBS} KyInternalHeaders GTest::gtest GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/common)
  target_compile_definitions(${name} PRIVATE KY_TEST_TIME_SCALE=${KY_TEST_TIME_SCALE})
  ky_use_test_pch(${name})
  ky_add_test_command(${name} COMMAND $<TARGET_FILE:${name}> ${ARGN})
endfunction()

# GoogleTest's header is most of what a test source costs to compile: it is precompiled once a
# build, by a program of its own made like every test program, and each test program reuses that
# header instead of parsing it again for every source.
function(ky_use_test_pch name)
  if(NOT TARGET ky_test_pch)
    add_executable(ky_test_pch ${CMAKE_SOURCE_DIR}/tests/common/TestPch.cpp)
    target_link_libraries(ky_test_pch PRIVATE KyInternalHeaders GTest::gtest Threads::Threads)
    target_include_directories(ky_test_pch PRIVATE ${CMAKE_SOURCE_DIR}/tests/common)
    target_compile_definitions(ky_test_pch PRIVATE KY_TEST_TIME_SCALE=${KY_TEST_TIME_SCALE})
    target_precompile_headers(ky_test_pch PRIVATE <gtest/gtest.h>)
  endif()
  target_precompile_headers(${name} REUSE_FROM ky_test_pch)
endfunction()

# ky_add_test_command(NAME COMMAND cmd args... [NETNS] [ADAPTERS n] [TIMEOUT s] [LABELS ...]
#                     [CPU n] [LONG])
#   Registers any command with CTest, wrapped in a private network namespace when asked.
function(ky_add_test_command name)
  cmake_parse_arguments(T "NETNS;LONG" "ADAPTERS;TIMEOUT;CPU" "COMMAND;SOURCES;LIBS;LABELS" ${ARGN})
  set(cmd ${T_COMMAND})
  if(T_NETNS OR T_ADAPTERS)
    if(T_ADAPTERS)
      set(cmd ${KY_NETNS_RUN} --adapters ${T_ADAPTERS} ${cmd})
    else()
      set(cmd ${KY_NETNS_RUN} ${cmd})
    endif()
    list(APPEND T_LABELS netns)
  endif()
  add_test(NAME ${name} COMMAND ${cmd})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(NOT T_CPU)
    if(T_NETNS OR T_ADAPTERS)
      set(T_CPU 1)
    else()
      set(T_CPU 2)
    endif()
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} PROCESSORS ${T_CPU})
  if(T_LONG)
    # Those that claim more slots first: they would otherwise wait for slots to free until the end.
    math(EXPR cost "1000 * ${T_CPU}")
    set_tests_properties(${name} PROPERTIES COST ${cost})
  endif()
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()
