# mingw-w64 GCC for 64-bit Windows (x86_64).
set(QUORVEL_TARGET_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-gcc.cmake)
