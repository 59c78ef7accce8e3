# Build-time settings of the product. Override on the cmake command line, e.g.
#   cmake -DRIDURIDIZ_RELAY_DOMAIN=relay.example.net ...
set(RIDURIDIZ_RELAY_DOMAIN "relay.orvane.example" CACHE STRING
    "Relay service domain: a code C connects to C.<domain> on UDP port 443")
set(RIDURIDIZ_RELAY_PORT "443" CACHE STRING "Relay service UDP port")
set(RIDURIDIZ_RELAY_DEVELOPMENT_ADDRESS "" CACHE STRING
    "Development builds only: every <code>.<relay domain> is reached at this address (e.g. a local relay on 127.0.0.1) instead of the resolver's answer")
set(RIDURIDIZ_RELAY_EXTRA_CA_FILE "" CACHE FILEPATH
    "PEM file of a CA trusted for the relay in addition to the system store (developer builds against a local relay); empty for none")
set(RIDURIDIZ_UPDATE_HOST "updates.orvane.example" CACHE STRING
    "Host of the update server that serves the appcast over https")
set(RIDURIDIZ_EDDSA_PUBLIC_KEY "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=" CACHE STRING
    "Base64 Ed25519 public key (44 characters) that signs updates")

set(RIDURIDIZ_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in
               ${RIDURIDIZ_GENERATED_DIR}/riduridiz/build_settings.h @ONLY)
add_library(riduridiz_build_settings INTERFACE)
target_include_directories(riduridiz_build_settings INTERFACE ${RIDURIDIZ_GENERATED_DIR})
