# Install layout: headers under include/sonvey/, libraries under lib/ (the plug-ins under lib/sonvey/), the
# program under bin/, a pkg-config file and a CMake package.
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

# Run paths: the libraries find each other in their own folder, the program finds them from bin/ however
# deep the installed library folder is, and from the build tree's bin/ in ../lib.
file(RELATIVE_PATH bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set_target_properties(sonvey_cli PROPERTIES INSTALL_RPATH "$ORIGIN/${bin_to_lib};$ORIGIN/../lib")

get_property(extra_targets GLOBAL PROPERTY SONVEY_INSTALLED_TARGETS)
install(TARGETS sonvey ${extra_targets} EXPORT SonveyTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Plug-ins, loaded by name and linked by no host, go to a folder of the package's own.
get_property(plugin_targets GLOBAL PROPERTY SONVEY_PLUGIN_TARGETS)
install(TARGETS ${plugin_targets} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/sonvey)
install(EXPORT SonveyTargets NAMESPACE Sonvey:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Sonvey)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/SonveyConfig.cmake.in
  ${PROJECT_BINARY_DIR}/SonveyConfig.cmake INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Sonvey)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/SonveyConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/SonveyConfig.cmake ${PROJECT_BINARY_DIR}/SonveyConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Sonvey)
# The pkg-config file names the prefix relative to its own folder, however deep the library folder is
# (lib/x86_64-linux-gnu/pkgconfig under /usr).
file(RELATIVE_PATH SONVEY_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
file(RELATIVE_PATH SONVEY_PREFIX_TO_LIBDIR ${CMAKE_INSTALL_PREFIX} ${CMAKE_INSTALL_FULL_LIBDIR})
file(RELATIVE_PATH SONVEY_PREFIX_TO_INCLUDEDIR ${CMAKE_INSTALL_PREFIX} ${CMAKE_INSTALL_FULL_INCLUDEDIR})
string(REGEX REPLACE "/$" "" SONVEY_PC_TO_PREFIX "${SONVEY_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/sonvey.pc.in ${PROJECT_BINARY_DIR}/sonvey.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/sonvey.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
