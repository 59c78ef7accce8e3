# Wire format: records, faults, classification, probe; plus a bounded replay
# of the fuzzing corpus with random mutations, which every build runs.
riduridiz_add_test_suite(riduridiz_wire_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/wire_format_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wire_fault_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fault_text_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/msgpack_reader_test.cpp
  LIBS riduridiz_wire)
