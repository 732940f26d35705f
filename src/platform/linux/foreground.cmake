# Which application is in front: X11 through xcb, wlroots compositors through their window list
# (libwayland-client, with the protocol's code generated from protocols/ by wayland-scanner), KDE
# Plasma and GNOME through our name on the session bus (sd-bus from libsystemd).
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET wayland-client)
# KDE Plasma and GNOME report over the session bus (sd-bus).
pkg_check_modules(SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
pkg_get_variable(KEYLUME_WAYLAND_SCANNER wayland-scanner wayland_scanner)
if(NOT KEYLUME_WAYLAND_SCANNER)
  message(FATAL_ERROR "wayland-scanner was not found (Debian package libwayland-dev)")
endif()

set(protocol wlr-foreign-toplevel-management-unstable-v1)
set(protocol_xml ${CMAKE_CURRENT_LIST_DIR}/protocols/${protocol}.xml)
set(protocol_out ${CMAKE_CURRENT_BINARY_DIR}/protocols)
add_custom_command(
  OUTPUT ${protocol_out}/${protocol}-client-protocol.h ${protocol_out}/${protocol}-protocol.c
  COMMAND ${CMAKE_COMMAND} -E make_directory ${protocol_out}
  COMMAND ${KEYLUME_WAYLAND_SCANNER} client-header ${protocol_xml}
          ${protocol_out}/${protocol}-client-protocol.h
  COMMAND ${KEYLUME_WAYLAND_SCANNER} private-code ${protocol_xml}
          ${protocol_out}/${protocol}-protocol.c
  DEPENDS ${protocol_xml}
  COMMENT "Generating the ${protocol} protocol code")

keylume_library(keylume_platform_foreground
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../ForegroundWatcherThread.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ForegroundChoice.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WindowNames.cpp
    ${CMAKE_CURRENT_LIST_DIR}/X11ForegroundSource.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WlrForegroundSource.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WlrProtocolCode.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FocusBusSource.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DesktopReporters.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GnomeExtensionStatus.cpp
    ${protocol_out}/${protocol}-client-protocol.h
  DEPS keylume_platform PkgConfig::XCB PkgConfig::WAYLAND_CLIENT PkgConfig::SYSTEMD)
target_compile_definitions(keylume_platform_foreground PRIVATE
  KEYLUME_GNOME_EXTENSION_UUID="${KEYLUME_GNOME_EXTENSION_UUID}")
# Generated code: its casts are not ours to warn about.
target_include_directories(keylume_platform_foreground SYSTEM PRIVATE ${protocol_out})
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/WlrProtocolCode.cpp PROPERTIES
  OBJECT_DEPENDS ${protocol_out}/${protocol}-protocol.c)
