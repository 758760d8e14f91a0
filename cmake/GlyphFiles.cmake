# Chinese glyph extension files: rendered from WenQuanYi Micro Hei (fonts-wqy-microhei) by our
# own generator, then compiled in as built-in files under ":/Glyphs".
set(VELA_CJK_FONT /usr/share/fonts/truetype/wqy/wqy-microhei.ttc CACHE FILEPATH "CJK font of the Chinese glyph files")
if(NOT EXISTS ${VELA_CJK_FONT})
  message(FATAL_ERROR "${VELA_CJK_FONT} is missing: install fonts-wqy-microhei")
endif()

add_executable(vela_glyphgen
  ${CMAKE_SOURCE_DIR}/generators/glyphgen/GlyphGen.cpp
  ${CMAKE_SOURCE_DIR}/tools/GlyphFileWriter.cpp
  ${CMAKE_SOURCE_DIR}/base/SafeFile.cpp
  ${CMAKE_SOURCE_DIR}/base/SaveRecord.cpp
  ${CMAKE_SOURCE_DIR}/base/FileStamp.cpp
  ${CMAKE_SOURCE_DIR}/base/FileDigest.cpp
  ${CMAKE_SOURCE_DIR}/base/WriteFailure.cpp
  ${CMAKE_SOURCE_DIR}/base/DebugLog.cpp
  ${CMAKE_SOURCE_DIR}/base/Btea.cpp
  ${CMAKE_SOURCE_DIR}/base/Crc16.cpp)
target_include_directories(vela_glyphgen PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(vela_glyphgen PRIVATE Freetype::Freetype Qt5::Core)
set_target_properties(vela_glyphgen PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)

# Every character of the Chinese help pages is drawable too.
file(GLOB_RECURSE VELA_GLYPH_HELP_PAGES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/help/zh/*.htm)
list(SORT VELA_GLYPH_HELP_PAGES)
set(VELA_GLYPH_DIR ${CMAKE_BINARY_DIR}/generated/glyphs)
set(VELA_GLYPH_QRC ${VELA_GLYPH_DIR}/glyphs.qrc)
set(VELA_GLYPH_RCC ${CMAKE_BINARY_DIR}/generated/GlyphFiles_rcc.cpp)
add_custom_command(
  OUTPUT ${VELA_GLYPH_RCC}
  COMMAND ${CMAKE_COMMAND} -E env QT_LOGGING_RULES=*.debug=false $<TARGET_FILE:vela_glyphgen> ${VELA_CJK_FONT} ${CMAKE_SOURCE_DIR}/resources/zh.jsn ${VELA_GLYPH_DIR} ${VELA_GLYPH_QRC}
          ${VELA_GLYPH_HELP_PAGES}
  COMMAND Qt5::rcc --name vela_glyphs --compress 9 --threshold 10 -o ${VELA_GLYPH_RCC} ${VELA_GLYPH_QRC}
  DEPENDS vela_glyphgen ${VELA_CJK_FONT} ${CMAKE_SOURCE_DIR}/resources/zh.jsn ${VELA_GLYPH_HELP_PAGES}
  COMMENT "Rendering the Chinese glyph files"
  VERBATIM)
# Plain data: no optimisation or debug information needed, which keeps its compile short.
set_source_files_properties(${VELA_GLYPH_RCC} PROPERTIES GENERATED TRUE SKIP_AUTOGEN ON COMPILE_OPTIONS "-O0;-g0")
target_sources(vela_firmware PRIVATE ${VELA_GLYPH_RCC})

# The font converter's tests compare its pictures with FreeType's own rendering.
function(vela_link_freetype_to_tool_tests)
  if(TARGET tools_tests)
    target_link_libraries(tools_tests PRIVATE Freetype::Freetype)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL vela_link_freetype_to_tool_tests)
