# What `cmake --install` puts where (GNUInstallDirs): the programs into bin/; the
# examples, the icons, the desktop entry, the AppStream metainfo, the MIME type, the
# help page and the man pages into share/. The programs find their data from their own
# folder (src/core/install), so the tree works under any prefix.
include(GNUInstallDirs)
# The programs and their data; the core library for other programs is the component
# "dev" (cmake/core_package.cmake).
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME programs)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(corvalo_app_id org.corvalo.Corvalo)
set(corvalo_packaging ${PROJECT_SOURCE_DIR}/packaging)
set(corvalo_generated ${PROJECT_BINARY_DIR}/packaging)
set(CORVALO_EXAMPLES ${CMAKE_INSTALL_FULL_DATADIR}/corvalo/examples)

# Everything an install needs, so that a package build can build just that.
add_custom_target(corvalo_installed ALL)

# Programs (the 16-bit pair when its build profile exists).
foreach(program corvalo32 corvalo-train corvalo-predict corvalo16 corvalo-train16)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    add_dependencies(corvalo_installed ${program})
  endif()
endforeach()

# The example program on the core library goes with the library.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/
  DESTINATION ${CMAKE_INSTALL_DATADIR}/corvalo/examples PATTERN train-digits EXCLUDE)

# Man pages: troff written in the project, the paths of this prefix filled in, gzipped
# as Debian wants them. The trainers' options and exit statuses come from the table
# that writes their --help.
find_program(GZIP gzip REQUIRED)
set(man_pages)
foreach(page corvalo-train.1 corvalo32.1 corvalo-train16.1 corvalo16.1)
  if(page MATCHES "^corvalo-train(16)?")
    set(bits 32)
    if(CMAKE_MATCH_1)
      set(bits 16)
    endif()
    configure_file(${corvalo_packaging}/man/${page}.in ${corvalo_generated}/${page}.in @ONLY)
    add_custom_command(OUTPUT ${corvalo_generated}/${page}
      COMMAND corvalo_man_page_${bits} ${corvalo_generated}/${page}.in ${corvalo_generated}/${page}
      DEPENDS corvalo_man_page_${bits} ${corvalo_generated}/${page}.in
      COMMENT "Writing the man page ${page}")
  else()
    configure_file(${corvalo_packaging}/man/${page}.in ${corvalo_generated}/${page} @ONLY)
  endif()
  add_custom_command(OUTPUT ${corvalo_generated}/${page}.gz
    COMMAND ${GZIP} -9nf -k ${corvalo_generated}/${page}
    DEPENDS ${corvalo_generated}/${page}
    COMMENT "Compressing the man page ${page}")
  list(APPEND man_pages ${corvalo_generated}/${page}.gz)
endforeach()
# corvalo-predict's page is written whole from its options table.
if(TARGET corvalo-predict)
  add_custom_command(OUTPUT ${corvalo_generated}/corvalo-predict.1
    COMMAND corvalo_predict_man_page ${corvalo_generated}/corvalo-predict.1
    DEPENDS corvalo_predict_man_page
    COMMENT "Writing the man page corvalo-predict.1")
  add_custom_command(OUTPUT ${corvalo_generated}/corvalo-predict.1.gz
    COMMAND ${GZIP} -9nf -k ${corvalo_generated}/corvalo-predict.1
    DEPENDS ${corvalo_generated}/corvalo-predict.1
    COMMENT "Compressing the man page corvalo-predict.1")
  list(APPEND man_pages ${corvalo_generated}/corvalo-predict.1.gz)
endif()
add_custom_target(corvalo_man DEPENDS ${man_pages})
add_dependencies(corvalo_installed corvalo_man)
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Debian's change log, gzipped as well.
add_custom_command(OUTPUT ${corvalo_generated}/changelog.gz
  COMMAND ${GZIP} -9n -c ${corvalo_packaging}/changelog > ${corvalo_generated}/changelog.gz
  DEPENDS ${corvalo_packaging}/changelog)
add_custom_target(corvalo_changelog DEPENDS ${corvalo_generated}/changelog.gz)
add_dependencies(corvalo_installed corvalo_changelog)

# The help page the help viewer shows, written out from the same text.
add_custom_command(OUTPUT ${corvalo_generated}/help.html
  COMMAND corvalo_help_page > ${corvalo_generated}/help.html
  DEPENDS corvalo_help_page
  COMMENT "Writing the help page")
add_custom_target(corvalo_help_html DEPENDS ${corvalo_generated}/help.html)
add_dependencies(corvalo_installed corvalo_help_html)
set(corvalo_docdir ${CMAKE_INSTALL_DATADIR}/doc/corvalo)
install(FILES ${corvalo_generated}/help.html ${corvalo_packaging}/copyright
  ${corvalo_generated}/changelog.gz DESTINATION ${corvalo_docdir})

# The desktop: entry, metainfo, MIME type and the icon in the hicolor sizes.
configure_file(${corvalo_packaging}/${corvalo_app_id}.metainfo.xml
  ${corvalo_generated}/${corvalo_app_id}.metainfo.xml @ONLY)
install(FILES ${corvalo_packaging}/${corvalo_app_id}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${corvalo_generated}/${corvalo_app_id}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${corvalo_packaging}/${corvalo_app_id}.mime.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME ${corvalo_app_id}.xml)
set(icons ${PROJECT_SOURCE_DIR}/src/ui/resources/icons)
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES ${icons}/app/corvalo-${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
    RENAME ${corvalo_app_id}.png)
endforeach()
install(FILES ${icons}/svg/orv32.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${corvalo_app_id}.svg)
