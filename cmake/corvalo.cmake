# corvalo_subdirs(): adds every listed subdirectory that has a CMakeLists.txt, so that
# subsystems can land one at a time.
function(corvalo_subdirs)
  foreach(dir IN LISTS ARGN)
    if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt")
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# corvalo_test(NAME SOURCES ... LIBS ... [ENV ...] [LABELS ...]): one GoogleTest binary,
# registered with CTest test by test.
function(corvalo_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  # Tests read only the project's own files; the shared data is the benchmarks'.
  target_compile_definitions(${name} PRIVATE CORVALO_EXAMPLES_DIR="${CORVALO_EXAMPLES_DIR}")
  # Qt tests keep their settings (QSettings, the file dialog's history) in the build
  # folder, never in the user's.
  if("qt" IN_LIST T_LABELS)
    list(APPEND T_ENV "XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/test-config")
  endif()
  # gtest_discover_tests flattens its PROPERTIES, so a list of several environment
  # entries cannot pass there: the tests run (and are listed) through "cmake -E env".
  # Training runs take two threads unless a test says otherwise, whatever the machine's
  # cores (a test's own CORVALO_THREADS comes later and wins).
  set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR
    ${CMAKE_COMMAND} -E env CORVALO_THREADS=2 ${T_ENV})
  if(T_LABELS)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${T_LABELS}")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
include(GoogleTest)
