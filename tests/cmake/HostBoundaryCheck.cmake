# The host boundary check of cmake/SonveyHostBoundary.cmake on a small tree of its own: an include of a
# library folder in the program or in an installed-package host stops the configure step, naming the file,
# the line and the rule; the public headers, the program's own and third-party headers pass.
# cmake -DMODULE=.../SonveyHostBoundary.cmake -DSCRATCH=DIR -P HostBoundaryCheck.cmake
set(tree ${SCRATCH}/host-boundary)
file(REMOVE_RECURSE ${tree})
file(WRITE ${tree}/CMakeLists.txt "cmake_minimum_required(VERSION 3.22)
project(Boundary LANGUAGES NONE)
include(${MODULE})
# A layer registry as cmake/SonveyParts.cmake keeps it: the folder of each declared part.
set_property(GLOBAL PROPERTY SONVEY_LAYERS win32 record facade resampler)
set_property(GLOBAL PROPERTY SONVEY_LAYER_DIR_record record)
set_property(GLOBAL PROPERTY SONVEY_LAYER_DIR_win32 platform/win32)
set_property(GLOBAL PROPERTY SONVEY_LAYER_DIR_facade facade)
set_property(GLOBAL PROPERTY SONVEY_LAYER_DIR_resampler resampler)
sonvey_check_host_boundary()
")
# Each file's lines, one list element a line.
function(write_lines path)
  list(JOIN ARGN "\n" text)
  file(WRITE ${tree}/${path} "${text}\n")
endfunction()
write_lines(cli/main.cpp "#include <sonvey/sonvey.h>" "#include <taglib/fileref.h>" "#include \"cli/media/Describe.h\""
            "#include <cstdio>")
write_lines(cli/media/Describe.h "// platform/win32/Files.h is named in a comment only" "#pragma once"
            "#include <sonvey/platform/win32/Files.h>")
write_lines(cli/plot/Fft.cpp "#include \"cli/plot/Fft.h\"" "// its own transform"
            "#include \"platform/dshow/FilterGraph.h\"" "#include <cmath>" "#  include <resampler/RealFft.h>")
write_lines(tests/install/host/host.cpp "#include <sonvey/sonvey.h>" "#include \"record/SoundFileInfo.h\"")

function(configure out_result out_text)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${tree} -B ${tree}/build RESULT_VARIABLE result
                  OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  set(${out_result} ${result} PARENT_SCOPE)
  set(${out_text} "${output}${errors}" PARENT_SCOPE)
endfunction()

configure(result text)
if(result EQUAL 0)
  message(FATAL_ERROR "the configure step passed with library includes in the program:\n${text}")
endif()
string(REGEX REPLACE "[ \t\r\n]+" " " text "${text}")
foreach(expected "the program includes only the installed <sonvey/...> headers"
                 "cli/plot/Fft.cpp:3: includes platform/dshow/FilterGraph.h"
                 "cli/plot/Fft.cpp:5: includes resampler/RealFft.h"
                 "tests/install/host/host.cpp:2: includes record/SoundFileInfo.h")
  string(FIND "${text}" "${expected}" at)
  if(at LESS 0)
    message(FATAL_ERROR "the refusal does not say \"${expected}\":\n${text}")
  endif()
endforeach()
foreach(passing "cli/main.cpp" "cli/media/Describe.h")
  string(FIND "${text}" "${passing}" at)
  if(at GREATER_EQUAL 0)
    message(FATAL_ERROR "${passing} includes only public, own and third-party headers, yet was named:\n${text}")
  endif()
endforeach()

# Without the two offenders the same tree configures.
file(REMOVE ${tree}/cli/plot/Fft.cpp)
write_lines(tests/install/host/host.cpp "#include <sonvey/sonvey.h>")
configure(result text)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the configure step refused a tree that keeps to the public headers:\n${text}")
endif()
