# The manual pages of the programs the package installs, orvane-riduridiz(1)
# and riduridiz-tool(1): their one text is the Markdown in docs/man/, turned
# into roff by go-md2man and compressed as Debian wants (gzip -9n).
find_program(RIDURIDIZ_GO_MD2MAN go-md2man)
if(NOT RIDURIDIZ_GO_MD2MAN)
  message(WARNING "go-md2man missing (scripts/install-deps installs it): no manual pages")
  return()
endif()
set(RIDURIDIZ_MAN_DIR ${CMAKE_CURRENT_BINARY_DIR}/man)
set(RIDURIDIZ_MAN_PAGES)
foreach(page orvane-riduridiz.1 riduridiz-tool.1)
  set(source ${PROJECT_SOURCE_DIR}/docs/man/${page}.md)
  add_custom_command(
    OUTPUT ${RIDURIDIZ_MAN_DIR}/${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${RIDURIDIZ_MAN_DIR}
    COMMAND ${RIDURIDIZ_GO_MD2MAN} -in ${source} -out ${RIDURIDIZ_MAN_DIR}/${page}
    COMMAND gzip -9n -f ${RIDURIDIZ_MAN_DIR}/${page}
    DEPENDS ${source}
    COMMENT "Manual page ${page}"
    VERBATIM)
  list(APPEND RIDURIDIZ_MAN_PAGES ${RIDURIDIZ_MAN_DIR}/${page}.gz)
endforeach()
add_custom_target(riduridiz_manual_pages ALL DEPENDS ${RIDURIDIZ_MAN_PAGES})
include(GNUInstallDirs)
install(FILES ${RIDURIDIZ_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
