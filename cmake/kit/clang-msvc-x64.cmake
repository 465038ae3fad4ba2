# Clang for 64-bit Windows programs in Microsoft's format, from Linux:
#   cmake -DCMAKE_TOOLCHAIN_FILE=<kit>/toolchains/clang-msvc-x64.cmake
#         -DQUORVEL_KERNEL32_LIB=<kernel32.lib> -DCMAKE_PREFIX_PATH=<kit> ...
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(QUORVEL_CLANG_TARGET x86_64-pc-windows-msvc)
include(${CMAKE_CURRENT_LIST_DIR}/clang-msvc.cmake)
