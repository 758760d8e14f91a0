# Built-in glyph tables: rendered from Liberation Sans Narrow (fonts-liberation) with FreeType by
# our own generator, then compiled into the firmware. The narrow face keeps the texts within the
# widths the screens give them; the signs it lacks (circles, some arrows and maths signs) come from DejaVu Sans
# (fonts-dejavu-core).
find_package(Freetype REQUIRED)

set(VELA_FONT_DIR /usr/share/fonts/truetype/liberation)
set(VELA_FALLBACK_FONT_DIR /usr/share/fonts/truetype/dejavu)
set(VELA_FONT_REGULAR ${VELA_FONT_DIR}/LiberationSansNarrow-Regular.ttf)
set(VELA_FONT_BOLD ${VELA_FONT_DIR}/LiberationSansNarrow-Bold.ttf)
set(VELA_FALLBACK_FONT_REGULAR ${VELA_FALLBACK_FONT_DIR}/DejaVuSans.ttf)
set(VELA_FALLBACK_FONT_BOLD ${VELA_FALLBACK_FONT_DIR}/DejaVuSans-Bold.ttf)
foreach(font_file ${VELA_FONT_REGULAR} ${VELA_FONT_BOLD})
  if(NOT EXISTS ${font_file})
    message(FATAL_ERROR "${font_file} is missing: install fonts-liberation")
  endif()
endforeach()
foreach(font_file ${VELA_FALLBACK_FONT_REGULAR} ${VELA_FALLBACK_FONT_BOLD})
  if(NOT EXISTS ${font_file})
    message(FATAL_ERROR "${font_file} is missing: install fonts-dejavu-core")
  endif()
endforeach()

add_executable(vela_fontgen ${CMAKE_SOURCE_DIR}/generators/fontgen/FontGen.cpp)
target_link_libraries(vela_fontgen PRIVATE Freetype::Freetype)

set(VELA_FONT_TABLES ${CMAKE_BINARY_DIR}/generated/FontTables.cpp)
add_custom_command(
  OUTPUT ${VELA_FONT_TABLES}
  COMMAND vela_fontgen ${VELA_FONT_REGULAR} ${VELA_FONT_BOLD} ${VELA_FALLBACK_FONT_REGULAR}
          ${VELA_FALLBACK_FONT_BOLD} ${VELA_FONT_TABLES}
  DEPENDS vela_fontgen ${VELA_FONT_REGULAR} ${VELA_FONT_BOLD} ${VELA_FALLBACK_FONT_REGULAR}
          ${VELA_FALLBACK_FONT_BOLD}
  COMMENT "Rendering the built-in glyph tables"
  VERBATIM)
target_sources(vela_page PRIVATE ${VELA_FONT_TABLES})
