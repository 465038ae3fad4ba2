# Clang with lld for 32-bit Windows (i686, MinGW target).
set(QUORVEL_TARGET_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/clang-mingw.cmake)
