# Wire format fuzzing: the libFuzzer target over the three decoders and the
# plain replay of the same seeds with bounded random mutations.
get_target_property(wire_sources riduridiz_wire SOURCES)
set(wire_seeds ${CMAKE_CURRENT_LIST_DIR}/corpus/wire)

riduridiz_add_libfuzzer(riduridiz_wire_fuzzer
  SOURCES ${wire_sources}
          ${CMAKE_CURRENT_LIST_DIR}/wire_fuzz_check.cpp
          ${CMAKE_CURRENT_LIST_DIR}/wire_fuzzer.cpp
  HEADERS ${PROJECT_SOURCE_DIR}/src/relay/wire_format.h ${PROJECT_SOURCE_DIR}/src/relay/wire_encode.h
          ${PROJECT_SOURCE_DIR}/src/relay/msgpack_reader.h ${PROJECT_SOURCE_DIR}/src/relay/fault_text.h
          ${CMAKE_CURRENT_LIST_DIR}/wire_fuzz_check.h
  INCLUDES ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_LIST_DIR}
  CORPUS ${wire_seeds}
  DICT ${CMAKE_CURRENT_LIST_DIR}/wire.dict)

riduridiz_add_test_suite(riduridiz_wire_replay_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/wire_replay_test.cpp ${CMAKE_CURRENT_LIST_DIR}/wire_fuzz_check.cpp
  LIBS riduridiz_wire)
target_include_directories(riduridiz_wire_replay_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(riduridiz_wire_replay_tests PRIVATE WIRE_SEED_DIR="${wire_seeds}")
