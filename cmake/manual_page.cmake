# pallimor_install_manual(PAGE SECTION): installs the manual page PAGE (a
# path relative to the calling folder) gzipped, as Debian's policy wants it;
# -n leaves the name and time out, so the same page gives the same bytes.
find_program(PALLIMOR_GZIP gzip REQUIRED)

function(pallimor_install_manual page section)
  if(WIN32)
    return()  # Windows has no manual pages: grpconv.exe --help says it all.
  endif()
  get_filename_component(name ${page} NAME)
  set(source ${CMAKE_CURRENT_SOURCE_DIR}/${page})
  set(zipped ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz)
  add_custom_command(OUTPUT ${zipped}
    COMMAND ${PALLIMOR_GZIP} -9 -n -c ${source} > ${zipped}
    DEPENDS ${source} VERBATIM)
  add_custom_target(manual_${name} ALL DEPENDS ${zipped})
  install(FILES ${zipped} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()
