# Clang with lld for 64-bit Windows (x86_64, MinGW target).
set(QUORVEL_TARGET_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/clang-mingw.cmake)
