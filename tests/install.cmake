# cmake --install, the example user of the installed library (tests/consumer) built with
# find_package and with pkg-config, and the Debian package of cpack. All of it is written under
# the build tree (tests/install-check); nothing is installed on the system.
set(install_check bash ${CMAKE_CURRENT_SOURCE_DIR}/install_check.sh)
set(install_work ${CMAKE_CURRENT_BINARY_DIR}/install-check)
set(install_prefix ${install_work}/prefix)
# The example is compiled like this build; a sanitizer build's static library needs the sanitizer
# run-time libraries at link time.
set(install_env "CXX=${CMAKE_CXX_COMPILER}")
if(SATELLITE_SANITIZE)
  list(APPEND install_env "EXTRA_FLAGS=-fsanitize=address,undefined")
endif()
# With the Python package built, the install tree and the .deb carry it where Debian's python3
# finds packages.
if(SATELLITE_PYTHON)
  list(APPEND install_env "PYTHON_PACKAGE_DIR=${SATELLITE_PYTHON_INSTALL_DIR}" "PYTHON=${SATELLITE_PYTHON_EXECUTABLE}")
endif()

# Where the build makes the man pages, the install tree and the .deb carry them.
if(TARGET man_pages)
  list(APPEND install_env "MAN_PAGES=1")
endif()

# Every program of the project lands in bin.
set(installed_programs)
foreach(program nowtrack epochtrack satverify lookdiff lookpasses skypasses skytransits skytrack skyweb satconvert)
  if(TARGET ${program})
    list(APPEND installed_programs ${program})
  endif()
endforeach()

add_test(NAME install.prefix COMMAND ${install_check} install ${PROJECT_BINARY_DIR} ${install_prefix}
                                     ${installed_programs})
add_test(NAME consumer.find_package
         COMMAND ${install_check} cmake ${install_prefix} ${install_work}/find_package ${PROJECT_SOURCE_DIR})
add_test(NAME consumer.pkg_config
         COMMAND ${install_check} pkg-config ${install_prefix} ${install_work}/pkg_config ${PROJECT_SOURCE_DIR})
add_test(NAME package.deb
         COMMAND ${install_check} deb ${PROJECT_BINARY_DIR} ${install_work}/deb ${PROJECT_SOURCE_DIR}
                 ${PROJECT_VERSION})

# install.prefix makes the tree both consumers read. cmake --install and cpack both write the build
# tree's install manifest, so they never run at the same time.
set_tests_properties(install.prefix PROPERTIES FIXTURES_SETUP satellite_install
                                               RESOURCE_LOCK satellite_install_manifest)
set_tests_properties(consumer.find_package consumer.pkg_config PROPERTIES FIXTURES_REQUIRED satellite_install)
set_tests_properties(package.deb PROPERTIES RESOURCE_LOCK satellite_install_manifest)
set_tests_properties(install.prefix consumer.find_package consumer.pkg_config package.deb
                     PROPERTIES ENVIRONMENT "${install_env}" SKIP_RETURN_CODE 77 TIMEOUT 300)
