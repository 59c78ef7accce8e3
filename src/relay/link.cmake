# The QUIC link to the relay: client connection on ngtcp2 + GnuTLS, the
# connection task and its round-trip probe.
# On Windows the build's own static libraries stand in for the .pc files
# (cmake/WindowsDependencies.cmake).
if(NOT WIN32)
  pkg_check_modules(NGTCP2 REQUIRED IMPORTED_TARGET libngtcp2 libngtcp2_crypto_gnutls gnutls)
endif()

add_library(riduridiz_relay
  round_trip_filter.cpp
  round_trip_probe.cpp
  relay_config.cpp
  relay_connection.cpp
  quic_client.cpp
  quic_error_text.cpp
  tls_client.cpp
  $<$<PLATFORM_ID:Windows>:windows_chain_verifier.cpp>
)
target_include_directories(riduridiz_relay PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(riduridiz_relay
  PUBLIC riduridiz_wire riduridiz_timecode riduridiz_core riduridiz::asio PkgConfig::NGTCP2
  PRIVATE riduridiz_build_settings)
