# sonvey_add_test(NAME SOURCES ... [LIBS ...] [LABELS ...])
#   A GoogleTest program linked with the static archive of the library (so tests reach internal classes),
#   registered with CTest test by test. The fixtures folder and the scratch folder are compiled into the test
#   helpers (SONVEY_FIXTURES and SONVEY_SCRATCH in the environment override them). Libraries loaded by name at run time (the encoder
#   library) are looked for beside the code that loads them; in a test that code is the test program itself,
#   so the build's library folder is put on the loader's path as well (sanitizer runtimes that wrap dlopen
#   would otherwise hide the program's run path). LABELS go on every test of the program: `threads` marks the
#   programs whose tests run threads (message passing, stop requests, streaming graphs, parallel channels),
#   which the ThreadSanitizer build runs.
function(sonvey_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE sonvey_internal sonvey_testsupport GTest::gtest GTest::gtest_main ${T_LIBS})
  gtest_discover_tests(${name}
    PROPERTIES ENVIRONMENT "LD_LIBRARY_PATH=${CMAKE_LIBRARY_OUTPUT_DIRECTORY}" LABELS "${T_LABELS}"
    DISCOVERY_TIMEOUT 60)
endfunction()

# sonvey_add_test_folders(): adds every folder below the current one that has a CMakeLists.txt, in name
# order. The test folders mirror the source tree, so a folder of folders (tests/platform) calls it again.
function(sonvey_add_test_folders)
  file(GLOB dirs LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT dirs)
  foreach(dir ${dirs})
    if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()
