# riduridiz_add_test_suite(NAME SOURCES a.cpp ... LIBS lib ... [LABELS l ...] [PROPERTIES k v ...])
# One GoogleTest executable per suite; every test case becomes a ctest test.
# Label "threaded" marks suites that the ThreadSanitizer build runs.
function(riduridiz_add_test_suite name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  set(properties TIMEOUT 300 ${ARG_PROPERTIES})
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${name}
    TEST_PREFIX "${name}."
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${properties})
endfunction()
