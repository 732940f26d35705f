# The pieces that run inside KDE Plasma's and GNOME's compositors and tell us which window is in
# front: the KWin script (data/kwin) and the GNOME Shell extension (data/gnome-shell).
#
# The extension comes in two forms made from one body: GNOME Shell 43 and 44 load the `imports`
# style, 45 and later only ES modules. Both are written to the build folder; the one for the
# GNOME Shell the package is built for is installed (found from `gnome-shell --version`, else
# KEYLUME_GNOME_SHELL_STYLE says).
set(KEYLUME_GNOME_EXTENSION_UUID "keylume-focus@keylume.org")
set(gnome_src ${PROJECT_SOURCE_DIR}/data/gnome-shell)
set(KEYLUME_GNOME_EXTENSION_DIR ${PROJECT_BINARY_DIR}/gnome-shell)
file(READ ${gnome_src}/focus-reporter.js gnome_body)
foreach(style imports modules)
  if(style STREQUAL "imports")
    set(shell_versions "\"43\", \"44\"")
  else()
    set(shell_versions "\"45\", \"46\", \"47\", \"48\"")
  endif()
  file(READ ${gnome_src}/head-${style}.js gnome_head)
  file(READ ${gnome_src}/tail-${style}.js gnome_tail)
  set(out ${KEYLUME_GNOME_EXTENSION_DIR}/${style}/${KEYLUME_GNOME_EXTENSION_UUID})
  file(CONFIGURE OUTPUT ${out}/extension.js CONTENT "${gnome_head}${gnome_body}${gnome_tail}"
       @ONLY)
  configure_file(${gnome_src}/metadata.json.in ${out}/metadata.json @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${gnome_src}/head-${style}.js ${gnome_src}/tail-${style}.js)
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${gnome_src}/focus-reporter.js)

set(gnome_style_default imports)
find_program(KEYLUME_GNOME_SHELL gnome-shell)
if(KEYLUME_GNOME_SHELL)
  execute_process(COMMAND ${KEYLUME_GNOME_SHELL} --version OUTPUT_VARIABLE gnome_version
                  ERROR_QUIET)
  if(gnome_version MATCHES "([0-9]+)\\.")
    if(CMAKE_MATCH_1 GREATER_EQUAL 45)
      set(gnome_style_default modules)
    endif()
  endif()
endif()
set(KEYLUME_GNOME_SHELL_STYLE ${gnome_style_default} CACHE STRING
    "The GNOME Shell extension's form to install: imports (GNOME 43, 44) or modules (45 and later)")
set_property(CACHE KEYLUME_GNOME_SHELL_STYLE PROPERTY STRINGS imports modules)

# The KWin script beside a program of the build, where FindShippedFile looks first.
function(keylume_ship_kwin_script target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory $<TARGET_FILE_DIR:${target}>/kwin
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${PROJECT_SOURCE_DIR}/data/kwin/keylume-focus.js
            $<TARGET_FILE_DIR:${target}>/kwin/keylume-focus.js)
endfunction()
