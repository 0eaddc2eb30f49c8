# The hardening flags Debian's own builds use, from dpkg-buildflags (all of
# them: stack protector and clash protection, fortified functions, control
# flow protection, read-only relocations bound at start-up). Optimisation
# and debugging flags stay the build type's. Not for the sanitizer build or
# an unoptimised one, where _FORTIFY_SOURCE has nothing to check.
option(PLONKADE_HARDENING "Build with Debian's hardening flags (dpkg-buildflags)" ON)
if(PLONKADE_HARDENING AND NOT PLONKADE_SANITIZE AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    find_program(PLONKADE_DPKG_BUILDFLAGS dpkg-buildflags)
    if(PLONKADE_DPKG_BUILDFLAGS)
        foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
            execute_process(
                COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                    ${PLONKADE_DPKG_BUILDFLAGS} --get ${kind}
                OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE)
            separate_arguments(flags UNIX_COMMAND "${flags}")
            list(FILTER flags EXCLUDE REGEX "^-O|^-g|^-ffile-prefix-map=")
            if(kind STREQUAL LDFLAGS)
                add_link_options(${flags})
            else()
                add_compile_options(${flags})
            endif()
        endforeach()
    else()
        message(STATUS "dpkg-buildflags not found: building without Debian's hardening flags")
    endif()
endif()
