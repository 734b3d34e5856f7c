# sonvey_add_test(NAME SOURCES ... [LIBS ...])
#   A GoogleTest program linked with the static archive of the library (so tests reach internal classes),
#   registered with CTest test by test. Tests run with the fixtures folder and a scratch folder in the
#   environment: SONVEY_FIXTURES and SONVEY_SCRATCH. Libraries loaded by name at run time (the encoder
#   library) are looked for beside the code that loads them; in a test that code is the test program itself,
#   so the build's library folder is put on the loader's path as well (sanitizer runtimes that wrap dlopen
#   would otherwise hide the program's run path).
function(sonvey_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE sonvey_internal sonvey_testsupport GTest::gtest GTest::gtest_main ${T_LIBS})
  gtest_discover_tests(${name}
    PROPERTIES ENVIRONMENT "SONVEY_FIXTURES=${PROJECT_SOURCE_DIR}/tests/fixtures;SONVEY_SCRATCH=${PROJECT_BINARY_DIR}/scratch;LD_LIBRARY_PATH=${CMAKE_LIBRARY_OUTPUT_DIRECTORY}"
    DISCOVERY_TIMEOUT 60)
endfunction()
