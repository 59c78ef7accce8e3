# Third-party libraries, found once for the whole tree.
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/WindowsDependencies.cmake)
  return()
endif()
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

# Standalone Asio is header-only.
find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
add_library(riduridiz_asio INTERFACE)
target_include_directories(riduridiz_asio SYSTEM INTERFACE ${ASIO_INCLUDE_DIR})
target_compile_definitions(riduridiz_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(riduridiz_asio INTERFACE Threads::Threads)
add_library(riduridiz::asio ALIAS riduridiz_asio)

find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)

pkg_check_modules(LTC REQUIRED IMPORTED_TARGET ltc)

if(RIDURIDIZ_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(RIDURIDIZ_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
