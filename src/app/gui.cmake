# The desktop program: window controller and start-up (library
# riduridiz_app) and the executable around run_program.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Quick)

add_library(riduridiz_app STATIC
  application.cpp
  qt_log_forwarding.cpp
  renderer_selection.cpp
  window_controller.cpp
)
target_include_directories(riduridiz_app PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(riduridiz_app
  PUBLIC riduridiz_ui riduridiz_audio riduridiz_relay riduridiz_settings riduridiz_update
         riduridiz_timecode riduridiz_runtime riduridiz_build_settings Qt6::Core Qt6::Gui Qt6::Quick
  PRIVATE ${CMAKE_DL_LIBS})

add_executable(orvane-riduridiz main.cpp)
target_link_libraries(orvane-riduridiz PRIVATE riduridiz_app)
if(WIN32)
  include(${CMAKE_CURRENT_SOURCE_DIR}/windows_program.cmake)
else()
  install(TARGETS orvane-riduridiz RUNTIME DESTINATION bin)
endif()
