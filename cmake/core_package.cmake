# The core as a C++ library for other programs. `cmake --install` puts its static
# libraries (the Corvalo32 profile), its headers under include/corvalo (included as
# "core/engine/neuralnet.h", as in the source tree) and a CMake package, so that
#   find_package(Corvalo)
#   target_link_libraries(app PRIVATE Corvalo::core)
# builds against the installed tree. All of it is the install component "dev" (the
# Debian package libcorvalo-dev), with the example program examples/train-digits.
include(CMakePackageConfigHelpers)

# What Corvalo::core links: the core's own libraries, nothing of the windows.
set(corvalo_core_libraries corvalo_settings_32 corvalo_float_text corvalo_engine_32 corvalo_run_32 corvalo_text
  corvalo_files_32 corvalo_apply_32 corvalo_session_32 corvalo_report_32 corvalo_export_32)
add_library(corvalo_core INTERFACE)
target_link_libraries(corvalo_core INTERFACE ${corvalo_core_libraries})
set_target_properties(corvalo_core PROPERTIES EXPORT_NAME core)
add_library(Corvalo::core ALIAS corvalo_core)
add_dependencies(corvalo_installed ${corvalo_core_libraries})

set(corvalo_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Corvalo)
install(TARGETS corvalo_core ${corvalo_core_libraries} EXPORT CorvaloTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
# A stripped install (cpack, cmake --install --strip) takes the debug information out
# of the archives as Debian's dh_strip does; CMake itself strips only programs.
foreach(lib IN LISTS corvalo_core_libraries)
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug --remove-section=.comment
      --remove-section=.note --enable-deterministic-archives
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:${lib}>\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()" COMPONENT dev)
endforeach()
install(EXPORT CorvaloTargets NAMESPACE Corvalo:: DESTINATION ${corvalo_cmake_dir} COMPONENT dev)
write_basic_package_version_file(${corvalo_generated}/CorvaloConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/CorvaloConfig.cmake
  ${corvalo_generated}/CorvaloConfigVersion.cmake ${PROJECT_SOURCE_DIR}/cmake/FindCSV.cmake
  DESTINATION ${corvalo_cmake_dir} COMPONENT dev)

# The headers of the libraries above; install/ is the programs' own.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/src/core DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/corvalo
  COMPONENT dev FILES_MATCHING PATTERN "*.h" PATTERN install EXCLUDE)

# The example, built here too so that it keeps building; installed as a user's
# starting point, with Debian's copyright and change log.
add_subdirectory(examples/train-digits)
set(corvalo_dev_docdir ${CMAKE_INSTALL_DATADIR}/doc/libcorvalo-dev)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/train-digits/
  DESTINATION ${corvalo_dev_docdir}/examples/train-digits COMPONENT dev)
install(FILES ${corvalo_packaging}/copyright ${corvalo_generated}/changelog.gz
  DESTINATION ${corvalo_dev_docdir} COMPONENT dev)
