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

# The wlr protocols (layer shell, input inhibitor, virtual pointer) come with
# a Rust crate's source package; its folder carries the crate's version.
file(GLOB WLR_PROTOCOLS_DIRS /usr/share/cargo/registry/wayland-protocols-*/wlr-protocols/unstable)
set(WLR_PROTOCOLS_DIR "")
if(WLR_PROTOCOLS_DIRS)
    list(SORT WLR_PROTOCOLS_DIRS COMPARE NATURAL ORDER DESCENDING)
    list(GET WLR_PROTOCOLS_DIRS 0 WLR_PROTOCOLS_DIR)
endif()
if(NOT WLR_PROTOCOLS_DIR OR NOT EXISTS ${WLR_PROTOCOLS_DIR}/wlr-layer-shell-unstable-v1.xml)
    message(FATAL_ERROR "the wayland backend needs the wlr protocol files of librust-wayland-protocols-dev "
        "(/usr/share/cargo/registry/wayland-protocols-*/wlr-protocols); scripts/setup.sh installs it, "
        "or configure with -DPLONKADE_WAYLAND=OFF")
endif()

set(glue ${CMAKE_BINARY_DIR}/wayland-glue)
file(MAKE_DIRECTORY ${glue})
set(protocol_sources)
foreach(protocol ${WAYLAND_PROTOCOLS_DIR}/stable/xdg-shell/xdg-shell ${WAYLAND_PROTOCOLS_DIR}/stable/viewporter/viewporter
        ${WLR_PROTOCOLS_DIR}/wlr-layer-shell-unstable-v1 ${WLR_PROTOCOLS_DIR}/wlr-input-inhibitor-unstable-v1
        ${WLR_PROTOCOLS_DIR}/wlr-virtual-pointer-unstable-v1)
    get_filename_component(name ${protocol} NAME)
    set(xml ${protocol}.xml)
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
