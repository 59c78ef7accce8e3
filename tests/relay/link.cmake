# The QUIC link: the round-trip filter's logic, and the connection over real
# QUIC on loopback against the local relay (run in-process, and the
# riduridiz-relay and riduridiz-tool programs as processes).
riduridiz_add_test_suite(riduridiz_round_trip_filter_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/round_trip_filter_test.cpp
  LIBS riduridiz_relay)

riduridiz_add_test_suite(riduridiz_relay_link_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/relay_connection_test.cpp ${CMAKE_CURRENT_LIST_DIR}/relay_test_env.cpp
  LIBS riduridiz_relay riduridiz_relay_server riduridiz_task_runtime riduridiz_test_support
  LABELS threaded)
target_compile_definitions(riduridiz_relay_link_tests PRIVATE
  RIDURIDIZ_TOOL_PATH="$<TARGET_FILE:riduridiz-tool>"
  RIDURIDIZ_RELAY_PATH="$<TARGET_FILE:riduridiz-relay>")
add_dependencies(riduridiz_relay_link_tests riduridiz-tool riduridiz-relay)
