# quorvel_add_device_test: a CTest test that runs a Windows test program
# under Wine with the kit's virtual device plugged in. Included by
# QuorvelConfig.cmake, so find_package(Quorvel) gives it.
#
#   quorvel_add_device_test(NAME name COMMAND program [arguments...]
#                           [SCRIPT file] [ARCH x86|x64] [TIMEOUT seconds]
#                           [DEVICE_OPTIONS option...] [WORKING_DIRECTORY dir]
#                           [PREFIX dir])
#
# The test plugs the device in (with the reply script SCRIPT, and any other
# options of `quorvel_device start`, such as --unopenable), runs the program
# under the kit's crash_watch.exe for at most TIMEOUT seconds (60 unless
# told), unplugs, and passes when the program ended by itself with status 0
# and nothing crashed. When it fails it says why and prints the device's log.
#
# ARCH is the Wine prefix's and the device's: x86 a 32-bit prefix, x64 a
# 64-bit one, which also runs 32-bit programs; the project's own by
# default. The tests of one build folder and architecture share one prefix,
# made by the first and kept (a new prefix is several hundred MB and takes
# a while to make); they take turns in it, since one prefix holds one device.
# PREFIX names a prefix of the test's own, which then runs beside the others.
# The shared prefixes are QUORVEL_WINE_PREFIXES/x86 and /x64 (the cache
# variable, or else the environment's); two build folders may share them by
# naming the same folder, but not run their tests at once.
include_guard(GLOBAL)

# The environment variable of the same name gives the default, so that a CI
# machine can keep them in one place for every project.
if(DEFINED ENV{QUORVEL_WINE_PREFIXES})
  set(_quorvel_wine_prefixes "$ENV{QUORVEL_WINE_PREFIXES}")
else()
  set(_quorvel_wine_prefixes "${CMAKE_BINARY_DIR}/quorvel_wine")
endif()
set(QUORVEL_WINE_PREFIXES "${_quorvel_wine_prefixes}" CACHE PATH
  "Where quorvel_add_device_test keeps its Wine prefixes, one for each architecture")
unset(_quorvel_wine_prefixes)

# The kit's bin/ folder (QuorvelConfig.cmake says where it is) and the
# runner beside this file, for the function wherever it is called from.
set_property(GLOBAL PROPERTY QUORVEL_TESTING_RUNNER "${CMAKE_CURRENT_LIST_DIR}/quorvel_device_test.sh")
set_property(GLOBAL PROPERTY QUORVEL_TESTING_BIN "${_quorvel_kit_bin}")

# Seconds a test may take beyond its program's TIMEOUT: making the prefix on
# the first run, plugging the device in and out on a loaded machine.
set(QUORVEL_DEVICE_TEST_OVERHEAD 420)

function(quorvel_add_device_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME;SCRIPT;ARCH;TIMEOUT;WORKING_DIRECTORY;PREFIX"
    "COMMAND;DEVICE_OPTIONS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "quorvel_add_device_test: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_NAME)
    message(FATAL_ERROR "quorvel_add_device_test: NAME is required")
  endif()
  if(NOT arg_COMMAND)
    message(FATAL_ERROR "quorvel_add_device_test(${arg_NAME}): COMMAND is required")
  endif()
  if(NOT CMAKE_HOST_UNIX)
    message(FATAL_ERROR "quorvel_add_device_test(${arg_NAME}): the virtual device runs under Wine, on a Linux host")
  endif()

  if(NOT arg_ARCH)
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
      set(arg_ARCH x64)
    else()
      set(arg_ARCH x86)
    endif()
  endif()
  if(arg_ARCH STREQUAL "x86")
    set(wine_arch win32)
  elseif(arg_ARCH STREQUAL "x64")
    set(wine_arch win64)
  else()
    message(FATAL_ERROR "quorvel_add_device_test(${arg_NAME}): ARCH is x86 or x64, not '${arg_ARCH}'")
  endif()
  get_property(bin GLOBAL PROPERTY QUORVEL_TESTING_BIN)
  if(NOT EXISTS "${bin}/${arg_ARCH}/quorvel_device.exe")
    message(FATAL_ERROR "quorvel_add_device_test(${arg_NAME}): this Quorvel kit holds no ${arg_ARCH} virtual device (${bin}/${arg_ARCH}/quorvel_device.exe)")
  endif()

  if(NOT DEFINED arg_TIMEOUT)
    set(arg_TIMEOUT 60)
  endif()
  if(NOT arg_TIMEOUT MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "quorvel_add_device_test(${arg_NAME}): TIMEOUT is a whole number of seconds, not '${arg_TIMEOUT}'")
  endif()

  set(script_arguments "")
  if(arg_SCRIPT)
    get_filename_component(script "${arg_SCRIPT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    if(NOT EXISTS "${script}")
      message(FATAL_ERROR "quorvel_add_device_test(${arg_NAME}): no reply script ${script}")
    endif()
    set(script_arguments --script "${script}")
  endif()
  set(device_arguments "")
  foreach(option IN LISTS arg_DEVICE_OPTIONS)
    list(APPEND device_arguments --device-option "${option}")
  endforeach()
  set(directory_arguments "")
  if(arg_WORKING_DIRECTORY)
    set(directory_arguments --directory "${arg_WORKING_DIRECTORY}")
  endif()

  set(work "${CMAKE_CURRENT_BINARY_DIR}/quorvel_device_tests/${arg_NAME}")
  if(arg_PREFIX)
    get_filename_component(prefix "${arg_PREFIX}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  else()
    set(prefix "${QUORVEL_WINE_PREFIXES}/${arg_ARCH}")
  endif()

  # A program of this project: its file, built for the test.
  list(POP_FRONT arg_COMMAND program)
  if(TARGET ${program})
    set(program "$<TARGET_FILE:${program}>")
  endif()

  find_program(QUORVEL_BASH bash REQUIRED)
  get_property(runner GLOBAL PROPERTY QUORVEL_TESTING_RUNNER)
  add_test(NAME ${arg_NAME}
    COMMAND "${QUORVEL_BASH}" "${runner}" --name "${arg_NAME}" --prefix "${prefix}" --wine-arch ${wine_arch}
            --tools "${bin}/${arg_ARCH}" --work "${work}" --timeout ${arg_TIMEOUT}
            ${script_arguments} ${device_arguments} ${directory_arguments} -- "${program}" ${arg_COMMAND})
  math(EXPR timeout "${arg_TIMEOUT} + ${QUORVEL_DEVICE_TEST_OVERHEAD}")
  set_tests_properties(${arg_NAME} PROPERTIES
    TIMEOUT ${timeout}
    PASS_REGULAR_EXPRESSION "quorvel_device_test: passed: "
    # One device a prefix: the tests of one prefix take turns.
    RESOURCE_LOCK "quorvel_wine:${prefix}")
endfunction()
