# What clang-msvc-x86.cmake and clang-msvc-x64.cmake share: Clang's
# GNU-style driver for the MSVC target, linking with lld-link (CMake then
# has MSVC false and CMAKE_CXX_SIMULATE_ID MSVC).
#
# Linux has no Microsoft C runtime or Windows SDK libraries, so programs
# link with no default libraries, bring their own entry point (AppEntry)
# and call Windows through the KERNEL32 import library that
# QUORVEL_KERNEL32_LIB names (llvm-dlltool makes one from a .def file of
# the functions used). With the SDK's and Visual C++'s libraries copied
# from a Windows machine, drop these link flags and add their folders with
# -Wl,/libpath:... instead.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${QUORVEL_CLANG_TARGET})
set(CMAKE_CXX_COMPILER_TARGET ${QUORVEL_CLANG_TARGET})
set(CMAKE_EXE_LINKER_FLAGS_INIT
  "-fuse-ld=lld -nostdlib -Wl,/nodefaultlib -Wl,/entry:AppEntry -Wl,/subsystem:console")
if(NOT QUORVEL_KERNEL32_LIB)
  message(FATAL_ERROR "set QUORVEL_KERNEL32_LIB to a KERNEL32 import library for ${QUORVEL_CLANG_TARGET}")
endif()
# CMake's compiler checks read this file again in projects of their own.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUORVEL_KERNEL32_LIB)
set(CMAKE_C_STANDARD_LIBRARIES "${QUORVEL_KERNEL32_LIB}" CACHE STRING "" FORCE)
set(CMAKE_CXX_STANDARD_LIBRARIES "${QUORVEL_KERNEL32_LIB}" CACHE STRING "" FORCE)
# The compiler checks would link a program against the missing C runtime.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
