# The translated help pages are written from the English ones and one table per language
# (resources/helptext) by resources/make_help_pages.py; the build fails on a stale page.
file(GLOB VELA_HELP_TABLES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/helptext/*.txt)
# The language files too: a page must name each screen by the screen's own title.
file(GLOB VELA_HELP_LANGUAGE_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/*.jsn)
set(VELA_HELP_STAMP ${CMAKE_BINARY_DIR}/generated/help_pages.checked)
# Help pages: every file below resources/help (one folder per language code) is compiled in
# under ":/Help/<code>/..."; the data-folder set-up copies the missing ones into "./Help".
file(GLOB_RECURSE VELA_HELP_FILES CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/resources/help
     ${CMAKE_SOURCE_DIR}/resources/help/*)
list(SORT VELA_HELP_FILES)
list(TRANSFORM VELA_HELP_FILES PREPEND ${CMAKE_SOURCE_DIR}/resources/help/ OUTPUT_VARIABLE VELA_HELP_PATHS)
add_custom_command(
  OUTPUT ${VELA_HELP_STAMP}
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/resources/make_help_pages.py --check ${CMAKE_SOURCE_DIR}/resources
  COMMAND ${CMAKE_COMMAND} -E touch ${VELA_HELP_STAMP}
  DEPENDS ${CMAKE_SOURCE_DIR}/resources/make_help_pages.py ${CMAKE_SOURCE_DIR}/resources/make_lang_files.py ${VELA_HELP_TABLES} ${VELA_HELP_LANGUAGE_FILES} ${VELA_HELP_PATHS}
  COMMENT "Checking the translated help pages"
  VERBATIM)
add_custom_target(vela_help_pages_check DEPENDS ${VELA_HELP_STAMP})
add_dependencies(vela_firmware vela_help_pages_check)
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
