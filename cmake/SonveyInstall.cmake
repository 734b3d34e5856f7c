# Install layout: headers under include/sonvey/, libraries under lib/, the program under bin/, a pkg-config
# file and a CMake package.
include(CMakePackageConfigHelpers)

get_property(public_headers GLOBAL PROPERTY SONVEY_PUBLIC_HEADERS)
install(FILES ${PROJECT_SOURCE_DIR}/include/sonvey/sonvey.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/sonvey)
foreach(h ${public_headers})
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${h})
  get_filename_component(dir ${rel} DIRECTORY)
  install(FILES ${h} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/sonvey/${dir})
endforeach()

# The public header needs C++17: hosts built through the CMake package are compiled with it at least.
target_compile_features(sonvey INTERFACE cxx_std_17)

get_property(extra_targets GLOBAL PROPERTY SONVEY_INSTALLED_TARGETS)
install(TARGETS sonvey ${extra_targets} EXPORT SonveyTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(EXPORT SonveyTargets NAMESPACE Sonvey:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Sonvey)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/SonveyConfig.cmake.in
  ${PROJECT_BINARY_DIR}/SonveyConfig.cmake INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Sonvey)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/SonveyConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/SonveyConfig.cmake ${PROJECT_BINARY_DIR}/SonveyConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Sonvey)
configure_file(${PROJECT_SOURCE_DIR}/cmake/sonvey.pc.in ${PROJECT_BINARY_DIR}/sonvey.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/sonvey.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
