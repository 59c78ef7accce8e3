# Third-party libraries for the Windows build (mingw-w64). Nothing from the
# Linux system include folder is used directly: the header-only libraries
# (Asio, spdlog with header-only fmt) come from Debian's
# copies through an include folder of their own, libltc is built from
# Debian's source package (RIDURIDIZ_LTC_SOURCE_DIR, fetched by
# scripts/test-windows), and GoogleTest from Debian's googletest sources.
find_package(Threads REQUIRED)

# Executables and DLLs side by side, so that an executable finds the DLLs
# it imports (the WinSparkle test double).
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

set(RIDURIDIZ_HEADER_SOURCE_DIR /usr/include CACHE PATH
    "Folder holding Debian's header-only libraries (asio, spdlog, fmt)")
set(RIDURIDIZ_WINDOWS_INCLUDE_DIR ${CMAKE_BINARY_DIR}/windows-include)
file(MAKE_DIRECTORY ${RIDURIDIZ_WINDOWS_INCLUDE_DIR})
foreach(entry asio asio.hpp spdlog fmt)
  if(NOT EXISTS ${RIDURIDIZ_HEADER_SOURCE_DIR}/${entry})
    message(FATAL_ERROR "${RIDURIDIZ_HEADER_SOURCE_DIR}/${entry} is missing (Debian packages libasio-dev, "
                        "libspdlog-dev, libfmt-dev)")
  endif()
  file(CREATE_LINK ${RIDURIDIZ_HEADER_SOURCE_DIR}/${entry} ${RIDURIDIZ_WINDOWS_INCLUDE_DIR}/${entry} SYMBOLIC)
endforeach()

add_library(riduridiz_windows_headers INTERFACE)
target_include_directories(riduridiz_windows_headers SYSTEM INTERFACE ${RIDURIDIZ_WINDOWS_INCLUDE_DIR})

add_library(riduridiz_asio INTERFACE)
target_link_libraries(riduridiz_asio INTERFACE riduridiz_windows_headers Threads::Threads ws2_32 mswsock)
target_compile_definitions(riduridiz_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED _WIN32_WINNT=0x0A00)
add_library(riduridiz::asio ALIAS riduridiz_asio)

add_library(riduridiz_fmt INTERFACE)
target_link_libraries(riduridiz_fmt INTERFACE riduridiz_windows_headers)
target_compile_definitions(riduridiz_fmt INTERFACE FMT_HEADER_ONLY)
add_library(fmt::fmt ALIAS riduridiz_fmt)

add_library(riduridiz_spdlog INTERFACE)
target_link_libraries(riduridiz_spdlog INTERFACE riduridiz_fmt Threads::Threads)
target_compile_definitions(riduridiz_spdlog INTERFACE SPDLOG_FMT_EXTERNAL)
add_library(spdlog::spdlog ALIAS riduridiz_spdlog)

# libltc, static, from the upstream tarball of Debian's source package.
set(RIDURIDIZ_LTC_SOURCE_DIR "" CACHE PATH "Unpacked libltc source (holds src/ltc.c)")
if(NOT EXISTS "${RIDURIDIZ_LTC_SOURCE_DIR}/src/ltc.c")
  message(FATAL_ERROR "RIDURIDIZ_LTC_SOURCE_DIR must name an unpacked libltc source tree "
                      "(scripts/test-windows fetches Debian's)")
endif()
add_library(riduridiz_libltc STATIC
  ${RIDURIDIZ_LTC_SOURCE_DIR}/src/ltc.c
  ${RIDURIDIZ_LTC_SOURCE_DIR}/src/decoder.c
  ${RIDURIDIZ_LTC_SOURCE_DIR}/src/encoder.c
  ${RIDURIDIZ_LTC_SOURCE_DIR}/src/timecode.c
)
target_include_directories(riduridiz_libltc SYSTEM PUBLIC ${RIDURIDIZ_LTC_SOURCE_DIR}/src)
# Third-party code: its warnings are not ours.
target_compile_options(riduridiz_libltc PRIVATE -w)
add_library(PkgConfig::LTC ALIAS riduridiz_libltc)

if(RIDURIDIZ_BUILD_GUI)
  include(${CMAKE_CURRENT_LIST_DIR}/WindowsQt.cmake)
endif()

if(RIDURIDIZ_BUILD_TESTS)
  set(RIDURIDIZ_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources (Debian's googletest)")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(${RIDURIDIZ_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  # GoogleTest's own build defines the GTest:: names.
endif()
if(RIDURIDIZ_BUILD_BENCH)
  message(FATAL_ERROR "The benchmarks are not built for Windows")
endif()

# QUIC and TLS for the relay link: ngtcp2 + ngtcp2_crypto_gnutls, GnuTLS,
# nettle and GMP, static, built from Debian's source packages by
# scripts/lib/windows.sh (windows_build_quic_deps) into this prefix.
set(RIDURIDIZ_QUIC_PREFIX "" CACHE PATH "Prefix holding the static QUIC and TLS libraries for Windows")
if(NOT EXISTS "${RIDURIDIZ_QUIC_PREFIX}/lib/libngtcp2_crypto_gnutls.a")
  message(FATAL_ERROR "RIDURIDIZ_QUIC_PREFIX must name the prefix of the Windows QUIC and TLS libraries "
                      "(scripts/test-windows builds it)")
endif()
add_library(riduridiz_quic_tls INTERFACE)
target_include_directories(riduridiz_quic_tls SYSTEM INTERFACE ${RIDURIDIZ_QUIC_PREFIX}/include)
# Static archives: without NGTCP2_STATICLIB the headers declare dllimport.
target_compile_definitions(riduridiz_quic_tls INTERFACE NGTCP2_STATICLIB)
# In dependency order, then the system libraries GnuTLS uses.
foreach(lib ngtcp2_crypto_gnutls ngtcp2 gnutls hogweed nettle gmp)
  target_link_libraries(riduridiz_quic_tls INTERFACE ${RIDURIDIZ_QUIC_PREFIX}/lib/lib${lib}.a)
endforeach()
target_link_libraries(riduridiz_quic_tls INTERFACE ws2_32 atomic advapi32 crypt32 ncrypt bcrypt)
add_library(PkgConfig::NGTCP2 ALIAS riduridiz_quic_tls)
