# sonvey_add_part(NAME SOURCES ... [PUBLIC_HEADERS ...] [LIBS ...])
#   An object library of the system or of a platform stand-in that goes into libsonvey.so. PUBLIC_HEADERS are
#   installed under include/sonvey/ at their path relative to the source tree. LIBS are its dependencies.
function(sonvey_add_part name)
  cmake_parse_arguments(P "" "" "SOURCES;PUBLIC_HEADERS;LIBS" ${ARGN})
  add_library(${name} OBJECT ${P_SOURCES})
  target_compile_definitions(${name} PRIVATE SONVEY_BUILDING=1)
  if(P_LIBS)
    target_link_libraries(${name} PUBLIC ${P_LIBS})
  endif()
  set_property(GLOBAL APPEND PROPERTY SONVEY_PARTS ${name})
  foreach(h ${P_PUBLIC_HEADERS})
    get_filename_component(abs ${h} ABSOLUTE)
    set_property(GLOBAL APPEND PROPERTY SONVEY_PUBLIC_HEADERS ${abs})
  endforeach()
endfunction()

# sonvey_public_headers(FILES ...): headers of other targets (the tag library) that hosts include.
function(sonvey_public_headers)
  foreach(h ${ARGN})
    get_filename_component(abs ${h} ABSOLUTE)
    set_property(GLOBAL APPEND PROPERTY SONVEY_PUBLIC_HEADERS ${abs})
  endforeach()
endfunction()

# Builds libsonvey.so and sonvey_internal (a static archive of the same objects, for tests that reach
# internal classes).
function(sonvey_make_libraries)
  get_property(parts GLOBAL PROPERTY SONVEY_PARTS)
  add_library(sonvey SHARED)
  add_library(sonvey_internal STATIC)
  foreach(p ${parts})
    target_sources(sonvey PRIVATE $<TARGET_OBJECTS:${p}>)
    target_sources(sonvey_internal PRIVATE $<TARGET_OBJECTS:${p}>)
    get_target_property(libs ${p} INTERFACE_LINK_LIBRARIES)
    if(libs)
      target_link_libraries(sonvey PRIVATE ${libs})
      target_link_libraries(sonvey_internal PUBLIC ${libs})
    endif()
  endforeach()
  # Libraries whose classes the public headers declare (the tag library) are linked by hosts as well.
  get_property(public_libs GLOBAL PROPERTY SONVEY_PUBLIC_LIBS)
  if(public_libs)
    target_link_libraries(sonvey PUBLIC ${public_libs})
  endif()
  target_link_libraries(sonvey PRIVATE Threads::Threads ${CMAKE_DL_LIBS})
  target_link_libraries(sonvey_internal PUBLIC Threads::Threads ${CMAKE_DL_LIBS})
  target_link_options(sonvey PRIVATE -Wl,--no-undefined)
  set_target_properties(sonvey PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  target_include_directories(sonvey INTERFACE
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/sonvey>)
  target_include_directories(sonvey_internal PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
endfunction()
