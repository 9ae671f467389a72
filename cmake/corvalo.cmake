
# corvalo_includes_src(TARGET): includes are written from src/ ("core/engine/neuralnet.h"),
# in the source tree and in an installed one, where the headers are under include/corvalo.
function(corvalo_includes_src target)
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/src>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/corvalo>)
endfunction()

# The two build profiles: Corvalo32 and Corvalo16.
set(CORVALO_PROFILES 32 16)

# corvalo_profile_library(NAME SOURCES ... [PROFILED ...] [LIBS ...]): a library whose
# code reads the build profile (settings/profile.h), built once per profile as NAME_32
# and NAME_16 with CORVALO_PROFILE set for it and for everything that links it.
# PROFILED names other such libraries (linked in the same profile), LIBS ordinary ones.
# NAME alone stands for NAME_32.
function(corvalo_profile_library name)
  cmake_parse_arguments(L "" "" "SOURCES;PROFILED;LIBS" ${ARGN})
  foreach(bits IN LISTS CORVALO_PROFILES)
    add_library(${name}_${bits} STATIC ${L_SOURCES})
    corvalo_includes_src(${name}_${bits})
    target_compile_definitions(${name}_${bits} PUBLIC CORVALO_PROFILE=${bits})
    foreach(lib IN LISTS L_PROFILED)
      target_link_libraries(${name}_${bits} PUBLIC ${lib}_${bits})
    endforeach()
    if(L_LIBS)
      target_link_libraries(${name}_${bits} PUBLIC ${L_LIBS})
    endif()
  endforeach()
  add_library(${name} ALIAS ${name}_32)
endfunction()

# corvalo_test(NAME SOURCES ... LIBS ... [ENV ...] [LABELS ...]): one GoogleTest binary,
# registered with CTest test by test.
function(corvalo_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  # The helpers every suite shares (a temporary folder, scratch settings, ...).
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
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
  # The ThreadSanitizer run builds only the suites it runs (target corvalo_tsan_tests).
  if("tsan" IN_LIST T_LABELS)
    add_dependencies(corvalo_tsan_tests ${name})
  endif()
  if(T_LABELS)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${T_LABELS}")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
include(GoogleTest)

# corvalo_profile_test(NAME SOURCES ... PROFILED ... [LIBS ...] [ENV ...] [LABELS ...]):
# a suite whose behaviour differs between the profiles, built as NAME on the Corvalo32
# libraries and NAME16 on the Corvalo16 ones.
function(corvalo_profile_test name)
  cmake_parse_arguments(T "" "" "SOURCES;PROFILED;LIBS;ENV;LABELS" ${ARGN})
  foreach(bits IN LISTS CORVALO_PROFILES)
    set(test ${name})
    if(bits EQUAL 16)
      set(test ${name}16)
    endif()
    set(libs ${T_LIBS})
    foreach(lib IN LISTS T_PROFILED)
      list(APPEND libs ${lib}_${bits})
    endforeach()
    corvalo_test(${test} SOURCES ${T_SOURCES} LIBS ${libs} ENV ${T_ENV} LABELS ${T_LABELS})
  endforeach()
endfunction()

