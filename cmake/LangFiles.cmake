# The built-in language files are written from one table per language (resources/lang) by
# resources/make_lang_files.py; the build checks them and fails on a faulty or stale file.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
file(GLOB VELA_LANG_TABLES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/lang/*.txt)
file(GLOB VELA_LANG_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/*.jsn)
set(VELA_LANG_STAMP ${CMAKE_BINARY_DIR}/generated/lang_files.checked)
add_custom_command(
  OUTPUT ${VELA_LANG_STAMP}
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/resources/make_lang_files.py --check
          ${CMAKE_SOURCE_DIR}/settings/LocaleMessages.cpp ${CMAKE_SOURCE_DIR}/resources
  COMMAND ${CMAKE_COMMAND} -E touch ${VELA_LANG_STAMP}
  DEPENDS ${CMAKE_SOURCE_DIR}/resources/make_lang_files.py ${CMAKE_SOURCE_DIR}/settings/LocaleMessages.cpp
          ${VELA_LANG_TABLES} ${VELA_LANG_FILES}
  COMMENT "Checking the language files"
  VERBATIM)
add_custom_target(vela_lang_files_check DEPENDS ${VELA_LANG_STAMP})
add_dependencies(vela_firmware vela_lang_files_check)
