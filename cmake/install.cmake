# What `cmake --install` lays out, the CMake package that finds it again,
# and the release zip. Both architectures install into one kit: each its own
# bin/<arch> and lib/<arch> (the folders Visual Studio users know as x86 and
# x64), one header, one package that picks the consumer's architecture.
include(CMakePackageConfigHelpers)

set(QUORVEL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Quorvel)
set(QUORVEL_KIT_BINDIR ${CMAKE_INSTALL_BINDIR}/${QUORVEL_ARCH})
set(QUORVEL_KIT_LIBDIR ${CMAKE_INSTALL_LIBDIR}/${QUORVEL_ARCH})

install(TARGETS Quorvel
  RUNTIME DESTINATION ${QUORVEL_KIT_BINDIR}
  ARCHIVE DESTINATION ${QUORVEL_KIT_LIBDIR})
install(FILES ${PROJECT_BINARY_DIR}/lib/Quorvel.lib DESTINATION ${QUORVEL_KIT_LIBDIR})
install(FILES include/quorvel.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The kit's own README (what each file is for) and the changes per version.
install(FILES docs/kit-README.md DESTINATION . RENAME README.md)
install(FILES CHANGELOG.md DESTINATION .)
# The examples with their own project, which builds them against the kit
# and tests each with the virtual device; the pages on the virtual device
# and on troubleshooting, which the kit's README sends its readers to.
install(FILES examples/CMakeLists.txt examples/exchange.c examples/load_at_run_time.c examples/acquisition.c
  examples/acquisition_test.c examples/streaming.c examples/instrument.txt DESTINATION examples)
install(FILES docs/virtual-device.md docs/troubleshooting.md docs/tool.md DESTINATION docs)
# Consumers' toolchain files for Clang's MSVC target, 32-bit and 64-bit.
install(FILES cmake/kit/clang-msvc.cmake cmake/kit/clang-msvc-x86.cmake cmake/kit/clang-msvc-x64.cmake
  DESTINATION toolchains)

configure_package_config_file(cmake/QuorvelConfig.cmake.in ${PROJECT_BINARY_DIR}/QuorvelConfig.cmake
  INSTALL_DESTINATION ${QUORVEL_CMAKE_DIR}
  PATH_VARS CMAKE_INSTALL_BINDIR CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_INCLUDEDIR)
# ARCH_INDEPENDENT: the one package serves both architectures; the config
# itself refuses a consumer whose architecture the kit does not hold.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/QuorvelConfigVersion.cmake
  COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES ${PROJECT_BINARY_DIR}/QuorvelConfig.cmake ${PROJECT_BINARY_DIR}/QuorvelConfigVersion.cmake
  cmake/kit/QuorvelTesting.cmake DESTINATION ${QUORVEL_CMAKE_DIR})
# quorvel_add_device_test's runner, run by bash (so not marked executable in
# the zip, which keeps no modes).
install(FILES cmake/kit/quorvel_device_test.sh cmake/kit/quorvel_watch.sh DESTINATION ${QUORVEL_CMAKE_DIR})

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME Quorvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME Quorvel-${PROJECT_VERSION}-windows)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
# The release zip holds both architectures: this build's install and, when
# the 32-bit build is told where the 64-bit one is, that one's too.
set(QUORVEL_OTHER_ARCH_BUILD "" CACHE PATH "The other architecture's build, for one release zip of both")
if(QUORVEL_OTHER_ARCH_BUILD)
  set(CPACK_INSTALL_CMAKE_PROJECTS
    "${PROJECT_BINARY_DIR};Quorvel;ALL;/" "${QUORVEL_OTHER_ARCH_BUILD};Quorvel;ALL;/")
endif()
include(CPack)
