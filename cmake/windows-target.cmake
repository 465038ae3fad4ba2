# What every cross toolchain shares: the Windows target of the processor
# that the including file names in QUORVEL_TARGET_ARCH (i686 or x86_64),
# MinGW's headers and libraries for it, and Wine to run what they build.
if(NOT QUORVEL_TARGET_ARCH MATCHES "^(i686|x86_64)$")
  message(FATAL_ERROR "QUORVEL_TARGET_ARCH must be i686 or x86_64, not '${QUORVEL_TARGET_ARCH}'")
endif()
set(QUORVEL_MINGW_TRIPLE ${QUORVEL_TARGET_ARCH}-w64-mingw32)

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${QUORVEL_TARGET_ARCH})
set(CMAKE_RC_COMPILER ${QUORVEL_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QUORVEL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Debian's wine runs both kinds of program: a 64-bit one it hands on to
# wine64 by itself.
find_program(WINE_PROGRAM wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE_PROGRAM})
