include(CMakePackageConfigHelpers)

install(TARGETS orvlib EXPORT orvlibTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# orvlib_deps is an interface target of link flags only; export it with the library.
install(TARGETS orvlib_deps EXPORT orvlibTargets)
install(DIRECTORY include/orvlib DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT orvlibTargets NAMESPACE orvlib::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/orvlib)

configure_package_config_file(cmake/orvlibConfig.cmake.in
  ${CMAKE_BINARY_DIR}/orvlibConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/orvlib)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/orvlibConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/orvlibConfig.cmake
              ${CMAKE_BINARY_DIR}/orvlibConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/orvlib)

configure_file(cmake/orvlib.pc.in ${CMAKE_BINARY_DIR}/orvlib.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/orvlib.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
