# Datagram formats of the relay link: pure functions over bytes, standard
# C++ only (no networking), so they build for every platform and fuzz well.
add_library(riduridiz_wire
  ${CMAKE_CURRENT_LIST_DIR}/msgpack_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fault_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/record_decoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/datagram.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wire_encode.cpp
)
target_include_directories(riduridiz_wire PUBLIC ${PROJECT_SOURCE_DIR}/src)
