# The Debian package: "cpack -G DEB" in the build folder (scripts/package.sh)
# packs what "cmake --install" installs, under /usr, as
# plonkade_<version>_<arch>.deb. dpkg-shlibdeps (from dpkg-dev) works out
# the libraries' packages.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME plonkade)
set(CPACK_PACKAGE_VENDOR "Plonkade maintainers")
# Whoever builds a package for others puts their own name and address here.
set(PLONKADE_PACKAGE_MAINTAINER "Plonkade maintainers <maintainers@plonkade.invalid>"
    CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT "${PLONKADE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "bouncing balls that light up a floor grid (screen saver)")
set(CPACK_PACKAGE_DESCRIPTION "\
Coloured balls fall onto a square floor grid, bounce, wander off its edge
and are dropped in again from above. Every bounce lights the floor in the
ball's colour, as bright as the bounce was strong, and the light slowly
fades. The camera watches the slowly turning court or follows a ball.

The package holds the saver (plonkade), which runs full screen on an X
display, as a preview in another window, or headless, and an XScreenSaver
hack (plonkade-xscreensaver) with its entry for xscreensaver-settings.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The installed programs need no debugging information, nor the sections
# Debian's own packages strip (.comment, .note): cmake/package_strip.cmake.
set(CPACK_STRIP_FILES OFF)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package_strip.cmake)
set(CPACK_PLONKADE_STRIP ${CMAKE_STRIP})

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The dialogs are laid out for Liberation Sans' metrics; any sans will do.
# EGL and OpenGL ES are opened at run time for the hardware device, so
# shlibdeps cannot see them; without them the saver draws in software.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation2, libegl1, libgles2")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xscreensaver")

include(CPack)
