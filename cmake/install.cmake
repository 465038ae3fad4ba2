# What `cmake --install` lays out, the CMake package that finds it again,
# and the release zip.
include(CMakePackageConfigHelpers)

set(QUORVEL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Quorvel)

install(TARGETS Quorvel
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_BINARY_DIR}/lib/Quorvel.lib DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES include/quorvel.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The kit's own README (what each file is for) and the changes per version.
install(FILES docs/kit-README.md DESTINATION . RENAME README.md)
install(FILES CHANGELOG.md DESTINATION .)

configure_package_config_file(cmake/QuorvelConfig.cmake.in ${PROJECT_BINARY_DIR}/QuorvelConfig.cmake
  INSTALL_DESTINATION ${QUORVEL_CMAKE_DIR}
  PATH_VARS CMAKE_INSTALL_BINDIR CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_INCLUDEDIR)
# Not ARCH_INDEPENDENT: the version file records this 32-bit build, and
# CMake itself then refuses the package to a 64-bit consumer.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/QuorvelConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/QuorvelConfig.cmake ${PROJECT_BINARY_DIR}/QuorvelConfigVersion.cmake
  DESTINATION ${QUORVEL_CMAKE_DIR})

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME Quorvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME Quorvel-${PROJECT_VERSION}-win32)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
