# The Windows installer, OrvaneRiduridiz-<version>-win64.exe: CPack's NSIS
# generator (Debian's nsis package brings makensis) around the program's
# install folder (component "program", see src/app/windows_program.cmake).
# Per-machine into Program Files, a Start-menu entry, an uninstaller that
# removes what it installed and nothing of the user's. Built with the rest
# of the Windows build.
find_program(RIDURIDIZ_MAKENSIS makensis)
if(NOT RIDURIDIZ_MAKENSIS)
  message(WARNING "makensis (Debian package nsis) missing: no Windows installer")
  return()
endif()

set(CPACK_GENERATOR NSIS)
set(CPACK_PACKAGE_NAME "OrvaneRiduridiz")
set(CPACK_PACKAGE_VENDOR "Orvane")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Orvane Riduridiz")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME "OrvaneRiduridiz-${PROJECT_VERSION}-win64")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Orvane Riduridiz")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "OrvaneRiduridiz")
# Only the program's own files, not the developer tools' install rules.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};OrvaneRiduridiz;program;/")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_PACKAGE_NAME "Orvane Riduridiz")
set(CPACK_NSIS_DISPLAY_NAME "Orvane Riduridiz")
set(CPACK_NSIS_EXECUTABLES_DIRECTORY ".")
set(CPACK_PACKAGE_EXECUTABLES "OrvaneRiduridiz;Orvane Riduridiz")
set(CPACK_NSIS_INSTALLED_ICON_NAME "OrvaneRiduridiz.exe")
set(CPACK_NSIS_MUI_ICON "${PROJECT_BINARY_DIR}/src/update/icons/riduridiz.ico")
set(CPACK_NSIS_MUI_UNIICON "${PROJECT_BINARY_DIR}/src/update/icons/riduridiz.ico")
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_MODIFY_PATH OFF)
set(CPACK_NSIS_EXECUTABLE "${RIDURIDIZ_MAKENSIS}")
# A 64-bit installer for the 64-bit program: Program Files and the registry
# without the 32-bit redirection (and it runs where only 64-bit Windows
# programs can, as under a Wine without its 32-bit part).
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
set(CPACK_OUTPUT_FILE_PREFIX "${PROJECT_BINARY_DIR}/installer")
include(CPack)

set(RIDURIDIZ_INSTALLER ${PROJECT_BINARY_DIR}/installer/${CPACK_PACKAGE_FILE_NAME}.exe)
add_custom_command(
  OUTPUT ${RIDURIDIZ_INSTALLER}
  COMMAND ${CMAKE_CPACK_COMMAND} --config ${PROJECT_BINARY_DIR}/CPackConfig.cmake -G NSIS
  DEPENDS orvane-riduridiz $<TARGET_FILE:orvane-riduridiz>
          ${CMAKE_CURRENT_LIST_FILE}
  WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
  COMMENT "Packing the Windows installer"
  VERBATIM)
add_custom_target(riduridiz_windows_installer ALL DEPENDS ${RIDURIDIZ_INSTALLER})
