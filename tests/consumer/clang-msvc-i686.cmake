# Clang for the MSVC target through its GNU-style driver, linking with
# lld-link: MSVC is false here, CMAKE_CXX_SIMULATE_ID is MSVC. Without a
# Microsoft C runtime on this machine, programs link with no default
# libraries and the KERNEL32 import library named by QUORVEL_KERNEL32_LIB.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET i686-pc-windows-msvc)
set(CMAKE_CXX_COMPILER_TARGET i686-pc-windows-msvc)
set(CMAKE_EXE_LINKER_FLAGS_INIT
  "-fuse-ld=lld -nostdlib -Wl,/nodefaultlib -Wl,/entry:AppEntry -Wl,/subsystem:console")
set(CMAKE_CXX_STANDARD_LIBRARIES "${QUORVEL_KERNEL32_LIB}" CACHE STRING "" FORCE)
# The compiler checks would link a program against the missing C runtime.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
