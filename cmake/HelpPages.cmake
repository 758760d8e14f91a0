# Help pages: every file below resources/help (one folder per language code) is compiled in
# under ":/Help/<code>/..."; the data-folder set-up copies the missing ones into "./Help".
file(GLOB_RECURSE VELA_HELP_FILES CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/resources/help
     ${CMAKE_SOURCE_DIR}/resources/help/*)
list(SORT VELA_HELP_FILES)
set(VELA_HELP_QRC_TEXT "<RCC>\n  <qresource prefix=\"/Help\">\n")
foreach(page ${VELA_HELP_FILES})
  string(APPEND VELA_HELP_QRC_TEXT "    <file alias=\"${page}\">${CMAKE_SOURCE_DIR}/resources/help/${page}</file>\n")
endforeach()
string(APPEND VELA_HELP_QRC_TEXT "  </qresource>\n</RCC>\n")
set(VELA_HELP_QRC ${CMAKE_BINARY_DIR}/generated/help/help_pages.qrc)
# Rewritten only when the list changed, so an unchanged list compiles nothing again.
file(WRITE ${VELA_HELP_QRC}.new "${VELA_HELP_QRC_TEXT}")
configure_file(${VELA_HELP_QRC}.new ${VELA_HELP_QRC} COPYONLY)
target_sources(vela_firmware PRIVATE ${VELA_HELP_QRC})
