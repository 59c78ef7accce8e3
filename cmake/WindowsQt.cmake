# Qt 6.4 for the Windows program: a prefix built for x86_64-w64-mingw32
# (lib/cmake/Qt6, bin/*.dll, plugins/, qml/), used with Debian's host Qt
# tools (moc, rcc, qmlcachegen) of the same version. scripts/lib/windows.sh
# unpacks the project's prebuilt archive into build/windows-deps when no
# prefix is given; docs/windows.md says how such a prefix is made.
set(RIDURIDIZ_QT_WINDOWS_PREFIX "" CACHE PATH
    "Qt 6.4 built for x86_64-w64-mingw32 (the folder holding lib/cmake/Qt6)")
if(NOT EXISTS "${RIDURIDIZ_QT_WINDOWS_PREFIX}/lib/cmake/Qt6/Qt6Config.cmake")
  message(FATAL_ERROR "RIDURIDIZ_QT_WINDOWS_PREFIX must name a Qt 6.4 prefix for x86_64-w64-mingw32 "
                      "(holding lib/cmake/Qt6), or configure with -DRIDURIDIZ_BUILD_GUI=OFF")
endif()
list(APPEND CMAKE_FIND_ROOT_PATH ${RIDURIDIZ_QT_WINDOWS_PREFIX})
list(APPEND CMAKE_PREFIX_PATH ${RIDURIDIZ_QT_WINDOWS_PREFIX})
set(QT_HOST_PATH /usr CACHE PATH "Prefix of the build machine's own Qt 6.4 (its tools)")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH
    "CMake folder of the build machine's Qt 6.4 (holds Qt6CoreTools)")

# What the program loads from the prefix at run time, for its install
# folder: the DLLs beside the executable, plugins and QML modules in the
# folders Qt looks for relative to Qt6Core.dll.
set(RIDURIDIZ_QT_WINDOWS_RUNTIME_DLLS
  Qt6Core Qt6Gui Qt6Qml Qt6QmlModels Qt6QmlWorkerScript Qt6Quick Qt6QuickControls2 Qt6QuickControls2Impl
  Qt6QuickTemplates2 Qt6QuickLayouts Qt6QuickShapes
  # The mingw runtime the Qt DLLs import (our own code links it statically).
  libstdc++-6 libgcc_s_seh-1 libwinpthread-1)
