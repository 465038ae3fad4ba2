# What differs between the 32-bit and the 64-bit build, decided once from the
# compiler's pointer size.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  # The name users know from Visual Studio and the kit's folders.
  set(QUORVEL_ARCH x64)
  set(QUORVEL_MINGW_TRIPLE x86_64-w64-mingw32)
  set(QUORVEL_LLVM_MACHINE i386:x86-64)
  # One calling convention and no decoration on x64: the entry point's
  # symbol is its plain name.
  set(QUORVEL_ENTRY_SYMBOL QuorvelEntry)
elseif(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(QUORVEL_ARCH x86)
  set(QUORVEL_MINGW_TRIPLE i686-w64-mingw32)
  set(QUORVEL_LLVM_MACHINE i386)
  # stdcall: a leading underscore and the bytes of arguments popped.
  set(QUORVEL_ENTRY_SYMBOL _QuorvelEntry@12)
else()
  message(FATAL_ERROR "Quorvel builds for 32-bit or 64-bit Windows only")
endif()

# quorvel_export_list(SOURCE OUTPUT): the .def file SOURCE, written with
# 32-bit stdcall names (ReadPort1@12), as this architecture's linker and
# dlltool take it into OUTPUT. x64 has no @N decoration, so there the names
# lose it; the ordinals (" @1", after a blank) stay. One list for both.
function(quorvel_export_list source output)
  file(READ ${source} text)
  if(QUORVEL_ARCH STREQUAL "x64")
    string(REGEX REPLACE "([A-Za-z0-9_])@[0-9]+" "\\1" text "${text}")
  endif()
  file(CONFIGURE OUTPUT ${output} CONTENT "${text}" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()
