# Build-time generated sources are added here by the generators that need them.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/generated)
include(${CMAKE_SOURCE_DIR}/cmake/Fonts.cmake)
include(${CMAKE_SOURCE_DIR}/cmake/GlyphFiles.cmake)
include(${CMAKE_SOURCE_DIR}/cmake/LangFiles.cmake)
include(${CMAKE_SOURCE_DIR}/cmake/HelpPages.cmake)
