# The Windows Installer package of the program built here (the 64-bit or
# the 32-bit one): "cmake --build DIR --target msi" writes
# plonkade-<version>-<x64|x86>.msi into DIR, made from resources/plonkade.wxs
# by msitools' wixl. Without wixl and msibuild there is no msi target.
find_program(PLONKADE_WIXL wixl)
find_program(PLONKADE_MSIBUILD msibuild)
if(NOT PLONKADE_WIXL OR NOT PLONKADE_MSIBUILD)
    message(STATUS "No wixl and msibuild (Debian: wixl, msitools): no Windows Installer package")
    return()
endif()

if(CMAKE_SYSTEM_PROCESSOR STREQUAL i686)
    set(plonkade_msi_arch x86)
else()
    set(plonkade_msi_arch x64)
endif()
set(plonkade_msi_version ${PROJECT_VERSION_MAJOR}.${PLONKADE_VERSION_MINOR}.${PLONKADE_VERSION_PATCH})
set(plonkade_msi ${CMAKE_BINARY_DIR}/plonkade-${PROJECT_VERSION}-${plonkade_msi_arch}.msi)
# wixl finds source files only by paths relative to the folder it runs in.
file(RELATIVE_PATH plonkade_msi_icon ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR}/resources/plonkade.ico)
# What wixl cannot write is set in the package afterwards: the condition
# that turns on the feature making the saver current, that property passed
# on to the installation even when it runs elevated, and the program's file
# version, by which Windows Installer decides whether to replace a file.
add_custom_command(OUTPUT ${plonkade_msi}
    COMMAND ${PLONKADE_WIXL} -a ${plonkade_msi_arch} -D Version=${plonkade_msi_version} -D Arch=${plonkade_msi_arch}
        -D Program=$<TARGET_FILE_NAME:plonkade> -D Icon=${plonkade_msi_icon}
        -o ${plonkade_msi} ${CMAKE_SOURCE_DIR}/resources/plonkade.wxs
    COMMAND ${PLONKADE_MSIBUILD} ${plonkade_msi}
        -q "CREATE TABLE `Condition` (`Feature_` CHAR(38) NOT NULL, `Level` SHORT NOT NULL, `Condition` CHAR(255) PRIMARY KEY `Feature_`, `Level`)"
        -q "INSERT INTO `Condition` (`Feature_`, `Level`, `Condition`) VALUES ('CurrentSaver', 1, 'SETSCREENSAVER = 1')"
        -q "UPDATE `Property` SET `Value` = 'SETSCREENSAVER;WIX_DOWNGRADE_DETECTED;WIX_UPGRADE_DETECTED' WHERE `Property` = 'SecureCustomProperties'"
        -q "UPDATE `File` SET `Version` = '${plonkade_msi_version}.0' WHERE `File` = 'plonkade.scr'"
    DEPENDS plonkade ${CMAKE_SOURCE_DIR}/resources/plonkade.wxs ${CMAKE_SOURCE_DIR}/resources/plonkade.ico
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    COMMENT "Packing plonkade-${PROJECT_VERSION}-${plonkade_msi_arch}.msi"
    VERBATIM)
add_custom_target(msi DEPENDS ${plonkade_msi})
