# mingw-w64 GCC for the target that the including file names; programs run
# under Wine.
include(${CMAKE_CURRENT_LIST_DIR}/windows-target.cmake)

# The posix-thread flavour: GoogleTest needs std::mutex. The DLL itself links
# no runtime at all, so the flavour does not reach it.
set(CMAKE_C_COMPILER ${QUORVEL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUORVEL_MINGW_TRIPLE}-g++-posix)
