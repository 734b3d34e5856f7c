# The boundary between the library and its hosts in the build tree. The program (cli/) and the hosts of
# tests/install/ see the library as an installed host does: the public headers under include/sonvey/, and
# libsonvey.so.

# sonvey_map_source_as_sonvey(OUT)
#   The public headers include each other as <sonvey/folder/File.h>, the library's own sources include the
#   same headers by their source path ("folder/File.h"). A folder in the build tree that holds one link,
#   sonvey -> the source root, makes the first name reach the very file the second does, so one translation
#   unit never compiles two copies of a header. OUT gets that folder, for the include path of the library's
#   own targets (the program's and the hosts' see the staged headers instead).
function(sonvey_map_source_as_sonvey out)
  set(root ${PROJECT_BINARY_DIR}/source-as-sonvey)
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR} ${root}/sonvey SYMBOLIC)
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# sonvey_stage_public_headers()
#   Copies the public headers into ${PROJECT_BINARY_DIR}/include/sonvey/ exactly as SonveyInstall.cmake
#   installs them (at configure time, so that an edit reaches the copy at the next build), and removes copies
#   of headers that are no longer public. Call it once every part is declared.
function(sonvey_stage_public_headers)
  set(stage ${PROJECT_BINARY_DIR}/include/sonvey)
  set(staged ${stage}/sonvey.h)
  configure_file(${PROJECT_SOURCE_DIR}/include/sonvey/sonvey.h ${stage}/sonvey.h COPYONLY)
  get_property(public_headers GLOBAL PROPERTY SONVEY_PUBLIC_HEADERS)
  foreach(h ${public_headers})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${h})
    configure_file(${h} ${stage}/${rel} COPYONLY)
    list(APPEND staged ${stage}/${rel})
  endforeach()
  file(GLOB_RECURSE present ${stage}/*)
  foreach(f ${present})
    if(NOT f IN_LIST staged)
      file(REMOVE ${f})
    endif()
  endforeach()
endfunction()

# sonvey_host_include_directories(TARGET)
#   The include path of a host target of this tree: its own root (a folder in the build tree that holds only
#   a link named after the target's source folder, so that its files include "cli/..." and nothing else of
#   the source tree); the staged public headers come with libsonvey.so.
function(sonvey_host_include_directories target)
  file(RELATIVE_PATH dir ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(root ${CMAKE_CURRENT_BINARY_DIR}/host-root)
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${dir} SYMBOLIC)
  set_property(TARGET ${target} PROPERTY INCLUDE_DIRECTORIES ${root})
endfunction()

# sonvey_check_host_boundary()
#   Fails the configure step when a file of the program (cli/, recursively) or of the installed-package
#   hosts (tests/install/) includes, quoted or angled, a path whose first folder is one of the library's:
#   the top folder of every declared layer, and include/. Hosts include <sonvey/...>. Every file looked at
#   makes the configure step run again when it changes.
function(sonvey_check_host_boundary)
  set(library_folders include)
  get_property(layers GLOBAL PROPERTY SONVEY_LAYERS)
  foreach(l ${layers})
    get_property(dir GLOBAL PROPERTY SONVEY_LAYER_DIR_${l})
    string(REGEX REPLACE "/.*" "" top "${dir}")
    list(APPEND library_folders ${top})
  endforeach()
  list(REMOVE_DUPLICATES library_folders)
  file(GLOB_RECURSE files ${PROJECT_SOURCE_DIR}/cli/* ${PROJECT_SOURCE_DIR}/tests/install/*)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${files})
  set(include_line "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"]")
  set(failures "")
  foreach(f ${files})
    file(STRINGS ${f} lines REGEX "${include_line}")
    if(NOT lines)
      continue()
    endif()
    file(READ ${f} text)
    foreach(line ${lines})
      string(REGEX MATCH "${include_line}" found "${line}")
      set(path ${CMAKE_MATCH_1})
      if(NOT path MATCHES "/")
        continue()
      endif()
      string(REGEX REPLACE "/.*" "" first "${path}")
      if(first IN_LIST library_folders)
        # The line number: the line breaks before the include's first place in the file.
        string(FIND "${text}" "${line}" at)
        string(SUBSTRING "${text}" 0 ${at} before)
        string(REGEX MATCHALL "\n" breaks "${before}")
        list(LENGTH breaks number)
        math(EXPR number "${number} + 1")
        file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${f})
        list(APPEND failures "${rel}:${number}: includes ${path}")
      endif()
    endforeach()
  endforeach()
  if(failures)
    list(JOIN failures "\n  " text)
    message(FATAL_ERROR "the program includes only the installed <sonvey/...> headers:\n  ${text}")
  endif()
endfunction()
