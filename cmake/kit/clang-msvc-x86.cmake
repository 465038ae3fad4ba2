# Clang for 32-bit Windows programs in Microsoft's format, from Linux:
#   cmake -DCMAKE_TOOLCHAIN_FILE=<kit>/toolchains/clang-msvc-x86.cmake
#         -DQUORVEL_KERNEL32_LIB=<kernel32.lib> -DCMAKE_PREFIX_PATH=<kit> ...
set(CMAKE_SYSTEM_PROCESSOR x86)
set(QUORVEL_CLANG_TARGET i686-pc-windows-msvc)
include(${CMAKE_CURRENT_LIST_DIR}/clang-msvc.cmake)
