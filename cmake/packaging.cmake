# The documentation in share/doc/<project>, and the Debian package: `cpack -G DEB` in a build tree
# packs what `cmake --install` installs (programs, libraries, headers, CMake and pkg-config files,
# documentation) with the version of the top-level project() call.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/NOTICE DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Each program's reference and the pictures the pages show, beside the README as in the repository.
file(GLOB satellite_doc_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md ${PROJECT_SOURCE_DIR}/docs/*.svg)
install(FILES ${satellite_doc_pages} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)

# skyweb as a systemd service: the unit and its settings file (packaging/skyweb.service.in,
# packaging/skyweb.default), placed for the prefix of each install (packaging/
# skyweb_service_install.cmake.in). The package never enables or starts it.
if(TARGET skyweb)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/skyweb_service_install.cmake.in
                 ${PROJECT_BINARY_DIR}/packaging/skyweb_service_install.cmake @ONLY)
  install(SCRIPT ${PROJECT_BINARY_DIR}/packaging/skyweb_service_install.cmake)
endif()

# The Debian package's own documents in /usr/share/doc/satellite-tracking: the copyright (the
# project's, then NOTICE: the published data shipped and their credits) and the changelog of a
# native package, compressed as Debian keeps it.
set(SATELLITE_DEB_MAINTAINER "satellite_tracking project <maintainers@satellite-tracking.invalid>"
    CACHE STRING "The Debian package's Maintainer (Name <address>)")
set(satellite_deb_docs ${PROJECT_BINARY_DIR}/packaging/deb-doc)
file(READ ${PROJECT_SOURCE_DIR}/packaging/copyright.in satellite_copyright)
file(READ ${PROJECT_SOURCE_DIR}/NOTICE satellite_notice)
file(WRITE ${satellite_deb_docs}/copyright "${satellite_copyright}${satellite_notice}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${satellite_deb_docs}/changelog @ONLY)
find_program(SATELLITE_GZIP gzip)
if(SATELLITE_GZIP)
  execute_process(COMMAND ${SATELLITE_GZIP} -9nf ${satellite_deb_docs}/changelog RESULT_VARIABLE satellite_gzip_status)
  if(satellite_gzip_status EQUAL 0)
    install(FILES ${satellite_deb_docs}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/satellite-tracking)
  endif()
endif()
install(FILES ${satellite_deb_docs}/copyright DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/satellite-tracking)
file(WRITE ${PROJECT_BINARY_DIR}/packaging/conffiles "/etc/default/skyweb\n")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME satellite-tracking)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "satellite_tracking project")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Satellite look angles with the revised SGP4/SDP4 orbit model")
# Lines of at most 80 columns, as Debian asks of a description.
set(CPACK_PACKAGE_DESCRIPTION
    "Predicts where an Earth satellite stands in an observer's sky from a two-line
element set, with the revised SGP4/SDP4 model of AIAA paper 2006-6753
(deep-space branch included). Programs: nowtrack and epochtrack (look angles
every second), satverify (the library against the published verification set),
lookdiff and lookpasses (compare look-angle files, list passes and draw a sky
plot), skypasses (the passes of a whole catalogue), skytransits (transits of
satellites across the Sun and the Moon, and where to stand), satconvert (a
catalogue written as TLE or OMM), skytrack (one satellite followed live, with
Doppler and a rotator) and skyweb (the passes and the sky in a web browser).
Also the static libraries with their headers, CMake package and pkg-config
files: the model satellite, the catalogue reader satellite_catalogue (TLE with
Alpha-5 numbers, OMM in CSV, KVN, JSON and XML; links expat) and the exact pass
search satellite_search (a whole catalogue on several threads; compiled and
linked with OpenMP, -fopenmp).")
# The headers and static libraries: the catalogue reader links expat (its users need the expat
# development files), the pass search OpenMP's run-time library. The programs' own run-time
# libraries come from dpkg-shlibdeps below.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libexpat1-dev, libgomp1, libhwy-dev")
# The Python package (built with -DSATELLITE_PYTHON=ON) needs Debian's python3 and numpy.
if(SATELLITE_PYTHON)
  string(APPEND CPACK_PACKAGE_DESCRIPTION "\nAlso the Python package satellite (numpy in and out) for Debian's python3.")
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", python3, python3-numpy")
endif()
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SATELLITE_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Run-time dependencies of the programs as dpkg-shlibdeps finds them (needs Debian's dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The programs and the Python module stripped of their symbol tables, as Debian ships binaries.
set(CPACK_STRIP_FILES ON)
# skyweb's service: the settings file is the owner's (a conffile); the maintainer script makes the
# unprivileged user skyweb (with adduser) and neither enables nor starts the service.
if(TARGET skyweb)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${PROJECT_BINARY_DIR}/packaging/conffiles;${PROJECT_SOURCE_DIR}/packaging/postinst")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", adduser")
endif()
# Installed under /usr, whatever CMAKE_INSTALL_PREFIX the build tree was configured with.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
