# cmake -DSOURCE=DIR -DBINARY=DIR [-DARCH=i686] -P build_windows.cmake:
# configures (once) and builds the Windows program (64-bit, or the 32-bit
# one for ARCH=i686) with every warning an error.
if(NOT ARCH)
    set(ARCH x86_64)
endif()
if(NOT EXISTS ${BINARY}/CMakeCache.txt)
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -G Ninja -DCMAKE_BUILD_TYPE=Release
            -DCMAKE_TOOLCHAIN_FILE=${SOURCE}/cmake/windows-clang.cmake -DPLONKADE_WINDOWS_ARCH=${ARCH}
            -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
        RESULT_VARIABLE status OUTPUT_QUIET)
    if(status)
        file(REMOVE ${BINARY}/CMakeCache.txt)
        message(FATAL_ERROR "the Windows build does not configure (scripts/setup.sh installs its tools)")
    endif()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} --parallel 4 RESULT_VARIABLE status)
if(status)
    message(FATAL_ERROR "the system does not build against the Windows headers (${ARCH})")
endif()
