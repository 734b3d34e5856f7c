# Every function and object of the parts in a section of its own, and the sections nothing reaches left out
# of libsonvey.so: a smaller library whose code a host's start touches in fewer places (about 1% off the
# start of a host that describes one WAV file). Not in the sanitizer builds, whose instrumentation keeps
# sections of its own.
if(NOT SONVEY_SANITIZE AND NOT SONVEY_TSAN)
  set(SONVEY_GC_SECTIONS ON)
endif()

# sonvey_add_part(NAME SOURCES ... [DEPENDS ...] [PUBLIC_HEADERS ...] [LIBS ...])
#   An object library of the system or of a platform stand-in that goes into libsonvey.so, made of the files
#   of the folder it is declared in. DEPENDS names the parts (or declared folders) it builds on: its files may
#   include headers of those folders and of the folders they build on, and of no other (checked when the
#   libraries are made, see sonvey_check_layers). PUBLIC_HEADERS are installed under include/sonvey/ at their
#   path relative to the source tree. LIBS are its dependencies outside the system.
function(sonvey_add_part name)
  cmake_parse_arguments(P "" "" "SOURCES;DEPENDS;PUBLIC_HEADERS;LIBS" ${ARGN})
  add_library(${name} OBJECT ${P_SOURCES})
  if(SONVEY_TRACE)
    target_compile_definitions(${name} PRIVATE SONVEY_TRACE=1)
  endif()
  if(SONVEY_GC_SECTIONS)
    target_compile_options(${name} PRIVATE -ffunction-sections -fdata-sections)
  endif()
  if(P_LIBS)
    target_link_libraries(${name} PUBLIC ${P_LIBS})
  endif()
  set_property(GLOBAL APPEND PROPERTY SONVEY_PARTS ${name})
  sonvey_declare_layer(${name} DEPENDS ${P_DEPENDS})
  foreach(h ${P_PUBLIC_HEADERS})
    get_filename_component(abs ${h} ABSOLUTE)
    set_property(GLOBAL APPEND PROPERTY SONVEY_PUBLIC_HEADERS ${abs})
  endforeach()
endfunction()

# sonvey_declare_layer(NAME [DEPENDS ...])
#   Registers the current source folder as layer NAME for the include check: a library outside the parts
#   (the tag library, the encoder library). sonvey_add_part calls it for every part. (The program is no layer:
#   it includes only the public headers, see SonveyHostBoundary.cmake.)
function(sonvey_declare_layer name)
  cmake_parse_arguments(L "" "" "DEPENDS" ${ARGN})
  file(RELATIVE_PATH dir ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  get_property(known GLOBAL PROPERTY SONVEY_LAYERS)
  if(NOT name IN_LIST known)
    set_property(GLOBAL APPEND PROPERTY SONVEY_LAYERS ${name})
  endif()
  set_property(GLOBAL PROPERTY SONVEY_LAYER_DIR_${name} ${dir})
  set_property(GLOBAL APPEND PROPERTY SONVEY_LAYER_DEPENDS_${name} ${L_DEPENDS})
endfunction()

# Everything NAME builds on, directly or through other layers, into the variable OUT. A layer that reaches
# itself again is a cycle and stops the configure step.
function(_sonvey_layer_closure name out)
  set(done "")
  set(todo ${name})
  set(path_${name} ${name})
  while(todo)
    list(POP_FRONT todo cur)
    get_property(deps GLOBAL PROPERTY SONVEY_LAYER_DEPENDS_${cur})
    foreach(d ${deps})
      get_property(known GLOBAL PROPERTY SONVEY_LAYERS)
      if(NOT d IN_LIST known)
        message(FATAL_ERROR "layer ${cur} builds on unknown layer ${d}")
      endif()
      if(d STREQUAL name)
        message(FATAL_ERROR "layers run in a circle: ${name} builds on ${cur}, which builds on ${name}")
      endif()
      if(NOT d IN_LIST done)
        list(APPEND done ${d})
        list(APPEND todo ${d})
      endif()
    endforeach()
  endwhile()
  set(${out} ${done} PARENT_SCOPE)
endfunction()

# The layer that owns folder DIR (a path relative to the source root) into OUT: the layer declared in DIR
# or in the nearest folder above it, or "" when none is. So a layer's sub-folders are its own until one of
# them is declared a layer of its own.
function(_sonvey_folder_owner dir out)
  set(cur ${dir})
  while(cur)
    get_property(owner GLOBAL PROPERTY SONVEY_FOLDER_OWNER_${cur})
    if(owner)
      set(${out} ${owner} PARENT_SCOPE)
      return()
    endif()
    get_filename_component(cur ${cur} DIRECTORY)
  endwhile()
  set(${out} "" PARENT_SCOPE)
endfunction()

# Fails the configure step when a file of a layer includes (with "..." or as <sonvey/...>) a header of a
# folder that the layer does not build on. Every file below a layer's folder belongs to it, sub-folders
# included, unless a sub-folder is declared a layer of its own.
function(sonvey_check_layers)
  get_property(layers GLOBAL PROPERTY SONVEY_LAYERS)
  foreach(l ${layers})
    get_property(dir GLOBAL PROPERTY SONVEY_LAYER_DIR_${l})
    get_property(owner GLOBAL PROPERTY SONVEY_FOLDER_OWNER_${dir})
    if(NOT owner)
      set_property(GLOBAL PROPERTY SONVEY_FOLDER_OWNER_${dir} ${l})
    endif()
  endforeach()
  set(failures "")
  foreach(l ${layers})
    _sonvey_layer_closure(${l} allowed)
    list(APPEND allowed ${l})
    get_property(dir GLOBAL PROPERTY SONVEY_LAYER_DIR_${l})
    file(GLOB_RECURSE files ${PROJECT_SOURCE_DIR}/${dir}/*.h ${PROJECT_SOURCE_DIR}/${dir}/*.cpp
                              ${PROJECT_SOURCE_DIR}/${dir}/*.inc)
    foreach(f ${files})
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${f})
      get_filename_component(fdir ${rel} DIRECTORY)
      _sonvey_folder_owner(${fdir} fowner)
      if(NOT fowner STREQUAL l)
        continue()  # a sub-folder that is a layer of its own is checked as that layer
      endif()
      # "folder/File.h", and <sonvey/folder/File.h> as the public headers include each other.
      file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]+(\"[^\"]+/[^\"]+\"|<sonvey/[^>]+/[^>]+>)")
      foreach(line ${lines})
        string(REGEX REPLACE ".*include[ \t]+[\"<](sonvey/)?([^\">]+)/[^/\">]+[\">].*" "\\2" incdir "${line}")
        _sonvey_folder_owner(${incdir} target)
        if(NOT target)
          list(APPEND failures "${rel} (layer ${l}) includes ${incdir}/, which belongs to no layer")
        elseif(NOT target IN_LIST allowed)
          list(APPEND failures "${rel} (layer ${l}) includes ${incdir}/, layer ${target}, which ${l} does not build on")
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(failures)
    list(JOIN failures "\n  " text)
    message(FATAL_ERROR "includes that break the layer order:\n  ${text}")
  endif()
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
  # Hosts link them, and take their headers from the public ones; so do the tests of the static archive.
  foreach(lib ${public_libs})
    target_link_libraries(sonvey PUBLIC $<LINK_ONLY:${lib}>)
    target_link_libraries(sonvey_internal PUBLIC ${lib})
  endforeach()
  target_link_libraries(sonvey PRIVATE Threads::Threads ${CMAKE_DL_LIBS})
  target_link_libraries(sonvey_internal PUBLIC Threads::Threads ${CMAKE_DL_LIBS})
  target_link_options(sonvey PRIVATE ${SONVEY_NO_UNDEFINED})
  if(SONVEY_GC_SECTIONS)
    target_link_options(sonvey PRIVATE -Wl,--gc-sections)
  endif()
  # Only the API leaves the library, its symbols versioned (SONVEY_0), as peer libraries version theirs.
  set(export_map ${PROJECT_SOURCE_DIR}/cmake/sonvey.map)
  target_link_options(sonvey PRIVATE -Wl,--version-script=${export_map})
  set_property(TARGET sonvey APPEND PROPERTY LINK_DEPENDS ${export_map})
  set_target_properties(sonvey PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  # The library's run path is its own folder only, where the libraries it loads by name lie: the second entry
  # that programs have ($ORIGIN/../lib, the same folder seen from lib/) would only make the loader look for
  # each library it links (libsndfile, libm) a second time, in a dozen folders, as every host starts.
  set_target_properties(sonvey PROPERTIES INSTALL_RPATH "$ORIGIN")
  # In the build tree, hosts see the public headers as staged by sonvey_stage_public_headers, as installed.
  target_include_directories(sonvey INTERFACE
    $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_include_directories(sonvey_internal PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include
                                                    ${SONVEY_SOURCE_AS_SONVEY})
endfunction()
