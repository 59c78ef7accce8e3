# OrvaneRiduridiz.exe: GUI subsystem, the version resource and icon group
# linked in, WinSparkle.dll imported at load time, and an install folder
# holding everything the program loads, so that it starts from there on a
# Windows without Qt.
set_target_properties(orvane-riduridiz PROPERTIES OUTPUT_NAME OrvaneRiduridiz WIN32_EXECUTABLE ON)
target_sources(orvane-riduridiz PRIVATE $<TARGET_OBJECTS:riduridiz_windows_resources>)
if(TARGET riduridiz_winsparkle)
  set(RIDURIDIZ_WINSPARKLE_DLL $<TARGET_FILE:riduridiz_winsparkle>)
elseif(RIDURIDIZ_BUILD_TESTS)
  # No SDK given: our test double of WinSparkle.dll (tests/windows), which
  # only records the calls, stands in for its import library. Such a build
  # is for tests, not for users.
  target_link_libraries(riduridiz_update PUBLIC winsparkle_double)
  set(RIDURIDIZ_WINSPARKLE_DLL $<TARGET_FILE:winsparkle_double>)
else()
  message(FATAL_ERROR "The Windows program imports WinSparkle.dll: give RIDURIDIZ_WINSPARKLE_SDK_DIR "
                      "(or build the tests, whose test double stands in)")
endif()

# The install folder: the program and WinSparkle.dll, Qt's DLLs and the
# mingw runtime beside them; plugins and QML modules where Qt looks for
# them relative to Qt6Core.dll (the platform plugins for a desktop and for
# offscreen runs, the icon image format, and every QML module: the window
# imports QtQuick, QtQuick.Controls.Basic and what those load).
set(qt ${RIDURIDIZ_QT_WINDOWS_PREFIX})
install(TARGETS orvane-riduridiz RUNTIME DESTINATION . COMPONENT program)
install(FILES ${RIDURIDIZ_WINSPARKLE_DLL} DESTINATION . COMPONENT program)
foreach(dll ${RIDURIDIZ_QT_WINDOWS_RUNTIME_DLLS})
  install(FILES ${qt}/bin/${dll}.dll DESTINATION . COMPONENT program)
endforeach()
install(FILES ${qt}/plugins/platforms/qwindows.dll ${qt}/plugins/platforms/qoffscreen.dll
        DESTINATION plugins/platforms COMPONENT program)
install(FILES ${qt}/plugins/imageformats/qico.dll DESTINATION plugins/imageformats COMPONENT program)
install(DIRECTORY ${qt}/qml/ DESTINATION qml COMPONENT program PATTERN QtTest EXCLUDE)
# Qt finds plugins and QML through qt.conf beside the executable as well,
# whatever the working folder.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/qt.conf "[Paths]\nPrefix = .\nPlugins = plugins\nQmlImports = qml\n")
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/qt.conf DESTINATION . COMPONENT program)
