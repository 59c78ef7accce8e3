# The Debian package, orvane-riduridiz_<version>_<arch>.deb: CPack's DEB
# generator over this build's install rules (the program, riduridiz-tool,
# their manual pages, the desktop entry, icons, AppStream metainfo, the
# bridge's systemd unit and user, the README with docs/), with the
# dependencies computed from the binaries (dpkg-shlibdeps). Built by scripts/package.
include(GNUInstallDirs)
install(FILES linux/com.orvane.riduridiz.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES linux/copyright ${PROJECT_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orvane-riduridiz)
# The README's links lead into docs/.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orvane-riduridiz)
# Debian wants a compressed changelog beside the copyright file.
set(RIDURIDIZ_DEB_CHANGELOG ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
add_custom_command(
  OUTPUT ${RIDURIDIZ_DEB_CHANGELOG}
  COMMAND gzip -9n -c ${CMAKE_CURRENT_SOURCE_DIR}/linux/changelog > ${RIDURIDIZ_DEB_CHANGELOG}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/linux/changelog
  VERBATIM)
add_custom_target(riduridiz_deb_changelog ALL DEPENDS ${RIDURIDIZ_DEB_CHANGELOG})
install(FILES ${RIDURIDIZ_DEB_CHANGELOG} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orvane-riduridiz)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvane-riduridiz)
set(CPACK_PACKAGE_VENDOR Orvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Orvane <riduridiz@orvane.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "timecode received over the internet as SMPTE LTC audio")
# The first line of the control file's description is the summary above.
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "A small always-on-top window: type the short code of a timecode source,\n"
    "press Connect, and the program shows the source's timecode in a large\n"
    "seven-segment readout and plays linear timecode (LTC) locked to it on the\n"
    "chosen channels of an audio output. riduridiz-tool bridge does the same\n"
    "without a window, with a systemd unit for it.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# QML modules are loaded at run time, not linked: name them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-templates, qml6-module-qtquick-window, qml6-module-qtquick-layouts, qml6-module-qtqml-workerscript")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://orvane.com/riduridiz)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_SOURCE_DIR}/linux/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/package)
# Only what the install rules of the program and its tool lay out.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};OrvaneRiduridiz;ALL;/")
include(CPack)
