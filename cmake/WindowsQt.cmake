# The static Qt 6 the Windows program links against: the tree scripts/win/build-qt.sh keeps in its
# cache (built there once from Debian's qt6-base source), or KEYLUME_WINDOWS_QT when given. The
# toolchain lets packages be found only under the find root, so the tree joins it; Debian's own
# Qt 6 of the same version serves as the host tools.
set(KEYLUME_WINDOWS_QT "" CACHE PATH "Prefix of the static Qt 6 for Windows (scripts/win/build-qt.sh)")
if(NOT KEYLUME_WINDOWS_QT)
  message(STATUS "Asking scripts/win/build-qt.sh for the Windows Qt (a first build takes about 20 minutes)")
  execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/win/build-qt.sh
                  OUTPUT_VARIABLE built OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "The Windows Qt could not be built (scripts/win/build-qt.sh)")
  endif()
  string(REGEX REPLACE ".*\n" "" built "${built}")
  set(KEYLUME_WINDOWS_QT ${built} CACHE PATH "" FORCE)
endif()
if(NOT EXISTS ${KEYLUME_WINDOWS_QT}/lib/cmake/Qt6/Qt6Config.cmake)
  message(FATAL_ERROR "No Qt 6 for Windows in ${KEYLUME_WINDOWS_QT}")
endif()
# The program's icon and manifest are a resource script.
enable_language(RC)

list(APPEND CMAKE_FIND_ROOT_PATH ${KEYLUME_WINDOWS_QT})
list(APPEND CMAKE_PREFIX_PATH ${KEYLUME_WINDOWS_QT})
set(QT_HOST_PATH /usr CACHE PATH "")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")

# Static Qt links only the windows platform by default; tests and scripted runs need offscreen.
function(keylume_qt_platforms target)
  qt_import_plugins(${target} INCLUDE Qt6::QWindowsIntegrationPlugin
                                      Qt6::QOffscreenIntegrationPlugin)
endfunction()

# The window tests, the scenarios and the build tools run under wine on the offscreen platform. Its
# font folder holds links to Debian's DejaVu and Noto CJK fonts (fonts-noto-cjk), so text is drawn
# in either language.
set(KEYLUME_WINE_FONTS ${CMAKE_BINARY_DIR}/fonts)
file(MAKE_DIRECTORY ${KEYLUME_WINE_FONTS})
foreach(font /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
             /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
             /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc)
  if(EXISTS ${font})
    get_filename_component(font_name ${font} NAME)
    file(CREATE_LINK ${font} ${KEYLUME_WINE_FONTS}/${font_name} SYMBOLIC)
  endif()
endforeach()
set(KEYLUME_WINE_QT_ENV "WINEQT_QPA_PLATFORM=offscreen" "WINEQT_QPA_FONTDIR=Z:${KEYLUME_WINE_FONTS}")

# Build-time Qt tools of the project (the picture generator, which draws key labels) are Windows
# programs here; they run under wine with the offscreen platform and the same fonts.
set(KEYLUME_PICGEN ${CMAKE_COMMAND} -E env ${KEYLUME_WINE_QT_ENV}
                   ${PROJECT_SOURCE_DIR}/scripts/win/wine-exec.sh $<TARGET_FILE:keylume_picgen>)

# A window test program as one ctest entry run under wine (its summary checked by the emulator).
function(keylume_windows_gui_test target)
  keylume_qt_platforms(${target})
  if(NOT TEST ${target})
    add_test(NAME ${target} COMMAND ${target})
  endif()
  set_tests_properties(${target} PROPERTIES TIMEOUT 900 LABELS gui
                                            ENVIRONMENT "${KEYLUME_WINE_QT_ENV}")
endfunction()
