# Cross-build for 32-bit Windows with mingw-w64 GCC; programs run under Wine.
include(${CMAKE_CURRENT_LIST_DIR}/windows-i686-target.cmake)

# The posix-thread flavour: GoogleTest needs std::mutex. The DLL itself links
# no runtime at all, so the flavour does not reach it.
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
