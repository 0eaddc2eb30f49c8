# The wayland display backend's dependencies, and its protocol glue made by
# wayland-scanner at build time from the protocol files Debian installs.
if(NOT PLONKADE_WAYLAND)
    return()
endif()
pkg_check_modules(WAYLAND REQUIRED IMPORTED_TARGET wayland-client xkbcommon wayland-egl)
pkg_get_variable(WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
pkg_get_variable(WAYLAND_SCANNER wayland-scanner wayland_scanner)
if(NOT WAYLAND_PROTOCOLS_DIR OR NOT WAYLAND_SCANNER)
    message(FATAL_ERROR "the wayland backend needs wayland-protocols and wayland-scanner (libwayland-dev); "
        "scripts/setup.sh installs them, or configure with -DPLONKADE_WAYLAND=OFF")
endif()

set(glue ${CMAKE_BINARY_DIR}/wayland-glue)
file(MAKE_DIRECTORY ${glue})
set(protocol_sources)
foreach(protocol stable/xdg-shell/xdg-shell stable/viewporter/viewporter)
    get_filename_component(name ${protocol} NAME)
    set(xml ${WAYLAND_PROTOCOLS_DIR}/${protocol}.xml)
    add_custom_command(OUTPUT ${glue}/${name}-client.h ${glue}/${name}.c
        COMMAND ${WAYLAND_SCANNER} client-header ${xml} ${glue}/${name}-client.h
        COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${glue}/${name}.c
        DEPENDS ${xml} VERBATIM)
    list(APPEND protocol_sources ${glue}/${name}.c ${glue}/${name}-client.h)
endforeach()
add_library(plonkade_wayland_glue STATIC ${protocol_sources})
target_include_directories(plonkade_wayland_glue PUBLIC ${glue})
target_link_libraries(plonkade_wayland_glue PUBLIC PkgConfig::WAYLAND)

target_link_libraries(plonkade_platform PUBLIC plonkade_wayland_glue)
target_compile_definitions(plonkade_platform PRIVATE PLONKADE_WAYLAND=1)
