# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (posix threads),
# linking the C and C++ runtimes statically, with windres as the resource
# compiler. ctest runs the .exe files under Wine.
#   cmake -S . -B build/windows -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(RIDURIDIZ_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${RIDURIDIZ_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RIDURIDIZ_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${RIDURIDIZ_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${RIDURIDIZ_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No libgcc/libstdc++/winpthread DLLs to ship: everything linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Wine runs the tests (and gtest's test discovery), through a wrapper that
# starts a program again when Wine itself failed to start it. The test
# scripts that drive Wine themselves get RIDURIDIZ_WINE.
find_program(RIDURIDIZ_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(RIDURIDIZ_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
endif()
