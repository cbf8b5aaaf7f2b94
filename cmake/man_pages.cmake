# Man pages: one per program, made from its reference page in docs/ by pandoc (cmake/man_page.cmake)
# and compressed as Debian keeps them (gzip -9n), in share/man/man1. SATELLITE_MAN_PAGES: AUTO (where
# pandoc is found), ON (pandoc required), OFF.
set(SATELLITE_MAN_PAGES AUTO CACHE STRING "Make the man pages (needs pandoc): AUTO (where found), ON or OFF")
set_property(CACHE SATELLITE_MAN_PAGES PROPERTY STRINGS AUTO ON OFF)
string(TOUPPER "${SATELLITE_MAN_PAGES}" satellite_man_wanted)
if(NOT satellite_man_wanted STREQUAL "OFF" AND (satellite_man_wanted STREQUAL "AUTO" OR SATELLITE_MAN_PAGES))
  find_program(SATELLITE_PANDOC pandoc)
  find_program(SATELLITE_GZIP gzip)
  if(NOT SATELLITE_PANDOC OR NOT SATELLITE_GZIP)
    if(satellite_man_wanted STREQUAL "AUTO")
      message(STATUS "pandoc or gzip not found: no man pages (Debian: pandoc)")
    else()
      message(FATAL_ERROR "SATELLITE_MAN_PAGES is ON, but pandoc or gzip is missing (Debian: pandoc)")
    endif()
  else()
    set(satellite_man_pages)
    foreach(program nowtrack epochtrack satverify lookdiff lookpasses skypasses skytransits skytrack skyweb satconvert)
      if(NOT TARGET ${program})
        continue()
      endif()
      set(page ${PROJECT_SOURCE_DIR}/docs/${program}.md)
      set(man ${PROJECT_BINARY_DIR}/man/${program}.1)
      add_custom_command(
        OUTPUT ${man}.gz
        COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
        COMMAND ${CMAKE_COMMAND} -DPANDOC=${SATELLITE_PANDOC} -DPAGE=${page} -DPROGRAM=${program}
                -DVERSION=${PROJECT_VERSION} -DOUTPUT=${man} -P ${PROJECT_SOURCE_DIR}/cmake/man_page.cmake
        COMMAND ${SATELLITE_GZIP} -9nf ${man}
        DEPENDS ${page} ${PROJECT_SOURCE_DIR}/cmake/man_page.cmake
        COMMENT "Man page ${program}(1) from docs/${program}.md"
        VERBATIM)
      list(APPEND satellite_man_pages ${man}.gz)
    endforeach()
    add_custom_target(man_pages ALL DEPENDS ${satellite_man_pages})
    install(FILES ${satellite_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endif()
