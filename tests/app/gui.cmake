# The desktop program's tests: the window controller and start-up against
# the real window offscreen, a private PulseAudio server per test process, a
# private settings folder per test and the local relay on loopback; and the
# program itself as a process. Label "gui": the sanitizer builds skip them.
if(WIN32 OR NOT TARGET riduridiz_app OR NOT TARGET riduridiz_relay_server)
  return()
endif()

# The entry point with a window that closes itself once shown.
add_executable(riduridiz_app_close_probe close_probe.cpp)
target_link_libraries(riduridiz_app_close_probe PRIVATE riduridiz_app)

# Qt wants a private runtime directory (mode 0700).
set(APP_TEST_RUNTIME_DIR ${CMAKE_CURRENT_BINARY_DIR}/xdg-runtime)
file(MAKE_DIRECTORY ${APP_TEST_RUNTIME_DIR})
file(CHMOD ${APP_TEST_RUNTIME_DIR} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

riduridiz_add_test_suite(riduridiz_app_gui_tests
  SOURCES app_gui_main.cpp readout_refresh_test.cpp window_controller_test.cpp startup_test.cpp
          program_process_test.cpp ${PROJECT_SOURCE_DIR}/tests/relay/relay_test_env.cpp
  LIBS riduridiz_app riduridiz_relay_server riduridiz_test_support Qt6::Test
  LABELS gui
  # Real-time audio is recorded and decoded: run alone (see tests/audio).
  PROPERTIES RUN_SERIAL TRUE)
target_include_directories(riduridiz_app_gui_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/relay)
target_compile_definitions(riduridiz_app_gui_tests PRIVATE
  ORVANE_RIDURIDIZ_PATH="$<TARGET_FILE:orvane-riduridiz>"
  CLOSE_PROBE_PATH="$<TARGET_FILE:riduridiz_app_close_probe>")
add_dependencies(riduridiz_app_gui_tests orvane-riduridiz riduridiz_app_close_probe)

# Offscreen platform, Basic style, private runtime folder (set after the
# discovered tests are declared, as for the window's own tests).
set(APP_TEST_ENVIRONMENT_FILE ${CMAKE_CURRENT_BINARY_DIR}/app_gui_test_environment.cmake)
file(WRITE ${APP_TEST_ENVIRONMENT_FILE}
  "set_tests_properties(\${riduridiz_app_gui_tests_TESTS} PROPERTIES ENVIRONMENT "
  "[==[QT_QPA_PLATFORM=offscreen;QT_QUICK_CONTROLS_STYLE=Basic;XDG_RUNTIME_DIR=${APP_TEST_RUNTIME_DIR}]==])\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${APP_TEST_ENVIRONMENT_FILE})
