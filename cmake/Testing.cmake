# riduridiz_add_test_suite(NAME SOURCES a.cpp ... LIBS lib ... [LABELS l ...] [PROPERTIES k v ...] [PIPEWIRE])
# One GoogleTest executable per suite; every test case becomes a ctest test.
# Label "threaded" marks suites that the ThreadSanitizer build runs.
# PIPEWIRE: a suite that plays through a private audio server runs a second
# time against PipeWire's PulseAudio server, as "NAME.pipewire.<case>" with
# label "pipewire" (test preset "pipewire"); the first run is PulseAudio's.
function(riduridiz_add_test_suite name)
  cmake_parse_arguments(ARG "PIPEWIRE" "" "SOURCES;LIBS;LABELS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  set(properties TIMEOUT 300 ${ARG_PROPERTIES})
  set(labelled ${properties})
  if(ARG_LABELS)
    list(APPEND labelled LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${name}
    TEST_PREFIX "${name}."
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${labelled})
  if(ARG_PIPEWIRE)
    gtest_discover_tests(${name}
      TEST_PREFIX "${name}.pipewire."
      DISCOVERY_TIMEOUT 60
      PROPERTIES ${properties} LABELS pipewire
        ENVIRONMENT_MODIFICATION "RIDURIDIZ_TEST_AUDIO_SERVER=set:pipewire")
  endif()
endfunction()
