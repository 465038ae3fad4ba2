# mingw-w64 GCC for 32-bit Windows (i686).
set(QUORVEL_TARGET_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-gcc.cmake)
