# Cross-compiling the Windows program (plonkade.scr) on Linux: clang for the
# x86_64-w64-mingw32 (or i686-w64-mingw32) target, against the MinGW-w64 headers and import
# libraries, with GCC's C++ library from the MinGW-w64 cross compiler and
# lld as the linker.
#
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/windows-clang.cmake
#
# PLONKADE_WINDOWS_ARCH=i686 makes the 32-bit program instead of the 64-bit
# one (x86_64, the default), with the i686-w64-mingw32 tools.
#
# Clang rather than GCC, because the shell's fault guard is a structured
# exception handler (__try / __except), which GCC does not compile; clang
# does for this target with -fms-extensions (set on the program itself).
#
# Clang does not find Debian's MinGW-w64 GCC by itself (its folders are
# named "12-win32", "12-posix", which clang does not take for versions), so
# the C++ headers and the runtime libraries are named here. The win32
# thread model is preferred: the program needs no thread library.
# PLONKADE_MINGW_GCC_DIR overrides the folder.
set(CMAKE_SYSTEM_NAME Windows)
if(NOT PLONKADE_WINDOWS_ARCH)
    set(PLONKADE_WINDOWS_ARCH x86_64)
endif()
if(NOT PLONKADE_WINDOWS_ARCH MATCHES "^(x86_64|i686)$")
    message(FATAL_ERROR "PLONKADE_WINDOWS_ARCH is x86_64 or i686, not ${PLONKADE_WINDOWS_ARCH}")
endif()
set(PLONKADE_WINDOWS_ARCH ${PLONKADE_WINDOWS_ARCH} CACHE STRING "x86_64 or i686")
# The compiler checks read this file again in a project of their own.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PLONKADE_WINDOWS_ARCH)
string(REPLACE "_" "-" plonkade_mingw_package ${PLONKADE_WINDOWS_ARCH})
set(CMAKE_SYSTEM_PROCESSOR ${PLONKADE_WINDOWS_ARCH})
set(PLONKADE_MINGW_TRIPLE ${PLONKADE_WINDOWS_ARCH}-w64-mingw32)

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${PLONKADE_MINGW_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${PLONKADE_MINGW_TRIPLE})
set(CMAKE_RC_COMPILER ${PLONKADE_MINGW_TRIPLE}-windres)
# The 32-bit program computes in SSE2 as the 64-bit one does: x87's excess
# precision would play the balls out otherwise.
if(PLONKADE_WINDOWS_ARCH STREQUAL i686)
    set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
    set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
endif()

# The MinGW-w64 headers and libraries as the sysroot, so that nothing of the
# host's /usr/include or /usr/lib can be found by mistake.
set(CMAKE_SYSROOT /usr/${PLONKADE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH /usr/${PLONKADE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(NOT PLONKADE_MINGW_GCC_DIR)
    file(GLOB gcc_dirs LIST_DIRECTORIES true /usr/lib/gcc/${PLONKADE_MINGW_TRIPLE}/*)
    list(SORT gcc_dirs COMPARE NATURAL ORDER DESCENDING)
    foreach(dir IN LISTS gcc_dirs)
        if(EXISTS ${dir}/include/c++/new AND EXISTS ${dir}/libstdc++.a)
            if(dir MATCHES "-win32$")
                set(PLONKADE_MINGW_GCC_DIR ${dir})
                break()
            elseif(NOT PLONKADE_MINGW_GCC_DIR)
                set(PLONKADE_MINGW_GCC_DIR ${dir})
            endif()
        endif()
    endforeach()
    if(NOT PLONKADE_MINGW_GCC_DIR)
        message(FATAL_ERROR "no MinGW-w64 GCC under /usr/lib/gcc/${PLONKADE_MINGW_TRIPLE}: "
                            "install g++-mingw-w64-${plonkade_mingw_package} (scripts/setup.sh does)")
    endif()
endif()
set(PLONKADE_MINGW_GCC_DIR ${PLONKADE_MINGW_GCC_DIR} CACHE PATH "MinGW-w64 GCC folder with the C++ library")

set(cxx_include ${PLONKADE_MINGW_GCC_DIR}/include/c++)
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES
    ${cxx_include} ${cxx_include}/${PLONKADE_MINGW_TRIPLE} ${cxx_include}/backward)
# -B finds crtbegin.o and crtend.o, -L libgcc and libstdc++; -static links
# them in, so the program needs no DLL beyond the system's own.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -static -B${PLONKADE_MINGW_GCC_DIR} -L${PLONKADE_MINGW_GCC_DIR}")
