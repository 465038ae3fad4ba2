# The second compiler: Clang with lld, for the MinGW target that the
# including file names. Only the DLLs are built with it (Clang here finds
# MinGW's C headers but not its C++ library); the GCC build's test programs
# drive them.
include(${CMAKE_CURRENT_LIST_DIR}/windows-target.cmake)

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${QUORVEL_TARGET_ARCH}-w64-windows-gnu)
set(CMAKE_CXX_COMPILER_TARGET ${QUORVEL_TARGET_ARCH}-w64-windows-gnu)
# lld 16 or later: lld 14 (Debian 12's ld.lld) writes an export table with
# ordinal base 0 (and an empty slot 0) when the .def file gives ordinals, so
# Debian 12 links with its lld-16; later releases' ld.lld is newer.
find_program(QUORVEL_LLD NAMES ld.lld-16 ld.lld REQUIRED)
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-fuse-ld=lld --ld-path=${QUORVEL_LLD}")
# Clang here does not find libgcc, so programs do not link; the DLLs need
# neither, so the compiler checks stop at a static library.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
